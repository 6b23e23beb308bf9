// The router's serial console on a pseudo-terminal: the simulator holds the
// master side and puts a symbolic link to the slave device at the path it was
// given, so the tool opens that path as its COM port.
//
// The console greets a carriage return with its ">" prompt, logs in with
// "login" and the password, and passes menu command lines to the load
// procedure. Scenarios (--serial-scenario):
//   plain          as above
//   terminal-type  the first carriage return is answered with "terminal type:"
//   ctrl-c         "login" is answered with "^C"; the next carriage return
//                  asks "terminal type:", and the answer opens the main menu
//
// Events on stdout: "serial link PATH -> DEVICE", "serial line TEXT" for each
// line received (the password masked), "serial login ok|failed". A wrong
// password is answered "Login incorrect" and asked for again.
#pragma once

#include "LoadProcedure.h"
#include "SimOptions.h"

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <memory>
#include <string>

class SerialConsole : public QObject {
    Q_OBJECT
public:
    SerialConsole(const SimOptions& options, LoadProcedure& load, const QString& linkPath,
                  const QString& scenario, QObject* parent = nullptr);
    ~SerialConsole() override;
    // Creates the pty and the link. False (and a message on stderr) on failure.
    bool Start();

private:
    enum class State { Idle, AwaitTerminalType, AwaitPassword, Menus };

    void OnReadable();
    void OnLine(const std::string& line);
    void Write(const std::string& text);
    void MainMenu();
    void Event(const std::string& line);

    const SimOptions& options_;
    LoadProcedure& load_;
    QString linkPath_;
    QString scenario_;
    int master_ = -1;
    int slaveKeep_ = -1;   // keeps the slave open so the master never reads EIO
    std::unique_ptr<QSocketNotifier> notifier_;
    State state_ = State::Idle;
    bool terminalTypeAsked_ = false;
    bool afterCtrlC_ = false;
    std::string line_;
    LoadProcedure::Cursor cursor_;
};
