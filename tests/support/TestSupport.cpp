#include "support/TestSupport.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QTimer>

namespace testing_support {

QStringList MsgBoxRecorder::texts() const
{
    QStringList out;
    for (const auto& b : boxes)
        out << b.text;
    return out;
}

MsgBoxRecorder& MsgBoxes()
{
    static MsgBoxRecorder r;
    return r;
}

namespace {

// Runs events until pred() holds or the deadline passes, sleeping in the event
// loop while nothing happens. A wake-up every few milliseconds catches a
// predicate that turns true without an event of this thread (a child process
// that writes, a file that appears); events themselves wake it at once.
bool RunEventsUntil(const std::function<bool()>& pred, QDeadlineTimer deadline)
{
    constexpr int kWakeMs = 10;
    // The timer's own event ends a wait; it needs no slot.
    QTimer wake;
    wake.start(kWakeMs);
    while (!(pred && pred())) {
        if (deadline.hasExpired())
            return pred && pred();
        const qint64 left = deadline.remainingTime();
        if (left >= 0 && left < kWakeMs)
            wake.setInterval(int(std::max<qint64>(1, left)));
        // Posted events first (a deleteLater, a queued call), then one pass
        // that blocks until an event or the wake-up comes.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace

bool WaitFor(const std::function<bool()>& pred, int timeoutMs)
{
    return RunEventsUntil(pred, QDeadlineTimer(timeoutMs));
}

void WhenThen(QObject* owner, std::function<bool()> when, std::function<void()> act, int intervalMs,
              int maxMs)
{
    auto* t = new QTimer(owner);
    QElapsedTimer clock;
    clock.start();
    QObject::connect(t, &QTimer::timeout, [t, clock, when = std::move(when), act = std::move(act), maxMs] {
        if (clock.elapsed() > maxMs) {
            t->deleteLater();
            t->stop();
            return;
        }
        if (when()) {
            t->stop();
            t->deleteLater();
            act();
        }
    });
    t->start(intervalMs);
}

void RunEventsFor(int ms)
{
    RunEventsUntil({}, QDeadlineTimer(ms));
}

ScopedTempCwd::ScopedTempCwd() : old_(QDir::currentPath()) { QDir::setCurrent(dir_.path()); }
ScopedTempCwd::~ScopedTempCwd() { QDir::setCurrent(old_); }

QString SimPath() { return QStringLiteral(MARBECK_SIM_PATH); }
QString SourceDir() { return QStringLiteral(MARBECK_SOURCE_DIR); }

void StopChild(QProcess& proc)
{
    if (proc.state() == QProcess::NotRunning)
        return;
    proc.terminate();
    if (!proc.waitForFinished(3000)) {
        proc.kill();
        proc.waitForFinished(3000);
    }
}

SimProcess::~SimProcess() { stop(); }

bool SimProcess::start(const QString& address, const QStringList& args, int timeoutMs)
{
    stop();
    // What an earlier run printed is not this run's: a restarted simulator is
    // ready when it says so itself, and later checks read its own log only.
    out_.clear();
    address_ = address;
    proc_ = std::make_unique<QProcess>();
    proc_->setProcessChannelMode(QProcess::SeparateChannels);
    proc_->setReadChannel(QProcess::StandardOutput);
    proc_->start(SimPath(), QStringList{"--address", address} + args);
    if (!proc_->waitForStarted(timeoutMs))
        return false;
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (proc_->waitForReadyRead(50))
            out_ += QString::fromLatin1(proc_->readAllStandardOutput());
        if (out_.startsWith("READY\n") || out_.contains("\nREADY\n"))
            return true;
        if (proc_->state() == QProcess::NotRunning)
            return false;
    }
    return false;
}

QString SimProcess::output()
{
    if (proc_) {
        // Take what is still in the pipe too: the simulator logs an event
        // before it answers, so everything up to the last answer seen is there.
        for (int i = 0; i < 100 && proc_->state() == QProcess::Running && proc_->waitForReadyRead(5); ++i) {
        }
        out_ += QString::fromLatin1(proc_->readAllStandardOutput());
    }
    return out_;
}

void SimProcess::stop()
{
    if (!proc_)
        return;
    StopChild(*proc_);
    out_ += QString::fromLatin1(proc_->readAllStandardOutput());
    proc_.reset();
}


ScopedHome::ScopedHome()
    : oldHome_(qgetenv("HOME")), oldXdg_(qgetenv("XDG_CONFIG_HOME")), oldState_(qgetenv("XDG_STATE_HOME")),
      hadXdg_(qEnvironmentVariableIsSet("XDG_CONFIG_HOME")), hadState_(qEnvironmentVariableIsSet("XDG_STATE_HOME"))
{
    qputenv("HOME", dir_.path().toLocal8Bit());
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_STATE_HOME");
}

ScopedHome::~ScopedHome()
{
    qputenv("HOME", oldHome_);
    if (hadXdg_)
        qputenv("XDG_CONFIG_HOME", oldXdg_);
    if (hadState_)
        qputenv("XDG_STATE_HOME", oldState_);
    else
        qunsetenv("XDG_STATE_HOME");
}

QString ScopedHome::settingsPath() const
{
    return dir_.path() + "/.config/Marbeck/marbeck-config.conf";
}

void ScopedHome::setStateHome(const QString& dir) const { qputenv("XDG_STATE_HOME", dir.toLocal8Bit()); }

QString ScopedHome::statePath() const
{
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    return (state.isEmpty() ? dir_.path() + "/.local/state" : state) + "/Marbeck/state.conf";
}

void ScopedHome::writeSettings(const QByteArray& text) const
{
    QDir().mkpath(dir_.path() + "/.config/Marbeck");
    QFile f(settingsPath());
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(text);
}

bool IsThisMachine(const std::string& host)
{
    if (host == "localhost")
        return true;
    const QHostAddress a(QString::fromStdString(host));
    return !a.isNull() && a.isLoopback();
}

std::vector<std::string>& RefusedDestinations()
{
    static std::vector<std::string> refused;
    return refused;
}

bool& ExpectRefusedDestinations()
{
    static bool expected = false;
    return expected;
}

namespace {
std::vector<std::string>& OwnNamespaceHosts()
{
    static std::vector<std::string> hosts;
    return hosts;
}
} // namespace

OwnNamespaceDestination::OwnNamespaceDestination(std::string host) : host_(std::move(host))
{
    OwnNamespaceHosts().push_back(host_);
}

OwnNamespaceDestination::~OwnNamespaceDestination()
{
    auto& hosts = OwnNamespaceHosts();
    hosts.erase(std::find(hosts.begin(), hosts.end(), host_));
}

bool OwnNamespaceDestination::Allowed(const std::string& host)
{
    const auto& hosts = OwnNamespaceHosts();
    return std::find(hosts.begin(), hosts.end(), host) != hosts.end();
}

bool RunThisProgramAgain(const ScopedHome& home, const char* var, const QString& value,
                         const QString& filter, QString* output)
{
    QProcess next;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.home());
    env.remove("XDG_CONFIG_HOME");
    env.remove("XDG_STATE_HOME");
    env.insert(var, value);
    next.setProcessEnvironment(env);
    next.setProcessChannelMode(QProcess::MergedChannels);
    next.start(QCoreApplication::applicationFilePath(),
               {"--gtest_filter=" + filter, "--gtest_also_run_disabled_tests"});
    const bool finished = next.waitForFinished(60000);
    if (!finished) {
        next.kill();
        next.waitForFinished(5000);
    }
    *output = QString::fromLocal8Bit(next.readAll());
    return finished && next.exitStatus() == QProcess::NormalExit && next.exitCode() == 0 &&
           output->contains("[  PASSED  ] 1 test");
}

} // namespace testing_support
