// The ping window: a sequence of echo requests, one about every 0.9 s, with
// the outcome of the last one and running counts.
#pragma once

#include "app/Form.h"

#include <cstdint>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

class PingForm : public Form {
    Q_OBJECT
public:
    PingForm();

    QGroupBox* IPaddr;
    QLabel* Label1;          // "Indirizzo IP"
    QLineEdit* PingIPaddr;
    QLabel* Label2;          // "Timeout (ms)"
    QLineEdit* Time;
    QLabel* Label3;          // "Dati (Byte)"
    QLineEdit* dati;
    QLabel* Label4;          // "Numero Ping"
    QLineEdit* repeater;
    QCheckBox* ContPING;
    QPushButton* Ping_start;
    QGroupBox* PINGresp;
    QLineEdit* Pingstatus;
    QLabel* rtt;
    QLabel* Label5;          // "Trasmessi"
    QLabel* txcount;
    QLabel* Label7;          // "Reply"
    QLabel* rxcount;
    QLabel* Label9;          // "Timeout"
    QLabel* failcount;
    QLabel* PingStats;       // the sequence summed up as the system's ping does
    QPushButton* PingExit;
    QTimer* PingTimer1;

    void Ping_start_Click();
    void PingTimer1_Timer();
    void PingExit_Click();

    // The numeric value at the start of a field's text, as the fields are
    // read: leading blanks and a sign allowed, reading stops at the first
    // other character, "" and "abc" give 0.
    static std::int64_t FieldValue(const QString& text);
    // The time-out a request waits for its reply, from the "Timeout (ms)"
    // field: below 1 ms the fixed 200 ms, above 10 s capped at 10 s.
    static std::int32_t TimeoutFromField(const QString& text);

protected:
    void Form_Load() override;
    void Form_Unload() override;

private:
    // Tells a running sequence that it has been stopped: every start, "Stop"
    // and unload moves it on.
    std::uint64_t sequence_ = 0;
};
