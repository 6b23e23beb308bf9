// The config.txt that marbeck-sim's TFTP server hands out reads cleanly in
// the analyzer: no "Unknown State", the end marker met, the router's settings
// shown. The generator is compiled in here; nothing goes over the network.
#include "AnalyzerTestSupport.h"
#include "analyzer/Form1.h"

#include "../../sim/ConfigTxt.cpp"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace analyzer_test;
using testing_support::MsgBoxes;

namespace {

RouterState SampleRouter(bool link2, bool credentials)
{
    RouterState s;
    s.deviceName = "MLAN-SIM";
    s.lanAddress = "192.168.1.1"; // only text in a file here
    s.lanMask = "255.255.240.0";
    s.rs1Name = "INTERNET";
    s.rs1IsdnNumber = "0299887766";
    s.link1Enabled = true;
    s.link2Enabled = link2;
    // Without credentials the three RS1 credential fields keep their defaults, which the analyzer
    // is expected to show as "<Not set>".
    if (credentials) {
        s.rs1UserName = "utente@isp";
        s.rs1PapPassword = "pap!";
        s.rs1ChapSecret = "chap!";
    }
    return s;
}

TEST(SimConfig, ReadsWithoutUnknownStateAndShowsTheRouter)
{
    // One flag drives both parameters: true sets the second link and the credentials, false leaves
    // both unset.
    for (bool variant : {true, false}) {
        const RouterState s = SampleRouter(variant, variant);
        RecordingView v;
        Fresh(v);
        // MakeConfigTxt comes from the included simulator source, so these are the same bytes the
        // TFTP server would send. A single end marker confirms the reader reached the file's end.
        AnalyzeBytes(MakeConfigTxt(s), v);
        EXPECT_EQ(v.unknownStates, 0);
        EXPECT_EQ(v.ends, 1);
        EXPECT_EQ(v.Text("tbDevName"), s.deviceName);
        EXPECT_EQ(v.Text("tbIpAddr"), s.lanAddress);
        EXPECT_EQ(v.Text("tbSubnet"), "255.255.240.0 (20)");
        EXPECT_EQ(v.Text("tbrs1"), s.rs1Name);
        EXPECT_EQ(v.Text("tbISDN1"), s.rs1IsdnNumber);
        EXPECT_EQ(v.Check("chklink1"), 1);
        EXPECT_EQ(v.Check("chklink2"), variant ? 1 : 0);
        EXPECT_EQ(v.Text("tbUserId"), variant ? s.rs1UserName : "<Not set>");
        EXPECT_EQ(v.Text("tbPAPout"), variant ? s.rs1PapPassword : "<Not set>");
        EXPECT_EQ(v.Text("tbCHAPout"), variant ? s.rs1ChapSecret : "<Not set>");
        // No field of s sets these route fields, so their expected values come from the generator
        // itself.
        EXPECT_EQ(v.Text("tbipaddr1"), "default");
        EXPECT_EQ(v.Text("tbipaddrs"), s.rs1Name);
        EXPECT_EQ(v.Check("chkTftp"), 1);
        EXPECT_EQ(v.Check("chkiprout"), 1);
    }
}

// Writes the generated file into a temporary working folder, then drives the Form1 window through
// its buttons as a user would.
TEST(SimConfig, AnalysedInTheWindow)
{
    testing_support::ScopedTempCwd cwd;
    MsgBoxes().clear();
    const std::string bytes = MakeConfigTxt(SampleRouter(true, true));
    const QString path = cwd.path() + "/config.txt";
    {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes.data(), qint64(bytes.size()));
    }
    Form1& f = TheForm<Form1>();
    f.buttReset->click();
    f.BrowsedFile->setText(path);
    f.ReadFile->click();
    // An empty list of message boxes means the read raised no error dialog.
    EXPECT_TRUE(MsgBoxes().boxes.empty());
    EXPECT_EQ(f.tbDevName->text(), "MLAN-SIM");
    // Terminal type, connection and inactivity are not set in SampleRouter, so these values come
    // from the generator's defaults.
    EXPECT_EQ(f.tbtermtype->text(), "VT100");
    EXPECT_EQ(f.tbConn->text(), "Single Link (64 Kbps)");
    EXPECT_EQ(f.tbinact->text(), "60");
    // After a read, only reset stays enabled; reading again needs buttReset first.
    EXPECT_FALSE(f.ReadFile->isEnabled());
    EXPECT_TRUE(f.buttReset->isEnabled());
    UnloadForm<Form1>();
    // Runs pending deferred deletes so the unloaded form is actually destroyed before the test
    // returns.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
