// The router's load procedure: the menu commands that restart it into its
// load mode ("Configuration", "Access", "Load_FLASH", "Network none"), the
// one TFTP write it accepts there, and the flash programming that follows
// until it is operational again.
//
// The same procedure serves the serial console and the telnet menus: both
// hand it the command lines typed at the router's menus. Whatever it prints
// goes to the serial console (the only line that stays up across a restart);
// a telnet session is closed at the restart.
//
// Events on stdout, one line each:
//   load restart | load mode | load tftp wrq NAME MODE | load tftp rx OPCODE BLOCK
//   load received NAME BYTES | load programming | load operational
//   load echo up|down (the first echo request answered / lost in each state)
//
// Pings: the kernel answers every echo request on a loopback address, so the
// router's reachability is offered on a UDP echo port of its own (--echo-port,
// RFC 862) as the stand-in a test pings: it answers while the router would
// answer pings and stays silent while it restarts or programs its flash.
#pragma once

#include "RouterState.h"
#include "SimOptions.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUdpSocket>
#include <functional>
#include <memory>
#include <string>

struct LoadOptions {
    int restartMs = 1200;       // from "Network none" to "Load mode"
    int stepMs = 250;           // between the flash messages
    bool tftpError = false;     // answer the write request with a TFTP ERROR
    bool tftpSilent = false;    // never answer in load mode
    QString keepDir;            // where the received file is kept ("" = memory only)
    quint16 echoPort = 0;       // UDP echo stand-in for pings (0 = none)
    // Keeps answering pings while it restarts and programs; it is gone only
    // for the last downMs before load mode, and from "Resetting" until it is
    // operational (at least downMs). downMs 0: never gone before load mode.
    bool keepAnswering = false;
    int downMs = 0;
    bool neverRestart = false;  // "Network none" is taken, but the router stays as it is
};

class LoadProcedure : public QObject {
    Q_OBJECT
public:
    enum class Mode { Operational, Restarting, LoadMode, Programming };

    LoadProcedure(RouterState& state, const SimOptions& options, const LoadOptions& load,
                  QObject* parent = nullptr);
    ~LoadProcedure() override;

    // The one procedure of this simulator (nullptr before it is made).
    static LoadProcedure* Instance();

    // Text for the serial console (set by the console).
    std::function<void(const std::string&)> consoleWrite;

    // The menu level the commands walk down: 0 main, 1 Configuration,
    // 2 Access, 3 Load_FLASH. Each session keeps its own.
    struct Cursor { int level = 0; };

    // A command line typed at the menus (without its CR). True when it is
    // one of the load procedure's commands; `reply` gets the screen to show.
    // `closeSession` is called when the router restarts (telnet drops).
    bool OnMenuCommand(Cursor& cursor, const std::string& line, std::string& reply,
                       const std::function<void()>& closeSession = {});

    Mode CurrentMode() const { return mode_; }
    // The router answers on the network (not while restarting or programming,
    // unless it keeps answering then).
    bool Reachable() const;
    // Opens the echo stand-in, if one was asked for. False when it cannot bind.
    bool StartEcho();

    // A write request that reached the simulator's TFTP server (port 69). True
    // when the load mode takes it; it is then answered from a transfer port of
    // its own (RFC 1350 transfer identifiers).
    bool TakeWriteRequest(const QByteArray& datagram, const QHostAddress& from, quint16 port);

    const QByteArray& ReceivedFile() const { return received_; }
    const QString& ReceivedName() const { return receivedName_; }

private:
    void Restart();
    void EnterLoadMode();
    void OnTransferDatagram();
    void Program();
    void Print(const std::string& text);
    void Event(const std::string& line);
    void OnEcho();

    RouterState& state_;
    const SimOptions& options_;
    LoadOptions load_;
    Mode mode_ = Mode::Operational;
    std::unique_ptr<QUdpSocket> transfer_;   // the transfer's own port (RFC 1350 TID)
    QHostAddress peer_;
    quint16 peerPort_ = 0;
    quint16 expected_ = 1;                   // next DATA block
    bool transferDone_ = false;
    QByteArray incoming_;
    QByteArray received_;
    QString receivedName_;
    QString pendingName_;
    int programStep_ = 0;
    QTimer programTimer_;
    std::unique_ptr<QUdpSocket> echo_;
    bool gone_ = false;          // keepAnswering: inside its down gap
    int echoState_ = -1;         // last echo event written (0 down, 1 up)
};
