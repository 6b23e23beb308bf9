// The simulator's config.txt, fetched by the TFTP window, is a file the
// tool's own analyzer reads to its end marker without an unknown section.
#include "tftp/frmWinsock.h"

#include "analyzer/ConfigParser.h"
#include "app/Module1.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <gtest/gtest.h>
#include <map>

namespace {

// Records what the analyzer reports instead of filling a window: texts and check states keyed by
// control name, how many times an unknown state was shown, and whether the end of analysis was
// reached.
struct RecordingView : analyzer::ConfigView {
    std::map<std::string, std::string> texts;
    std::map<std::string, int> checks;
    int unknown = 0;
    bool ended = false;
    void SetText(std::string_view c, const std::string& t) override { texts[std::string(c)] = t; }
    void SetCheck(std::string_view c, int v) override { checks[std::string(c)] = v; }
    void ShowUnknownState() override { ++unknown; }
    void EndAnalysis() override { ended = true; }
};

TEST(SimConfigTxt, ReadByTftpAndUnderstoodByTheAnalyzer)
{
    // The fetched config.txt lands in a temporary working directory, so no file from an earlier
    // run can be read by mistake.
    testing_support::ScopedTempCwd cwd;
    testing_support::SimProcess sim;
    ASSERT_TRUE(sim.start("127.0.4.3"));
    Module1::TftpActive = true;
    frmWinsock& w = TheForm<frmWinsock>();
    w.jpAddr->setText("127.0.4.3");
    // Binary mode fetches the file byte for byte, so the analyzer parses exactly what the
    // simulator serves.
    w.optbinary->setChecked(true);
    w.tbFileloc->setText(cwd.path() + "/config.txt");
    w.cmdGet_Click();
    ASSERT_EQ(w.ws1stat->text(), " File ricevuto.");
    w.cmdExit_Click();
    Module1::TftpActive = false;

    QFile f(cwd.path() + "/config.txt");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const std::string bytes = f.readAll().toStdString();

    // The parsed configuration lives in Module1's shared state, so it is reset before parsing and
    // again at the end, leaving nothing behind for other tests.
    Module1::ResetParsedConfig();
    RecordingView view;
    // Returning true asks for the next line, so every line up to the end is analyzed.
    analyzer::ForEachLine(bytes, [&](std::string_view line) {
        analyzer::AnalyzeLine(line, view);
        return true;
    });
    EXPECT_TRUE(view.ended);
    EXPECT_EQ(view.unknown, 0);
    EXPECT_EQ(Module1::CfgSection, 1000);
    EXPECT_EQ(view.texts["tbDevName"], "MLAN");
    EXPECT_EQ(view.texts["tbIpAddr"], "192.168.1.1");
    EXPECT_EQ(view.texts["tbSubnet"], "255.255.255.0 (24)");
    EXPECT_EQ(view.texts["tbrs1"], "INTERNET");
    EXPECT_EQ(view.texts["tbOpcode"], "4.12");
    EXPECT_EQ(view.texts["tbBoot"], "2.03");
    EXPECT_EQ(view.checks["chkTftp"], 1);
    EXPECT_EQ(view.checks["chkTelnet"], 1);
    EXPECT_EQ(view.checks["chklink1"], 1);
    EXPECT_EQ(view.checks["chkiprout"], 1);
    EXPECT_EQ(view.texts["tbUserId"], "<Not set>");
    Module1::ResetParsedConfig();
}

} // namespace
