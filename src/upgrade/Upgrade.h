// The firmware upgrade window: for each chosen file (boot code, operating
// code, configuration) it logs into the router over the serial line or the
// terminal's telnet connection, restarts it into load mode, writes the file
// with the shared TFTP engine on its own socket UPGsocket, and follows the
// flash programming until the router is operational again. The run itself is
// upgrade::UpgradeRunner's; the window shows it and gives it its buttons.
#pragma once

#include "app/Form.h"
#include "tftp/TftpEngine.h"
#include "upgrade/UpgradeRun.h"
#include "upgrade/UpgradeSteps.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;
namespace platform {
class SerialPort;
class SocketControl;
}

// What the window reaches outside itself, each replaceable by a test.
struct UpgradeSeams {
    // One echo request to the router (100 data bytes, 200 ms): true on a
    // reply. By default upgrade::RouterPing.
    inline static std::function<bool(const std::string& host)> ping;
    // Telnet control: load the terminal (it connects to TelnetHost by itself),
    // send bytes on its connection, unload it.
    inline static std::function<void()> telnetOpen;
    inline static std::function<int(const std::string& bytes)> telnetSend;
    inline static std::function<void()> telnetClose;
    // Back to the real services.
    static void Reset();
};

class Upgrade : public Form {
    Q_OBJECT
public:
    Upgrade();
    ~Upgrade() override;

    QGroupBox* Frame1;          // " Stato "
    QLineEdit* lbStatUPGQuick;
    QLabel* Label9;             // "File:"
    QLabel* SendingFile;
    QLabel* Label3;             // "Trasmissione"
    QLabel* Label6;             // "Blocchi : "
    QLabel* lbupgtxblk;
    QLabel* Label8;             // "Byte : "
    QLabel* lbupgtx;
    QProgressBar* pbUpgTx;      // share of the file written so far
    QLabel* lbNoPowerOff;       // "do not power off", from the restart until operational
    platform::SerialPort* Ser;
    platform::SocketControl* UPGsocket;
    QTimer* UPGTimer1;          // the run's: ticks its countdown and the transfer
    QPushButton* UPGExit;
    QGroupBox* UPGdo;           // "Aggiornamento "
    QComboBox* Combo1;
    QRadioButton* OptTelnet;
    QRadioButton* OptSeriale;
    QPushButton* StartUPG;
    QLabel* Label4;             // "Controllo via :"
    QGroupBox* UPGFile;         // "Selezione file Firmware "
    QLabel* Label1;             // "Boot Code"
    QLineEdit* BrowsedFileboot;
    QPushButton* Command1;
    QLabel* Label2;             // "Op. Code"
    QLineEdit* BrowsedFileOpcode;
    QPushButton* Command2;
    QLabel* Label10;            // "Config.txt"
    QLineEdit* BrowsedFileConfig;
    QPushButton* Command3;
    QGroupBox* UPGIP;           // "Frame1"
    QLabel* lbIPQuick;          // "IP Address"
    QLineEdit* tbUpgIPQuick;
    QPushButton* IPChange;

    std::uint8_t UpgFileMode = 2;   // 2 "octet" (boot and operating code), 1 "netascii"

    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    void BrowsedFileboot_Click() { Command1_Click(); }
    void BrowsedFileOpcode_Click() { Command2_Click(); }
    void BrowsedFileConfig_Click() { Command3_Click(); }
    void IPChange_Click();
    void StartUPG_Click();
    void UPGExit_Click();

    // The whole write of the current file (TftpLocalFile as SendFileName,
    // UpgFileMode) to the address in tbUpgIPQuick.
    upgrade::XferOutcome UpgSendFile();

    // The limits of the run's waits from the settings file ([upgrade]
    // loginSeconds, restartSeconds, flashSeconds; the defaults when unset).
    static upgrade::UpgradeBounds ReadBounds() { return upgrade::UpgradeRunner::ReadBounds(); }

    // What is wrong with a chosen file ("" when it can be sent); `name` gets
    // its name without the path.
    static std::string CheckFile(const std::string& path, std::string& name)
    {
        return upgrade::UpgradeRunner::CheckFile(path, name);
    }

    // The text SendingFile shows for a file of `length` bytes.
    static std::string SendingFileText(const std::string& name, std::int64_t length)
    {
        return upgrade::UpgradeRunner::SendingFileText(name, length);
    }

    tftp::TftpEngine& Engine() { return run_->Engine(); }

protected:
    void Form_Load() override;
    void Form_Unload() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // After any end of "Avvia": the window ready for the next one.
    void RunEnded();
    void SetRunning(bool running);
    void ShowCounters();
    void ClearProgress();
    // The run's options as the window's controls give them now.
    void TakeOptions();
    // The window is still there and the program goes on.
    bool Wanted() const;

    upgrade::UpgradeRunner* run_;
};
