// The TFTP window: reads the router's config.txt to the PC and writes a file
// from the PC to the router, with the TFTP engine (TftpEngine.h) on its own
// UDP socket ws1.
#pragma once

#include "app/Form.h"
#include "tftp/TftpEngine.h"

#include <memory>

class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;
class TftpDriveList;
class TftpDirList;
class TftpFileList;
namespace platform { class SocketControl; }

class frmWinsock : public Form {
    Q_OBJECT
public:
    frmWinsock();
    ~frmWinsock() override;

    QTimer* TftpTimer;
    QGroupBox* Frame5;     // " Stato "
    QPushButton* tftpabort;
    QLineEdit* ws1stat;
    QLabel* lbrxblk;
    QLabel* lbtxblk;
    QLabel* Label5;        // "Ricevuti "
    QLabel* Label3;        // "Trasmessi"
    QLabel* Label7;        // "Blocchi : "
    QLabel* Label6;        // "Blocchi : "
    QLabel* lbrx;
    QLabel* lbtx;
    QLabel* Label2;        // "Byte : "
    QLabel* Label1;        // "Byte : "
    QProgressBar* pbtx;    // share of the file written so far
    QGroupBox* Frame4;     // " Modalita' "
    QPushButton* cmdPut;
    QPushButton* cmdGet;
    QRadioButton* optbinary;
    QRadioButton* optascii;
    QGroupBox* Frame3;     // " Host Remoto "
    QLineEdit* jpAddr;
    QLabel* Label8;        // "Indirizzo IP"
    QGroupBox* Frame2;     // " File Remoto "
    QLineEdit* tbFilerem;
    QGroupBox* Frame1;     // " File Locale "
    QLineEdit* tbFileloc;
    TftpDriveList* Drive1;
    TftpDirList* Dir1;
    TftpFileList* File1;
    platform::SocketControl* ws1;
    QPushButton* cmdExit;

    void TftpTimer_Timer();
    void cmdGet_Click();
    void cmdPut_Click();
    void tftpabort_Click();
    void cmdExit_Click();
    void tbFileloc_Change();
    void Drive1_Change();
    void Dir1_Change();
    void File1_Click();

    tftp::TftpEngine& Engine() { return *engine_; }

protected:
    void Form_Load() override;
    void Form_Unload() override;

private:
    int ModeCode() const;
    // Before a write in ASCII mode: true when the local file is text, or the
    // user confirms writing a file that is not.
    bool AsciiWriteConfirmed(const std::string& local);
    void ShowCounters();
    void ServiceLoop();
    std::unique_ptr<tftp::TftpEngine> engine_;
    bool loopRunning_ = false;
    bool countersDirty_ = false;
};
