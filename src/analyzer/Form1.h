// The analyzer window: the user picks a router config.txt and sees the
// settings the parser takes out of it, filled in as the file is read.
#pragma once

#include "app/Form.h"

#include <QHash>
#include <QString>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class Form1 : public Form {
    Q_OBJECT
public:
    Form1();

    // top row
    QLineEdit* BrowsedFile;
    QPushButton* Command1;  // "Seleziona File"
    QPushButton* ReadFile;  // "Analizza"
    QPushButton* buttReset; // "Cancella"
    QPushButton* buttExit;  // "Chiudi"

    // "Device"
    QGroupBox* Frame1;
    QLabel* Label4;
    QLineEdit* tbDevName;
    QLabel* lbBoot;
    QLineEdit* tbBoot;
    QLabel* lbOpcode;
    QLineEdit* tbOpcode;
    QLabel* lbtermtype;
    QLineEdit* tbtermtype;
    QCheckBox* chkTelnet;
    QLabel* lbTelnet;
    QLineEdit* tbTelnetport;
    QCheckBox* chkTftp;
    QLabel* lbTFTP;

    // "Impostazioni LAN"
    QGroupBox* frLAN;
    QLabel* lbIPAddr;
    QLineEdit* tbIpAddr;
    QLabel* lbSubnet;
    QLineEdit* tbSubnet;

    // "Impostazioni WAN"
    QGroupBox* frWAN;
    QCheckBox* chklink1;
    QLabel* lbLink1;
    QCheckBox* chklink2;
    QLabel* lbLink2;
    QLineEdit* tbprefix1;
    QLabel* lbprefix1;
    QLineEdit* tbprefix2;
    QLabel* Label5;
    QLineEdit* tbdirnum1;
    QLabel* lbdirnum1;
    QLineEdit* tbdirnum2;
    QLabel* Label6;
    QLineEdit* tbrs1;
    QLabel* lbrs1;
    QLineEdit* tbConn;
    QLabel* lbconn;
    QLineEdit* tbISDN1;
    QLabel* lbisdn1;
    QCheckBox* chkNAT1;
    QLabel* lbNAT;
    QLineEdit* tbRIP;
    QLabel* lbRIP;
    QCheckBox* chkAdefRoute;
    QLabel* lbADefRoute;
    QLineEdit* tbinact;
    QLabel* lbinact;
    QLabel* lbAuth;
    QLineEdit* tbUserId;
    QLabel* lbuserid;
    QLabel* Label8;
    QLineEdit* tbPAPout;
    QLabel* Label1;
    QLabel* Label9;
    QLineEdit* tbCHAPout;
    QLabel* Label2;
    QLabel* Label10;
    QLineEdit* tbPAPin;
    QLabel* Label11;
    QLabel* Label12;
    QLineEdit* tbCHAPin;
    QLabel* lbCHAPin;
    QLabel* Label13;
    QLineEdit* tbinsecur;
    QLabel* Label7;
    QCheckBox* chkcli;
    QLabel* Label3;
    QCheckBox* chkipaddr;
    QLabel* lbipaddr1;
    QLineEdit* tbipaddr1;
    QLabel* lbipaddr2;
    QLineEdit* tbipaddrs;
    QLabel* Label15;

    // "Altre impostazioni"
    QGroupBox* frSettings;
    QCheckBox* chkfirewall;
    QLabel* lbfirewall;
    QCheckBox* chksyslog;
    QLabel* lbsyslog;
    QCheckBox* chkdhcp;
    QLabel* lbdhcp;
    QCheckBox* chknatex;
    QLabel* lbnatex;
    QCheckBox* chkbrg;
    QLabel* lbbrg;
    QCheckBox* chkipxrout;
    QLabel* lbipxrout;
    QCheckBox* chkiprout;
    QLabel* lbiprout;
    QCheckBox* chkmsbrowse;
    QLabel* lbmsbrowse;

    void Command1_Click();
    void ReadFile_Click();
    void buttReset_Click();
    void buttExit_Click();
    void tbDevName_KeyUp(int key, Qt::KeyboardModifiers shift);

    // True while "Analizza" reads a file.
    bool IsAnalysing() const { return analysing_; }

    // The controls the parser writes, by object name (nullptr if unknown).
    QLineEdit* TextControl(const QString& name) const { return texts_.value(name); }
    QCheckBox* CheckControl(const QString& name) const { return checks_.value(name); }

    // The end of an analysis: "Analizza" off, "Cancella" and "Chiudi" on,
    // the default pointer back.
    void FinishAnalysis();

protected:
    void Form_Load() override;
    void Form_Unload() override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    // The end of an analysis whose file ran out before its end marker.
    void EndWithoutMarker(const QString& path);

    QHash<QString, QLineEdit*> texts_;
    QHash<QString, QCheckBox*> checks_;
    bool analysing_ = false;
    bool stopAnalysis_ = false;
};

// The analyzer window's step of ResetConfig: loads Form1 if need be (not
// shown) and returns its controls to their reset state.
void ResetForm1Controls();
