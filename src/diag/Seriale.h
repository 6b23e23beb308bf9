// The serial console: each key typed goes to the router's console port at
// once; what the router sends is shown.
#pragma once

#include "app/Form.h"

#include <cstddef>
#include <string>

class QComboBox;
class QGroupBox;
class QPlainTextEdit;
class QPushButton;
namespace platform {
class SerialPort;
}

class Seriale : public Form {
    Q_OBJECT
public:
    Seriale();

    QPlainTextEdit* Text1;
    QGroupBox* Frame1;
    QComboBox* Comports;
    QPushButton* COMswitch;
    QPushButton* Close;
    platform::SerialPort* Seriale1;

    void Comports_Change();
    void COMswitch_Click();
    void Seriale1_OnComm(int event);
    // True when the key was sent (and so cancelled in the text box).
    bool Text1_KeyPress(const QString& keyText);
    void Close_Click();

    // What the console keeps of the router's output: the most recent bytes.
    static constexpr std::size_t kKeptBytes = 32 * 1024;
    // Appends a chunk and drops the oldest bytes beyond `limit`.
    static void KeepTail(std::string& kept, const std::string& chunk, std::size_t limit = kKeptBytes);
    // The kept bytes as the text box shows them: CR LF and lone CR become a
    // line end, NUL is dropped, the rest as Latin-1.
    static QString ConsoleText(const std::string& kept);

protected:
    void Form_Load() override;
    void Form_Unload() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::string received_;
};
