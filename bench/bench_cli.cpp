// marbeck-cli config get from 20 simulated routers (20 marbeck-sim processes
// on 127.0.16.1-20), one at a time (-j 1) against four at a time (-j 4):
// the wall time of the whole run, side by side.
//
// Run inside a network namespace of its own, as root (port 69):
//   unshare -n sh -c 'ip link set lo up; ./bench_cli'
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

namespace {

constexpr int kRouters = 20;

struct Routers {
    std::vector<std::unique_ptr<QProcess>> sims;
    QTemporaryDir dir;
    QString list;

    bool Start()
    {
        QByteArray text = "# 20 simulated routers\n";
        for (int i = 1; i <= kRouters; ++i) {
            const QString addr = QString("127.0.16.%1").arg(i);
            auto p = std::make_unique<QProcess>();
            p->start(MARBECK_SIM_PATH, {"--address", addr});
            if (!p->waitForStarted(5000))
                return false;
            QByteArray out;
            while (!out.contains("READY") && p->waitForReadyRead(5000))
                out += p->readAllStandardOutput();
            if (!out.contains("READY"))
                return false;
            sims.push_back(std::move(p));
            text += addr.toUtf8() + "\n";
        }
        list = dir.filePath("routers.txt");
        QFile f(list);
        return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
    }
    ~Routers()
    {
        for (auto& p : sims) {
            p->terminate();
            if (!p->waitForFinished(2000)) {
                p->kill();
                p->waitForFinished(2000);
            }
        }
    }
};

Routers& TheRouters()
{
    static Routers r;
    return r;
}

void BM_ConfigGet20Routers(benchmark::State& state)
{
    Routers& r = TheRouters();
    if (r.sims.empty() && !r.Start()) {
        state.SkipWithError("marbeck-sim did not start (run as root in a network namespace)");
        return;
    }
    const QString jobs = QString::number(state.range(0));
    for (auto _ : state) {
        QTemporaryDir out;
        QProcess cli;
        cli.start(MARBECK_CLI_PATH, {"config", "get", "--routers", r.list, "-o", out.path(), "-j", jobs});
        if (!cli.waitForFinished(300000) || cli.exitCode() != 0) {
            state.SkipWithError("a router failed");
            return;
        }
        state.PauseTiming();
        const int files = int(QDir(out.path()).entryList(QDir::Files).size());
        state.counters["files"] = files;
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_ConfigGet20Routers)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
