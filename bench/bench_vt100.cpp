// The VT100 emulator's speed on a stream of router menu screens, on the
// model alone and drawing on the terminal's QImage surface.
//
//   bench_vt100                 the benchmarks
//   bench_vt100 --idle [secs]   CPU a connected, idle terminal uses: the
//                               terminal window connects to marbeck-sim on
//                               127.0.2.5, logs in, then waits; the process's
//                               CPU time over the wait is reported.
//   bench_vt100 --flood KIND MB the real terminal window (offscreen) under a
//                               flooding router on 127.0.2.6 (KIND: random,
//                               escapes, subneg, nego-noread): time, MB/s, the
//                               longest gap of a 20 ms timer, peak memory growth.
#include "LoopbackOnly.h"
#include "app/Form.h"
#include "app/Module1.h"
#include "platform/QImageSurface.h"
#include "telnet/TelnetParser.h"
#include "telnet/TerminalSession.h"
#include "telnet/TelnetVars.h"
#include "telnet/frmTelnet.h"
#include "telnet/vt100.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <benchmark/benchmark.h>
#include "../tests/support/FloodPeer.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>

namespace {

// The escape byte that starts every control sequence in the stream.
const std::string ESC = "\x1b";

// A cursor position sequence with 1-based row and column, e.g. At(24, 1) gives ESC "[24;1H".
std::string At(int row, int col) { return ESC + "[" + std::to_string(row) + ";" + std::to_string(col) + "H"; }

// What a session in the router's menus sends: whole screens drawn with
// cursor positioning and colours, typed text echoed, a scrolling listing.
std::string MenuStream()
{
    const char* titles[] = {"MAIN MENU", "CONFIGURATION MENU", "REMOTE SITE MENU", "SYSTEM MENU",
                            "STATISTICS", "DIAGNOSTICS"};
    const char* items[] = {"Configuration", "Statistics", "Diagnostics", "Logout",
                           "Remote_site 1", "Access", "Load_FLASH", "Network none",
                           "User name             : utente", "PAP password          : ******",
                           "ISDN number           : 0212345678", "Call type             : data 64k"};
    std::string s;
    // 8 rounds, each with 6 full screens and one 40-line scrolling listing.
    for (int round = 0; round < 8; ++round) {
        for (int t = 0; t < 6; ++t) {
            // Resets attributes, clears the screen and homes the cursor, so each screen is drawn
            // from scratch.
            s += ESC + "[0m" + ESC + "[2J" + ESC + "[H";
            // A bold white on blue title bar at row 1.
            s += At(1, 1) + ESC + "[1;37;44m" + " MLAN " + ESC + "[0m";
            s += At(1, 30) + titles[t];
            for (int i = 0; i < 12; ++i) {
                // The foreground colour cycles 30 to 37 with i, and (i + t) % 12 rotates the items
                // from screen to screen, e.g. t = 2, i = 11 shows items[1].
                s += At(3 + i, 5) + ESC + "[3" + std::to_string(i % 8) + "m" + items[(i + t) % 12];
                // Erases to the end of the line after each item.
                s += ESC + "[K";
            }
            // The prompt sits on row 24, followed by the echoed command and a new line.
            s += ESC + "[0m" + At(24, 1) + ESC + "[K" + "Main >";
            s += "Configuration \r\n";
        }
        // A listing that scrolls under a margin.
        s += ESC + "[5r" + At(24, 1);
        for (int l = 0; l < 40; ++l)
            s += "  Link " + std::to_string(l) + "   up    64000 bit/s   calls " + std::to_string(l * 7) + "\r\n";
        // Restores full-screen margins so the next round starts clear.
        s += ESC + "[r";
    }
    return s;
}

// Built on first use and shared by all benchmarks, so building it is never timed.
const std::string& Stream()
{
    static const std::string s = MenuStream();
    return s;
}

// Feeds the whole stream byte by byte per iteration; RxBuffer is cleared first so it does not grow
// across iterations.
void Run(benchmark::State& state, vt100::Screen& screen)
{
    const std::string& s = Stream();
    for (auto _ : state) {
        Module1::RxBuffer.clear();
        // Held for the burst and released after it.
        screen.CursorHold(true);
        for (char c : s)
            screen.TermPutChar((unsigned char)c);
        screen.CursorHold(false);
        // Keeps the compiler from dropping the work whose result is never read.
        benchmark::DoNotOptimize(screen.CurCol);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(s.size()));
}

void BM_TermPutChar_ModelOnly(benchmark::State& state)
{
    vt100::Screen screen; // feeds RxBuffer and the (closed) log as in the tool
    screen.ScreenInit();
    Run(state, screen);
}
BENCHMARK(BM_TermPutChar_ModelOnly);

// Drawing as the terminal window does it: the model per byte, a frame drawn
// after every 64 KiB slice (more often than the window's 60 a second at any
// speed above 4 MB/s).
void BM_TermPutChar_WithDrawing(benchmark::State& state)
{
    platform::QImageSurface surface;
    vt100::Screen screen;
    // Frame mode: bytes change the model only, and Render draws the frame.
    screen.SetFrameDrawing(true);
    screen.SetSurface(&surface);
    screen.ScreenInit();
    const std::string& s = Stream();
    for (auto _ : state) {
        Module1::RxBuffer.clear();
        screen.CursorHold(true);
        for (std::size_t i = 0; i < s.size(); ++i) {
            screen.TermPutChar((unsigned char)s[i]);
            // Renders after every 65,536th byte: i = 65,535, 131,071 and so on.
            if ((i & 0xFFFF) == 0xFFFF)
                screen.Render();
        }
        screen.CursorHold(false);
        // Draws what arrived after the last full slice, so every iteration ends with a current
        // frame.
        screen.Render();
        benchmark::DoNotOptimize(screen.CurCol);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(s.size()));
}
BENCHMARK(BM_TermPutChar_WithDrawing);

// Every byte drawn as it comes (the way the window drew before frames).
void BM_TermPutChar_DrawingEveryByte(benchmark::State& state)
{
    platform::QImageSurface surface;
    vt100::Screen screen;
    // No frame mode, unlike BM_TermPutChar_WithDrawing.
    screen.SetSurface(&surface);
    screen.ScreenInit();
    Run(state, screen);
}
BENCHMARK(BM_TermPutChar_DrawingEveryByte);

void BM_TelnetParserAndModel(benchmark::State& state)
{
    vt100::Screen screen;
    screen.ScreenInit();
    telnet::TelnetParser parser;
    const std::string& s = Stream();
    std::size_t sent = 0;
    for (auto _ : state) {
        Module1::RxBuffer.clear();
        // Data bytes go to the screen; bytes the parser would send back only add to sent, and
        // nothing is written anywhere.
        parser.Feed(
            s, [&](unsigned char b) { return screen.TermPutChar(b); },
            [&](const std::string& b) { sent += b.size(); });
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(s.size()));
}
BENCHMARK(BM_TelnetParserAndModel);

double CpuSeconds()
{
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Handles events, waiting at most 50 ms for more each pass, until pred holds or ms pass; it
// returns pred once more, so success at the deadline counts. With a pred that is always false it
// just pumps events for ms.
bool PumpUntil(const std::function<bool()>& pred, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!pred() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return pred();
}

int Idle(int seconds)
{
    const QString address = "127.0.2.5";
    QProcess sim;
    // marbeck-sim prints READY on its standard output once it serves the given address.
    sim.start(QStringLiteral(MARBECK_SIM_PATH), {"--address", address});
    QString out;
    const bool ready = PumpUntil(
        [&] {
            // Reads the simulator's output inside the pump, so its output and the window's events
            // are handled together.
            sim.waitForReadyRead(20);
            out += QString::fromLatin1(sim.readAllStandardOutput());
            return out.contains("READY");
        },
        10000);
    if (!ready) {
        std::fprintf(stderr, "marbeck-sim did not start on %s\n", qPrintable(address));
        return 1;
    }
    // Must be set before the window is created, because creating it starts the connection to this
    // host.
    Module1::TelnetHost = address.toStdString();
    TheForm<frmTelnet>();
    if (!PumpUntil([] { return Module1::RxBuffer.find("password:") != std::string::npos; }, 10000)) {
        std::fprintf(stderr, "no login prompt\n");
        return 1;
    }
    // Answers the login prompt; the '>' wait that follows is not checked, and the Connected test
    // below decides.
    frmTelnet::Send("VELMAR\r");
    PumpUntil([] { return Module1::RxBuffer.find('>') != std::string::npos; }, 10000);
    // Settle, then measure a silent router.
    QElapsedTimer settle;
    settle.start();
    // A half-second pump lets login traffic finish, so the measure starts on a silent link.
    PumpUntil([&] { return settle.elapsed() > 500; }, 1000);

    if (!frmTelnetVars::Connected) {
        std::fprintf(stderr, "not connected; received: %s\n", Module1::RxBuffer.c_str());
        return 1;
    }
    const double cpu0 = CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    // A loop of our own: quitting the application would close the window.
    QEventLoop loop;
    // Quits only this loop after the given seconds; the window stays open for the status printout.
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double cpu = CpuSeconds() - cpu0;
    const double secs = double(wall.elapsed()) / 1000.0;
    // E.g. 0.05 s CPU over 10 s wall prints 0.50%.
    std::printf("idle terminal: %.3f s CPU in %.1f s wall = %.2f%% of one core (connected: %s)\n", cpu,
                secs, 100.0 * cpu / secs, frmTelnetVars::Connected ? "yes" : "no");
    // Null if the window is no longer loaded; the status line is then skipped.
    if (frmTelnet* t = FormIfLoaded<frmTelnet>())
        std::printf("status: %s | %s\n", qPrintable(t->Panel(1)), qPrintable(t->Panel(4)));
    UnloadForm<frmTelnet>();
    sim.terminate();
    sim.waitForFinished(3000);
    return 0;
}

int Flood(const std::string& kindName, double megabytes)
{
    using testing_support::FloodPeer;
    // Maps each command-line kind name to its FloodPeer kind.
    const std::pair<const char*, FloodPeer::Kind> kinds[] = {{"random", FloodPeer::Random},
                                                             {"escapes", FloodPeer::Escapes},
                                                             {"subneg", FloodPeer::Subnegotiation},
                                                             {"nego-noread", FloodPeer::NegotiationNoRead}};
    const auto* k = std::find_if(std::begin(kinds), std::end(kinds), [&](auto& e) { return kindName == e.first; });
    if (k == std::end(kinds)) {
        std::fprintf(stderr, "unknown flood kind %s\n", kindName.c_str());
        // 2 for an unknown kind, apart from 1, which means a failed run.
        return 2;
    }
    // Decimal megabytes: 50 gives 50,000,000 bytes.
    const auto total = std::uint64_t(megabytes * 1e6);
    Module1::LogEnabled = false;
    Module1::TelnetHost = "127.0.2.6";
    // Warm up: the window, fonts and glyphs exist before the measure starts.
    telnet::TerminalSession& session = telnet::TheSession();
    {
        // The warm-up peer is destroyed at the end of the braces, before the measured peer listens
        // on the same address; the 100 ms pump lets the closed window's events run.
        FloodPeer warm("127.0.2.6", FloodPeer::Escapes, 200000);
        TheForm<frmTelnet>();
        PumpUntil([&] { return session.BytesReceived() >= 200000; }, 20000);
        UnloadForm<frmTelnet>();
        PumpUntil([] { return false; }, 100);
    }

    FloodPeer peer("127.0.2.6", k->second, total);
    if (!peer.Listening()) {
        std::fprintf(stderr, "cannot listen on 127.0.2.6:23\n");
        return 1;
    }
    // Every 20 ms tick restarts beat and keeps the largest interval, e.g. a 300 ms value means the
    // event loop handled no timer for 300 ms.
    QElapsedTimer beat;
    qint64 longestGap = 0;
    QTimer heartbeat;
    heartbeat.setInterval(20);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, beat.restart());
    });
    // The session's byte count includes the warm-up, so only the difference from here on is
    // measured.
    const std::uint64_t received0 = session.BytesReceived();
    const long rss0 = testing_support::ResidentKiB();
    // Peak memory is reset after the baseline, so the growth shows what this flood added.
    testing_support::ResetPeakMemory();
    QElapsedTimer wall;
    wall.start();
    beat.start();
    heartbeat.start();
    // Created after the timers start, so connecting counts in the measured time.
    TheForm<frmTelnet>();
    const bool finished = PumpUntil(
        [&] {
            // Done once the whole total has arrived, or earlier if the session ended or the peer
            // finished and closed; 120 s caps the wait.
            if (session.BytesReceived() - received0 >= total)
                return true;
            return session.Ended() || (peer.Done() && peer.ClosedByPeer());
        },
        120000);
    // The frame that shows the last bytes.
    PumpUntil([] { return false; }, 40);
    // The time includes the final 40 ms pump.
    const double secs = double(wall.elapsed()) / 1000.0;
    heartbeat.stop();
    const long peak = testing_support::PeakResidentKiB();
    // E.g. 100 MB received in 4 s prints 25.0 MB/s.
    const double got = double(session.BytesReceived() - received0) / 1e6;
    std::printf("flood %s %.0f MB: %s in %.2f s, %.1f MB/s received; longest 20 ms timer gap %lld ms; "
                "peak memory growth %.1f MiB; written by peer %.1f MB, read by peer %.1f MB\n",
                kindName.c_str(), megabytes, finished ? "done" : "NOT done", secs, got / secs,
                (long long)longestGap, double(peak - rss0) / 1024.0, double(peer.Written()) / 1e6,
                double(peer.Read()) / 1e6);
    if (frmTelnet* t = FormIfLoaded<frmTelnet>())
        std::printf("status: %s | %s\n", qPrintable(t->Panel(1)), qPrintable(t->Panel(4)));
    UnloadForm<frmTelnet>();
    // 0 only if the finishing condition was met before the 120 s cap.
    return finished ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // An existing QT_QPA_PLATFORM is kept, so the window can be run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AllowLoopbackOnly();
    if (argc >= 2 && std::strcmp(argv[1], "--idle") == 0)
        return Idle(argc >= 3 ? std::max(1, std::atoi(argv[2])) : 10);
    // With fewer than four arguments --flood falls through to the benchmarks.
    if (argc >= 4 && std::strcmp(argv[1], "--flood") == 0)
        return Flood(argv[2], std::atof(argv[3]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
