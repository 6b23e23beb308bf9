// What every test program shares: the message-box recorder, temporary
// folders, and marbeck-sim started on a loopback address.
#pragma once

#include "app/Form.h"
#include "platform/UiServices.h"

#include <QLineEdit>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

// Records every message box; answers from a queue (default: OK / Yes as set).
struct MsgBoxRecorder {
    std::vector<platform::MsgBoxRequest> boxes;
    std::deque<int> answers;      // next answers to give, front first
    int defaultAnswer = platform::MsgOk;
    // Called when a box comes up (after it is recorded), e.g. to act on it.
    std::function<void(const platform::MsgBoxRequest&)> onBox;

    void clear() { boxes.clear(); answers.clear(); }
    QStringList texts() const;
};
// The recorder installed for the whole test program.
MsgBoxRecorder& MsgBoxes();

// Runs events until pred() is true or timeoutMs passed. Returns pred().
bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 5000);
// Runs events for ms milliseconds.
void RunEventsFor(int ms);
// Runs act once, from inside whatever loop is running then, as soon as
// when() holds: checked every intervalMs, given up after maxMs. The check
// goes with owner (a window, or a QObject of the test).
void WhenThen(QObject* owner, std::function<bool()> when, std::function<void()> act,
              int intervalMs = 20, int maxMs = 60000);

// Puts the current directory into a fresh temporary folder for the test's
// life (LOG.TXT and friends land there), and back again afterwards.
class ScopedTempCwd {
public:
    ScopedTempCwd();
    ~ScopedTempCwd();
    QString path() const { return dir_.path(); }
private:
    QTemporaryDir dir_;
    QString old_;
};

// This machine: a loopback address (127.0.0.0/8, ::1) or "localhost". No
// test sends anywhere else; the test main refuses every other destination.
bool IsThisMachine(const std::string& host);
// Destinations refused so far; a test that checks the refusal sets
// ExpectRefusedDestinations() so it is not reported as a failure.
std::vector<std::string>& RefusedDestinations();
bool& ExpectRefusedDestinations();
// An address a test sends to inside a network namespace of its own (where
// nothing leaves: it has no route out), allowed while this object lives.
class OwnNamespaceDestination {
public:
    explicit OwnNamespaceDestination(std::string host);
    ~OwnNamespaceDestination();
    static bool Allowed(const std::string& host);
private:
    std::string host_;
};

// A temporary HOME (with XDG_CONFIG_HOME and XDG_STATE_HOME unset) for the
// test's life, so the tool reads the settings file where a technician's would
// be, home()/.config/Marbeck/marbeck-config.conf, and keeps what it remembers
// in home()/.local/state/Marbeck/state.conf. writeSettings() writes the
// settings file with the given text, as a technician would. setStateHome()
// sets XDG_STATE_HOME until the object goes.
class ScopedHome {
public:
    ScopedHome();
    ~ScopedHome();
    QString home() const { return dir_.path(); }
    QString settingsPath() const;
    void writeSettings(const QByteArray& text) const;
    void setStateHome(const QString& dir) const;
    // The state file where XDG_STATE_HOME (or its default) puts it now.
    QString statePath() const;
private:
    QTemporaryDir dir_;
    QByteArray oldHome_, oldXdg_, oldState_;
    bool hadXdg_ = false, hadState_ = false;
};

// The router address a window offers in its box, read from the window
// loaded afresh and unloaded again at once.
template <class W> QString OfferedAddress(QLineEdit* W::*box)
{
    W& w = TheForm<W>();
    const QString text = (w.*box)->text();
    w.Unload();
    RunEventsFor(5);
    return text;
}

// Runs this test program again as a new process - the tool's next run - in
// home's HOME (the XDG folders unset), with var=value in its environment and
// only the tests that filter names (disabled ones included). True when it
// ended well with exactly one test passed; its whole output goes to output.
bool RunThisProgramAgain(const ScopedHome& home, const char* var, const QString& value,
                         const QString& filter, QString* output);

// marbeck-sim as a child process. It binds its services to `address` (a
// loopback address) and prints "READY" once it listens.
class SimProcess {
public:
    SimProcess() = default;
    ~SimProcess();
    // Starts the simulator with these extra arguments; waits for READY.
    bool start(const QString& address, const QStringList& args = {}, int timeoutMs = 10000);
    void stop();
    QString address() const { return address_; }
    // Everything the simulator wrote on stdout so far (its event log).
    QString output();
    QProcess* process() { return proc_.get(); }
private:
    std::unique_ptr<QProcess> proc_;
    QString address_;
    QString out_;
};

// Ends a child process: politely first, then for sure. Safe on one not running.
void StopChild(QProcess& proc);

QString SimPath();
QString SourceDir();

} // namespace testing_support
