// The quick configuration's two costs worth watching:
//  - a full "Invia" (send pass + verify pass) against marbeck-sim, next to the
//    pauses the dialogue must make (every command is followed by 0.5 s of
//    quiet, the verify pass spaces its checks by 0.5 s: 19 pauses, 9.5 s);
//  - the CPU a dialogue uses while it waits on a router that says nothing.
// Everything runs on loopback addresses 127.0.3.x.
#include "LoopbackOnly.h"
#include "app/DebugCenter.h"
#include "app/Form.h"
#include "app/Module1.h"
#include "platform/Settings.h"
#include "platform/UiServices.h"
#include "quick/Quick.h"
#include "telnet/frmTelnet.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace {

constexpr double kPausesSeconds = 19 * 0.5;

double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

Quick& FreshQuick(const char* address)
{
    UnloadForm<Quick>();
    QCoreApplication::processEvents();
    Quick& q = TheForm<Quick>();
    Module1::TelnetHidden = true;
    Module1::LogEnabled = false;
    q.tbIPQuick->setText(address); // never the design default
    return q;
}

void BM_QuickInviaAgainstSim(benchmark::State& state)
{
    QProcess sim;
    sim.start(MARBECK_SIM_PATH, {"--address", "127.0.3.20"});
    if (!sim.waitForStarted(5000)) {
        state.SkipWithError("marbeck-sim did not start");
        return;
    }
    QByteArray out;
    QElapsedTimer ready;
    ready.start();
    while (!out.contains("READY") && ready.elapsed() < 10000) {
        sim.waitForReadyRead(200);
        out += sim.readAllStandardOutput();
    }
    if (!out.contains("READY")) {
        state.SkipWithError("marbeck-sim not ready");
        return;
    }
    double worst = 0;
    for (auto _ : state) {
        Quick& q = FreshQuick("127.0.3.20");
        Module1::QuickPassword.clear();
        q.tbUserIdQuick->setText("mario.rossi");
        for (QChar c : QString("segreto"))
            q.tbPasswordQuick_KeyPress(QString(c));
        q.tbISDNNoQuick->setText("0299999999");
        QElapsedTimer t;
        t.start();
        q.QuickWrite->click();
        const double s = double(t.nsecsElapsed()) / 1e9;
        state.SetIterationTime(s);
        worst = std::max(worst, s);
        if (q.lbStatISPQuick->text() != " Verifica parametri corretta")
            state.SkipWithError("verify did not pass");
    }
    state.counters["pauses_s"] = kPausesSeconds;
    state.counters["worst_s"] = worst;
    state.counters["worst_over_pauses_pct"] = (worst / kPausesSeconds - 1.0) * 100.0;
    UnloadForm<Quick>();
    sim.kill();
    sim.waitForFinished(3000);
}
BENCHMARK(BM_QuickInviaAgainstSim)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_QuickWaitOnSilentRouter(benchmark::State& state)
{
    // A router that accepts the connection and never says a word.
    QTcpServer silent;
    if (!silent.listen(QHostAddress("127.0.3.21"), 23)) {
        state.SkipWithError("cannot listen on 127.0.3.21:23");
        return;
    }
    QList<QTcpSocket*> peers;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = silent.nextPendingConnection())
            peers << s; // read nothing, write nothing
    });
    Quick::DialogueLimits.routerAnswerMs = 5000;
    double cpuShare = 0;
    for (auto _ : state) {
        Quick& q = FreshQuick("127.0.3.21");
        const double cpu0 = CpuSeconds();
        QElapsedTimer t;
        t.start();
        q.QuickReset->click(); // waits for "password:" until the limit, twice
        const double wall = double(t.nsecsElapsed()) / 1e9;
        const double cpu = CpuSeconds() - cpu0;
        state.SetIterationTime(wall);
        cpuShare = cpu / wall * 100.0;
    }
    state.counters["cpu_pct_of_core"] = cpuShare;
    Quick::DialogueLimits = quick::Limits{};
    UnloadForm<Quick>();
    qDeleteAll(peers);
}
BENCHMARK(BM_QuickWaitOnSilentRouter)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AllowLoopbackOnly();
    platform::SetMsgBoxHandler([](const platform::MsgBoxRequest&) { return int(platform::MsgOk); });
    SetEndProgramHandler([] {});
    Settings::OverrideRouterLoginPassword("VELMAR");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
