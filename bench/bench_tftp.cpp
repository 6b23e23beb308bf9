// 8 MiB over loopback from Debian's tftpd-hpa: the TFTP window (engine, socket
// control, counters) against Debian's tftp-hpa client, side by side, both with
// 512-byte blocks in octet mode. Also the CPU the window's loop spends while
// it waits for a silent server (it must block, not spin).
//
// Run: ./bench_tftp --benchmark_counters_tabular=true   (as root: port 69)
#include "LoopbackOnly.h"
#include "app/Form.h"
#include "app/Module1.h"
#include "tftp/FileLists.h"
#include "tftp/frmWinsock.h"

#include <QApplication>
#include <algorithm>
#include <vector>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QFileInfo>
#include <QUdpSocket>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace {

// The address the TFTP server listens on and the window sends to; being 127.x it passes the
// loopback-only destination check.
const QString kAddr = "127.0.4.7";
// 8,388,608 bytes, which is 16,384 blocks of 512 bytes.
constexpr qsizetype kSize = 8 * 1024 * 1024;

// Starts tftpd-hpa serving serverDir and keeps the local test files in localDir; ok is true only
// after the server has answered a probe.
struct Server {
    QTemporaryDir serverDir, localDir;
    QProcess proc;
    bool ok = false;
    Server()
    {
        // A linear congruential sequence fills the buffer; the top byte of each state becomes one
        // byte, so the file is varied rather than all zeros.
        QByteArray b(kSize, '\0');
        std::uint32_t x = 1;
        for (qsizetype i = 0; i < kSize; ++i) {
            x = x * 1103515245u + 12345u;
            b[i] = char(x >> 24);
        }
        // The same bytes go to config.txt, the file the read benchmarks fetch, and up.bin, the
        // file the write benchmarks send.
        for (const QString& p : {serverDir.path() + "/config.txt", localDir.path() + "/up.bin"}) {
            QFile f(p);
            f.open(QIODevice::WriteOnly);
            f.write(b);
        }
        // -a binds the server to kAddr port 69, which needs root; -c lets puts create new files
        // such as hpa-up.bin in serverDir.
        proc.start("/usr/sbin/in.tftpd",
                   {"-L", "-s", "-c", "-u", "root", "-a", kAddr + ":69", serverDir.path()});
        ok = proc.waitForStarted(5000);
        QElapsedTimer t;
        t.start();
        // Ready once it answers.
        QUdpSocket probe;
        // Port 0 lets the system pick a free local port for the probe.
        probe.bind(QHostAddress::LocalHost, 0);
        while (ok && t.elapsed() < 5000) {
            // A 14-byte TFTP read request for a name serverDir does not hold, resent every 100 ms;
            // any reply, data or error, proves the server listens, and the return leaves ok true.
            probe.writeDatagram(QByteArray("\0\1.none\0octet\0", 14), QHostAddress(kAddr), 69);
            if (probe.waitForReadyRead(100))
                return;
        }
        // Reached when the process did not start or no reply came within 5 s.
        ok = false;
    }
    // Runs at static destruction after main returns, giving the server 3 s to exit.
    ~Server()
    {
        proc.terminate();
        proc.waitForFinished(3000);
    }
};

// A function-local static: the server starts once, on first use, and every benchmark shares it; a
// failed start makes every later benchmark skip.
Server& TheServer()
{
    static Server s;
    return s;
}

// Sets TftpActive before the window is created, and resets the address and binary mode on each
// call, since BM_IdleWaitCpu points the window elsewhere.
frmWinsock& Window()
{
    Module1::TftpActive = true;
    frmWinsock& w = TheForm<frmWinsock>();
    w.jpAddr->setText(kAddr);
    w.optbinary->setChecked(true);
    return w;
}

// User plus system CPU of the whole process, e.g. 1 s 250,000 µs user and 0 s 500,000 µs system
// give 1.75 s.
double CpuSeconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

void BM_Read8MiB_ThisEngine(benchmark::State& state)
{
    Server& s = TheServer();
    if (!s.ok) {
        state.SkipWithError("tftpd-hpa did not start");
        return;
    }
    frmWinsock& w = Window();
    w.tbFileloc->setText(s.localDir.path() + "/got.bin");
    for (auto _ : state) {
        // The status text is checked right after the call returns, so the call runs the whole
        // transfer.
        w.cmdGet_Click();
        if (w.ws1stat->text() != " File ricevuto.")
            state.SkipWithError("read failed");
        // Overwritten each iteration, so the counter shows the last transfer's retransmissions.
        state.counters["retransmits"] = w.Engine().Retransmissions();
    }
    // E.g. 3 iterations report 25,165,824 bytes.
    state.SetBytesProcessed(state.iterations() * kSize);
}

