// A 50,000-line config.txt analysed in the analyzer window (offscreen), from
// the "Analizza" click to the end marker. Goal: under 1 s.
//   typical:      a large router: many remote sites, address entries and filters
//   site1_heavy:  every line in remote site 1, so each one runs every row and
//                 writes the inactivity default into the window
#include "analyzer/Form1.h"
#include "app/Module1.h"
#include "platform/UiServices.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <string>

namespace {

// Both generators produce exactly this many CRLF-terminated lines, and the count is reported as
// the lines counter.
constexpr int kLines = 50000;

// Builds the typical router config: 10 fixed lines, 398 remote sites (2 to 399) of four lines
// each, 3,999 IP address entries, then pattern filters up to 49,997 lines, then the device name,
// TFTP access and end marker. Traced: 10 + 1,592 + 3,999 = 5,601 lines before the filters, 44,396
// filters reach 49,997, and the closing three make 50,000.
std::string TypicalConfig()
{
    std::string s = "System Code version: 4.12.03\r\nBoot Code version: 2.01\r\n";
    // Counts the two version lines already in s; add keeps n equal to the number of lines so far.
    int n = 2;
    auto add = [&](const std::string& l) {
        s += l + "\r\n";
        ++n;
    };
    // Addresses here are config.txt text for the parser; nothing is sent anywhere.
    add("configuration LAN_set-up  IP_set-up IP_address \"192.168.10.1\" 24");
    add("configuration WAN_set-up Link_set-up 1 dial_prefix \"0\"");
    add("configuration WAN_set-up Link_set-up 2 directory_number \"0612345679\"");
    const std::string R = "configuration WAN_set-up remote_site_set-up edit_remote_site ";
    add(R + "1 \"INTERNET\"");
    add(R + "1 connection single_link");
    add(R + "1 connection_set-up ISDN_number \"0287654321\"");
    add(R + "1 connection_set-up Inactivity_timer 120");
    add(R + "1 Security_parameters Outgoing_user_name \"utente01\"");
    int site = 2, entry = 1, pattern = 1;
    // Stops three short so the three closing lines land the total on kLines; site blocks add four
    // lines at a time but end long before the limit.
    while (n < kLines - 3) {
        const std::string id = std::to_string(site);
        if (site < 400) {
            add(R + id + " \"SITE" + id + "\"");
            add(R + id + " connection_set-up ISDN_number \"02" + id + "\"");
            add(R + id + " Security_parameters Outgoing_user_name \"u" + id + "\"");
            add(R + id + " IP_set-up Routing_protocol rip2");
            ++site;
        } else if (entry < 4000) {
            add("configuration WAN_set-up IP_addresses_set-up edit_IP_address_entry " + std::to_string(entry) +
                " \"10." + std::to_string(entry % 250) + ".0.0\" 16 \"SITE" + std::to_string(entry % 400) + "\"");
            ++entry;
        } else {
            add("configuration Filter_set-up IP_router_pattern_filters add_pattern global \"P" +
                std::to_string(pattern++) + "\" 138");
        }
    }
    add("configuration access_set-up device_set-up device_name \"GRANDE\"");
    add("configuration access_set-up TFTP_set-up TFTP_access enable");
    add("console end_load");
    return s;
}

// One header line, 49,997 site 1 lines (i runs from 1 to 49,997), then the device name and the end
// marker: 50,000 lines.
std::string Site1HeavyConfig()
{
    std::string s = "configuration access\r\n";
    const std::string R = "configuration WAN_set-up remote_site_set-up edit_remote_site 1 ";
    for (int i = 1; i < kLines - 2; ++i)
        s += R + "Security_parameters Outgoing_user_name \"u" + std::to_string(i) + "\"\r\n";
    s += "configuration access_set-up device_set-up device_name \"SITO1\"\r\n";
    s += "console end_load\r\n";
    return s;
}

void AnalyseInWindow(benchmark::State& state, const std::string& bytes)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/config.txt";
    {
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(bytes.data(), qint64(bytes.size()));
    }
    // The same window serves every iteration; the Reset click at the end of each iteration returns
    // it to the start.
    Form1& f = TheForm<Form1>();
    f.Show();
    f.BrowsedFile->setText(path);
    for (auto _ : state) {
        // Only the click is timed; the check and the reset run with timing paused.
        f.ReadFile->click();
        state.PauseTiming();
        // After the click the read button must be disabled and CfgSection must be 1000; if either
        // fails, the iteration is flagged with the end-marker error.
        if (f.ReadFile->isEnabled() || Module1::CfgSection != 1000)
            state.SkipWithError("the analysis did not reach the end marker");
        f.buttReset->click();
        state.ResumeTiming();
    }
    state.counters["lines"] = kLines;
    // Iterations times file size, e.g. 10 iterations of a 3 MB file report 30 MB processed.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void BM_Analyse50kTypical(benchmark::State& state) { AnalyseInWindow(state, TypicalConfig()); }
void BM_Analyse50kSite1Heavy(benchmark::State& state) { AnalyseInWindow(state, Site1HeavyConfig()); }

// Each benchmark repeats until at least 2 s of wall time has been measured.
BENCHMARK(BM_Analyse50kTypical)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Analyse50kSite1Heavy)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    // Set before QApplication is constructed, because the platform plugin is chosen then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Answers every message box with MsgOk, so a box raised during analysis needs no user.
    platform::SetMsgBoxHandler([](const platform::MsgBoxRequest&) { return int(platform::MsgOk); });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
