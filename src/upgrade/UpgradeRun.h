// The firmware upgrade's run, without any window: the chosen files checked
// before the router is touched, then for each file in order (boot code,
// operating code, configuration) the local UDP port held, the serial line or
// the telnet connection set up, the step machine driven to its end and the
// file written by the shared TFTP engine; the ports closed at the end.
//
// The upgrade window shows what it reports and gives it its buttons;
// marbeck-cli drives the same object from the command line. Qt Core,
// Network and SerialPort only.
#pragma once

#include "app/Module1.h"
#include "tftp/TftpEngine.h"
#include "upgrade/UpgradeSteps.h"

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QTimer;
namespace platform {
class SerialPort;
class SocketControl;
}

namespace upgrade {

// One file of a run: its path as chosen ("" = not chosen), the shared name
// and flag the step machine reads, and the transfer mode.
struct RunFile {
    std::string path;
    Module1::Str* name;
    bool* sel;
    std::uint8_t mode;      // 2 "octet" (boot and operating code), 1 "netascii"
    std::string sendName;   // filled by the checks: the file's own name
};
// The three files in the order they go.
std::vector<RunFile> StandardFiles(const std::string& boot, const std::string& opcode, const std::string& config);

// What the run needs from its driver to reach the router under telnet control
// and to ping it.
struct RunLinks {
    std::function<bool(const std::string& host)> ping;
    std::function<void()> telnetOpen;   // connects to Module1::TelnetHost
    std::function<void(const std::string& bytes)> telnetSend;
    std::function<void()> telnetClose;
};

// What the run tells its driver. Every member must be set.
struct RunView {
    std::function<void(const std::string&)> status;        // the status line
    // A message for the user (a box in the window); `warning`: it says what
    // is wrong with the user's choice (an exclamation), not the machine's.
    std::function<void(const std::string&, bool warning)> message;
    std::function<void(const std::string&)> sendingFile;   // the file being written, "" to clear
    std::function<void()> clearProgress;                   // bytes, blocks and share back to 0
    std::function<void()> counters;                        // the engine's counters changed
    std::function<void()> captionAvvia;                    // the run's end as the step machine says it
    std::function<void(bool)> powerWarning;                // "do not power off" on / off
    std::function<bool()> wanted;                          // false once the run must stop (window gone)
};

struct RunOptions {
    std::string router;
    bool serial = true;
    int commPort = 1;   // 1 = COM1
};

// How a run ended.
enum class RunEnd {
    Done,          // every chosen file went in and the router is operational
    NoFile,        // nothing chosen: nothing started
    BadFile,       // a chosen file cannot be sent: nothing started
    NoLocalPort,   // the UDP port did not open: the router was not touched
    NoSerialPort,  // the serial port did not open
    Failed,        // the run's status says why
    Stopped,       // the driver stopped it (window closed, program end)
};

class UpgradeRunner : public QObject {
    Q_OBJECT
public:
    UpgradeRunner(RunLinks links, RunView view, QObject* parent = nullptr);
    ~UpgradeRunner() override;

    platform::SerialPort* Ser;
    platform::SocketControl* UPGsocket;
    QTimer* UPGTimer1;   // 100 ms: the upgrade countdown and the engine's tick

    RunOptions options;
    std::uint8_t fileMode = 2;

    tftp::TftpEngine& Engine() { return *engine_; }

    // Ready for runs (the window loads) / everything stopped and closed (the
    // window goes): a running transfer is told to the router first.
    void Start();
    void Stop();

    // Checks the chosen files before anything: at least one, each one a
    // readable regular file that fits the transfer. Done when they can go;
    // on a problem the status and a message name it and nothing is started.
    RunEnd CheckFiles(std::vector<RunFile>& files);
    // Checked files, in order; a file that did not go in stops the sequence.
    // The ports and the run's terminal are closed at the end.
    RunEnd RunFiles(std::vector<RunFile>& files);

    // The procedure for the current file (SendFileName, TftpLocalFile,
    // fileMode); returns when its run is over.
    void UpgradeRun();
    // The whole write of the current file.
    XferOutcome UpgSendFile();
    void UpgResetCounters();

    // How the last write ended (Closed when none ended yet in this run).
    tftp::Outcome LastTransferOutcome() const { return lastTransfer_; }
    bool TransferFailed() const { return transferFailed_; }

    static UpgradeBounds ReadBounds();
    static std::string CheckFile(const std::string& path, std::string& name);
    static std::string SendingFileText(const std::string& name, std::int64_t length);

private:
    bool OpenLocalPort();
    void TellRouterTransferEnds();
    bool SerialLineLost() const;
    void CloseRunTerminal();
    void SendLine(const std::string& text);
    void EndRun();
    // Lets events run once; false when the run must stop.
    bool Pump();
    UpgradeIo MakeIo();

    RunLinks links_;
    RunView view_;
    std::unique_ptr<tftp::TftpEngine> engine_;
    bool portFailed_ = false;        // the serial port did not open
    bool localPortFailed_ = false;   // the UDP port did not open
    bool runTerminal_ = false;
    std::uint16_t heldPort_ = 0;
    bool transferFailed_ = false;
    tftp::Outcome lastTransfer_ = tftp::Outcome::Closed;
};

// The echo the run uses to see a router go and come back: one request of
// 100 data bytes with 200 ms to answer. ICMP, unless the settings file names
// a UDP echo port ([upgrade] echoPort, RFC 862): for routers that answer
// echo there and filter ICMP, and for a simulated router on this machine,
// where the kernel answers every ICMP echo of the loopback network itself.
bool RouterPing(const std::string& host);

} // namespace upgrade
