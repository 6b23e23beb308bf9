#include "cli/ManyRouters.h"

#include "cli/CliCommon.h"
#include "cli/StopSignals.h"
#include "platform/UiServices.h"

#include <QCoreApplication>
#include <QTimer>
#include <QJsonArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <csignal>
#include <memory>
#include <vector>

namespace cli {

namespace {

const char* const kChildVariable = "MARBECK_CLI_ROUTER_CHILD";

struct Running {
    RouterJob job;
    std::unique_ptr<QProcess> proc;
    bool done = false;
};

} // namespace

bool IsRouterChild() { return qEnvironmentVariableIsSet(kChildVariable); }

int RunForRouters(const QString& command, const QList<RouterJob>& jobs, int parallel, bool json)
{
    parallel = std::max(1, parallel);
    // Ctrl-C or SIGTERM: no router is started after it, the running ones get
    // the same signal (each stops as its own command does), their results
    // are printed as they end, and this process ends with 128 + the signal.
    CatchStopSignals();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildVariable, "1");

    std::vector<Running> runs(std::size_t(jobs.size()));
    qsizetype next = 0;
    int running = 0, ok = 0;
    QStringList failed;

    auto finish = [&](Running& r, int code) {
        if (r.done)
            return;
        r.done = true;
        --running;
        QString out = QString::fromUtf8(r.proc->readAllStandardOutput()).trimmed();
        if (out.isEmpty()) {
            // The child ended before it could print (a crash, a usage error):
            // the router is still reported.
            const QJsonObject o{{"command", command}, {"router", r.job.router}, {"exit", code},
                                {"result", ExitName(code)}};
            PrintResult(json, o, r.job.router + ": " + ExitName(code));
        } else {
            PrintResult(false, {}, out);
        }
        if (code == ExitOk)
            ++ok;
        else
            failed << r.job.router;
    };

    auto startNext = [&] {
        Running& r = runs[std::size_t(next)];
        r.job = jobs[next++];
        r.proc = std::make_unique<QProcess>();
        r.proc->setProcessEnvironment(env);
        // Errors of a child go where ours go; its result is ours to print.
        r.proc->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        Running* rp = &r;
        QObject::connect(r.proc.get(), &QProcess::finished, [rp, &finish](int code, QProcess::ExitStatus st) {
            finish(*rp, st == QProcess::NormalExit ? code : int(ExitOther));
        });
        QObject::connect(r.proc.get(), &QProcess::errorOccurred, [rp, &finish](QProcess::ProcessError e) {
            if (e == QProcess::FailedToStart)
                finish(*rp, ExitOther);
        });
        ++running;
        Progress(rp->job.router + ": ...");
        r.proc->start(QCoreApplication::applicationFilePath(), r.job.args);
    };

    bool forwarded = false;
    QTimer killer; // a child that does not end on the signal is ended for sure
    killer.setSingleShot(true);
    QObject::connect(&killer, &QTimer::timeout, [&runs] {
        for (Running& r : runs)
            if (r.proc && !r.done)
                r.proc->kill();
    });
    while (next < jobs.size() || running > 0) {
        if (const int signal = StopRequested(); signal != 0 && !forwarded) {
            forwarded = true;
            for (Running& r : runs)
                if (r.proc && !r.done && r.proc->processId() > 0)
                    ::kill(pid_t(r.proc->processId()), signal);
            // Routers never started count as failed.
            for (; next < jobs.size(); ++next)
                failed << jobs[next].router;
            killer.start(10000);
            if (running == 0)
                break;
        }
        while (!StopRequested() && running < parallel && next < jobs.size())
            startNext();
        platform::DoEvents();
    }

    const int total = int(jobs.size());
    QJsonObject summary{{"summary", command}, {"routers", total}, {"ok", ok},
                        {"failed", total - ok}, {"failedRouters", QJsonArray::fromStringList(failed)}};
    PrintResult(json, summary,
                QString("Router: %1, riusciti: %2, falliti: %3%4")
                    .arg(total)
                    .arg(ok)
                    .arg(total - ok)
                    .arg(failed.isEmpty() ? QString() : " (" + failed.join(", ") + ")"));
    if (StopRequested())
        return ExitForSignal(StopRequested());
    return ok == total ? ExitOk : ExitSomeFailed;
}

std::optional<int> RunForRouterList(const QString& command, const QString& listFile, const QString& parallel,
                                    bool json, const std::function<QStringList(const QString&)>& childArgs)
{
    bool ok = false;
    const int jobsAtOnce = parallel.toInt(&ok);
    if (!ok || jobsAtOnce < 1 || jobsAtOnce > 64)
        return std::nullopt;
    const std::optional<QStringList> routers = ReadRouterList(listFile);
    if (!routers)
        return int(ExitLocal);
    QList<RouterJob> jobs;
    for (const QString& router : *routers) {
        QStringList a = childArgs(router);
        if (json) {
            // Options go before a "--" that ends them.
            const qsizetype end = a.indexOf("--");
            a.insert(end >= 0 ? end : a.size(), "--json");
        }
        jobs.push_back({router, a});
    }
    return RunForRouters(command, jobs, jobsAtOnce, json);
}

} // namespace cli
