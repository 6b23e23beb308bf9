// ansible-playbook run as an operator runs it: Debian's ansible-core, the
// collection from this checkout (ANSIBLE_COLLECTIONS_PATH), marbeck-cli
// found on PATH, a temporary HOME with its settings file, and the routers
// played by marbeck-sim on loopback addresses.
#pragma once

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <map>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace ansible_test {

struct RunResult {
    int exit = -1;
    bool finished = false;
    QString out, err;
    QJsonObject json; // the results_json callback's document (when asked for)

    // The result of one task for one host.
    QJsonObject Task(const QString& task, const QString& host) const
    {
        for (const QJsonValue& play : json["plays"].toArray())
            for (const QJsonValue& t : play.toObject()["tasks"].toArray()) {
                const QJsonObject o = t.toObject();
                if (o["task"].toObject()["name"].toString() == task && o["hosts"].toObject().contains(host))
                    return o["hosts"].toObject()[host].toObject();
            }
        return {};
    }
    // The recap of a host: ok, changed, failures, ...
    QJsonObject Stats(const QString& host) const { return json["stats"].toObject()[host].toObject(); }
    QString Both() const { return out + err; }
};

inline QString Collections() { return testing_support::SourceDir() + "/ansible"; }
inline QString Examples() { return testing_support::SourceDir() + "/ansible/examples"; }
inline QString Playbooks() { return testing_support::SourceDir() + "/tests/ansible/playbooks"; }

inline QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(bytes);
    return true;
}

// Every process's command line, sampled while a run goes on: a secret that
// shows in one of them (other than the simulators', which play the routers)
// is reported.
class CommandLineWatch {
public:
    CommandLineWatch(QList<QByteArray> secrets, QSet<qint64> skip) : secrets_(std::move(secrets)), skip_(std::move(skip))
    {
        thread_ = std::thread([this] {
            while (!stop_) {
                Sample();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    ~CommandLineWatch() { Stop(); }
    void Stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    int Samples() const { return samples_; }
    int ProcessesSeen() const { return int(seen_.size()); }
    QStringList Hits() const { return hits_; }

private:
    void Sample()
    {
        const QStringList pids = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& pid : pids) {
            bool ok = false;
            const qint64 n = pid.toLongLong(&ok);
            if (!ok || skip_.contains(n))
                continue;
            QFile f("/proc/" + pid + "/cmdline");
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = f.readAll();
            seen_.insert(n);
            for (const QByteArray& s : secrets_)
                if (line.contains(s))
                    hits_ << pid + ": " + QString::fromLocal8Bit(QByteArray(line).replace('\0', ' '));
        }
        ++samples_;
    }

    QList<QByteArray> secrets_;
    QSet<qint64> skip_;
    QSet<qint64> seen_;
    QStringList hits_;
    std::atomic<bool> stop_{false};
    std::atomic<int> samples_{0};
    std::thread thread_;
};

// One test's world: a temporary HOME, a working folder with a bin folder
// holding marbeck-cli, the simulators, and ansible-playbook run there.
class AnsibleWorld {
public:
    AnsibleWorld()
    {
        QDir(work.path()).mkpath("bin");
        QFile::link(QStringLiteral(MARBECK_CLI_PATH), work.filePath("bin/marbeck-cli"));
    }
    ~AnsibleWorld()
    {
        for (auto& s : sims)
            s->stop();
    }

    QString Path(const QString& name) const { return work.filePath(name); }

    testing_support::SimProcess& Sim(const QString& address, const QStringList& args = {})
    {
        sims.push_back(std::make_unique<testing_support::SimProcess>());
        if (!sims.back()->start(address, args))
            sims.back()->stop();
        bySimAddress[address] = sims.back().get();
        return *sims.back();
    }
    QSet<qint64> SimPids() const
    {
        QSet<qint64> pids;
        for (const auto& s : sims)
            if (s->process())
                pids.insert(s->process()->processId());
        return pids;
    }

    // An inventory of group marbeck_routers: host name -> address, with the
    // control node's settings the README's inventory has.
    QString Inventory(const std::vector<std::pair<QString, QString>>& hosts, const QString& hostVars = {})
    {
        QByteArray text = "marbeck_routers:\n"
                          "  vars:\n"
                          "    ansible_connection: local\n"
                          "    ansible_python_interpreter: \"{{ ansible_playbook_python }}\"\n"
                          "  hosts:\n";
        for (const auto& [name, address] : hosts)
            text += "    " + name.toUtf8() + ": {ansible_host: " + address.toUtf8() + hostVars.toUtf8() + "}\n";
        const QString path = Path("inventory.yml");
        WriteFile(path, text);
        return path;
    }

    QProcessEnvironment Environment(bool withCliOnPath = true) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment(); // HOME: the test's
        env.insert("ANSIBLE_COLLECTIONS_PATH", Collections());
        env.insert("ANSIBLE_NOCOLOR", "1");
        env.insert("ANSIBLE_RETRY_FILES_ENABLED", "0");
        env.insert("ANSIBLE_DEPRECATION_WARNINGS", "0");
        env.insert("ANSIBLE_LOCALHOST_WARNING", "0");
        env.insert("ANSIBLE_INVENTORY_UNPARSED_WARNING", "0");
        // No byte code written into the checkout's collection (the package copies that folder).
        env.insert("PYTHONDONTWRITEBYTECODE", "1");
        // Only the checkout's marbeck-cli is found, never an installed one.
        QStringList path = env.value("PATH").split(':');
        path.removeIf([](const QString& d) { return QFile::exists(d + "/marbeck-cli"); });
        if (withCliOnPath)
            path.prepend(work.filePath("bin"));
        env.insert("PATH", path.join(':'));
        return env;
    }

    // ansible-playbook ARGS in the working folder; json: the json callback.
    RunResult Playbook(const QStringList& args, bool json = true, int timeoutMs = 150000,
                       const QProcessEnvironment* environment = nullptr)
    {
        QProcessEnvironment env = environment ? *environment : Environment();
        if (json) {
            // Every result as one JSON document (a callback of the tests).
            env.insert("ANSIBLE_CALLBACK_PLUGINS", testing_support::SourceDir() + "/tests/ansible/callback_plugins");
            env.insert("ANSIBLE_STDOUT_CALLBACK", "results_json");
        }
        return Run("ansible-playbook", args, env, timeoutMs, json);
    }

    RunResult Run(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                  int timeoutMs = 60000, bool json = false, const QByteArray& input = {})
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(work.path());
        p.start(program, args);
        RunResult r;
        if (!p.waitForStarted(10000))
            return r;
        if (!input.isEmpty())
            p.write(input);
        p.closeWriteChannel();
        r.finished = p.waitForFinished(timeoutMs);
        if (!r.finished) {
            p.kill();
            p.waitForFinished(5000);
        }
        r.exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        if (json)
            r.json = QJsonDocument::fromJson(r.out.toUtf8()).object();
        return r;
    }

    testing_support::ScopedHome home;
    QTemporaryDir work;
    std::vector<std::unique_ptr<testing_support::SimProcess>> sims;
    std::map<QString, testing_support::SimProcess*> bySimAddress;
};

} // namespace ansible_test
