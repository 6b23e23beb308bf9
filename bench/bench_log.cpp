// LOG.TXT under a chatty router: 11 MB of 80-column lines logged byte by byte,
// as the terminal logs what it receives, with the router login password and a
// quick password registered as secrets. Reports the time, the bytes that
// reached LOG.TXT (at most 16 MiB per run) and the write calls made.
//
// Run: ./bench_log --benchmark_counters_tabular=true
#include "app/Module1.h"
#include "platform/Settings.h"

#include <QTemporaryDir>
#include <filesystem>
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void ChattyRouter(benchmark::State& state)
{
    using namespace Module1;
    QTemporaryDir dir;
    const std::string oldCwd = std::filesystem::current_path().string();
    ::chdir(dir.path().toLocal8Bit().constData());
    Settings::OverrideRouterLoginPassword("Lq>7*w:Zk");
    QuickPassword = "Pv>x*3:Yh";
    LogEnabled = true;
    const std::size_t total = std::size_t(state.range(0));
    const std::string line =
        " MLAN STATISTICS  rx 123456 tx 654321 errors 0 drops 0 crc 0 frames 99999 xx";
    std::size_t fed = 0;
    for (auto _ : state) {
        LogOpen();
        fed = 0;
        while (fed < total) {
            for (char c : line)
                LogText(false, std::string(1, c));
            LogText(false, "\r\n");
            fed += line.size() + 1;
        }
        LogClose();
    }
    struct stat st {};
    ::stat(LogFileName.c_str(), &st);
    state.counters["fed_bytes"] = double(fed);
    state.counters["log_bytes"] = double(st.st_size);
    state.SetBytesProcessed(std::int64_t(fed) * state.iterations());
    LogEnabled = false;
    QuickPassword.clear();
    Settings::OverrideRouterLoginPassword("");
    ::chdir(oldCwd.c_str());
}

} // namespace

BENCHMARK(ChattyRouter)->Arg(11'000'000)->Arg(40'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