void BM_Read8MiB_TftpHpa(benchmark::State& state)
{
    Server& s = TheServer();
    if (!s.ok) {
        state.SkipWithError("tftpd-hpa did not start");
        return;
    }
    for (auto _ : state) {
        QProcess p;
        // -c runs one get and exits; the size check compares the copy with the 8 MiB original.
        p.start("tftp", {kAddr, "-m", "octet", "-c", "get", "config.txt", s.localDir.path() + "/hpa.bin"});
        p.waitForFinished(60000);
        if (QFileInfo(s.localDir.path() + "/hpa.bin").size() != kSize)
            state.SkipWithError("tftp-hpa read failed");
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}

void BM_Write8MiB_ThisEngine(benchmark::State& state)
{
    Server& s = TheServer();
    if (!s.ok) {
        state.SkipWithError("tftpd-hpa did not start");
        return;
    }
    frmWinsock& w = Window();
    // Selects up.bin in the local file list and runs the list's click handler, as a user would,
    // before the put.
    w.Dir1->SetPath(s.localDir.path());
    w.File1->Refresh();
    w.File1->SelectFile("up.bin");
    w.File1_Click();
    for (auto _ : state) {
        w.cmdPut_Click();
        if (w.ws1stat->text() != " Trasmissione terminata.")
            state.SkipWithError("write failed");
        state.counters["retransmits"] = w.Engine().Retransmissions();
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}

void BM_Write8MiB_TftpHpa(benchmark::State& state)
{
    Server& s = TheServer();
    if (!s.ok) {
        state.SkipWithError("tftpd-hpa did not start");
        return;
    }
    for (auto _ : state) {
        QProcess p;
        // The relative name up.bin is resolved in localDir; the upload lands in serverDir as
        // hpa-up.bin.
        p.setWorkingDirectory(s.localDir.path());
        p.start("tftp", {kAddr, "-m", "octet", "-c", "put", "up.bin", "hpa-up.bin"});
        p.waitForFinished(60000);
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}

// The two clients side by side, transfer after transfer (this engine, then
// tftp-hpa, seven times): on a shared machine the load changes from second
// to second, and pairs taken moments apart see the same load. Counters: the
// median of the seven ratios (this engine's time / tftp-hpa's), and the
// medians of the two times in ms.
void PairedRatio(benchmark::State& state, bool read)
{
    Server& s = TheServer();
    if (!s.ok) {
        state.SkipWithError("tftpd-hpa did not start");
        return;
    }
    frmWinsock& w = Window();
    if (read) {
        w.tbFileloc->setText(s.localDir.path() + "/got.bin");
    } else {
        w.Dir1->SetPath(s.localDir.path());
        w.File1->Refresh();
        w.File1->SelectFile("up.bin");
        w.File1_Click();
    }
    // Sorts a copy and takes the middle element: for 7 values index 3, e.g. 0.9, 0.95, 1.0, 1.05,
    // 1.1, 1.2, 1.3 give 1.05.
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    for (auto _ : state) {
        std::vector<double> ratios, engine, hpa;
        for (int i = 0; i < 7; ++i) {
            QElapsedTimer t;
            t.start();
            if (read)
                w.cmdGet_Click();
            else
                w.cmdPut_Click();
            // Engine time in ms, measured around the window's transfer call alone.
            const double e = double(t.nsecsElapsed()) / 1e6;
            if (w.ws1stat->text() != (read ? " File ricevuto." : " Trasmissione terminata."))
                state.SkipWithError("transfer failed");
            QProcess p;
            p.setWorkingDirectory(s.localDir.path());
            // tftp-hpa's time includes starting the tftp process.
            t.restart();
            if (read)
                p.start("tftp", {kAddr, "-m", "octet", "-c", "get", "config.txt", s.localDir.path() + "/hpa.bin"});
            else
                p.start("tftp", {kAddr, "-m", "octet", "-c", "put", "up.bin", "hpa-up.bin"});
            p.waitForFinished(60000);
            const double h = double(t.nsecsElapsed()) / 1e6;
            engine.push_back(e);
            hpa.push_back(h);
            // Above 1 means the engine was slower, e.g. 400 ms against 320 ms gives 1.25.
            ratios.push_back(e / h);
        }
        state.counters["ratio_median"] = median(ratios);
        state.counters["engine_ms"] = median(engine);
        state.counters["hpa_ms"] = median(hpa);
    }
}

void BM_Read8MiB_PairedRatio(benchmark::State& state) { PairedRatio(state, true); }
void BM_Write8MiB_PairedRatio(benchmark::State& state) { PairedRatio(state, false); }

// CPU spent by the window's loop over 3 s of waiting for a server that never
// answers (the first-answer countdown is still running).
void BM_IdleWaitCpu(benchmark::State& state)
{
    QUdpSocket silent;
    silent.bind(QHostAddress("127.0.4.8"), 69);
    frmWinsock& w = Window();
    w.jpAddr->setText("127.0.4.8");
    for (auto _ : state) {
        w.tbFileloc->setText(TheServer().localDir.path() + "/never.bin");
        const double cpu0 = CpuSeconds();
        QElapsedTimer t;
        t.start();
        // Armed before cmdGet_Click, so the abort arrives while the window is waiting; wall_ms
        // shows how long the call took.
        QTimer::singleShot(3000, &w, [&w] { w.tftpabort_Click(); });
        w.cmdGet_Click();
        state.counters["cpu_ms"] = (CpuSeconds() - cpu0) * 1000.0;
        state.counters["wall_ms"] = double(t.elapsed());
    }
}

} // namespace

BENCHMARK(BM_Read8MiB_ThisEngine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Read8MiB_TftpHpa)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Write8MiB_ThisEngine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Write8MiB_TftpHpa)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// One iteration each, since every iteration already makes seven paired transfers.
BENCHMARK(BM_Read8MiB_PairedRatio)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Write8MiB_PairedRatio)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_IdleWaitCpu)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Installed before any benchmark runs, so every destination outside loopback is refused.
    AllowLoopbackOnly();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
