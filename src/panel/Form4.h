// The control panel: the start-up window and the hub every tool opens from.
#pragma once

#include "app/Form.h"

class QGroupBox;
class QPushButton;
class QRadioButton;
class QLabel;

class Form4 : public Form {
    Q_OBJECT
public:
    Form4();

    QGroupBox* FrameTool;
    QGroupBox* FrameFirmware;
    QGroupBox* FrameFileConfig;
    QGroupBox* FrameAccesso;
    QGroupBox* FrameConfigurazione;
    QGroupBox* FrameRouter;
    QPushButton* Command1;  // "Analizza Config.txt"
    QPushButton* Command2;  // "Telnet"
    QPushButton* Command5;  // "TFTP"
    QPushButton* Pinger;    // "PING"
    QPushButton* Command7;  // "Console" (disabled by design)
    QPushButton* Command3;  // "Configurazione Rapida"
    QPushButton* Command6;  // "Aggiorna Firmware"
    QPushButton* PanelHelp;
    QPushButton* Command4;  // "Chiudi"
    QRadioButton* QuickLan;
    QRadioButton* QuickMfrad;
    QLabel* Label1;

    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    void Command5_Click();
    void Command6_Click();
    void Command7_Click();
    void Pinger_Click();
    void PanelHelp_Click();
    void Command4_Click();

protected:
    void Form_Load() override;
    void Form_Unload() override;
};
