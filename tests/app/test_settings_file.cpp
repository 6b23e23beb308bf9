// The settings file as a technician writes it, in a temporary HOME, used by
// the real thing: its login password goes on the wire to marbeck-sim, and its
// COM1 line points the serial console at the simulator's console pty.
#include "app/Module1.h"
#include "diag/Seriale.h"
#include "platform/SerialPort.h"
#include "platform/Settings.h"
#include "quick/Quick.h"
#include "support/TestSupport.h"
#include "telnet/frmTelnet.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace Module1;
using testing_support::SimProcess;
using testing_support::WaitFor;

namespace {

const QString kRouter = "127.0.11.1";

struct SettingsFile : ::testing::Test {
    testing_support::ScopedTempCwd cwd;
    testing_support::ScopedHome home;
    SimProcess sim;

    void SetUp() override
    {
        ProgramEnding = false;
        SetEndProgramHandler([] {});
        // Nothing may stand between the file and the code that reads it.
        Settings::OverrideRouterLoginPassword("");
        platform::SetComPortDevice(1, "");
        qunsetenv("MARBECK_COM1");
        TelnetHidden = true;
        LogEnabled = false;
        testing_support::MsgBoxes().clear();
    }
    void TearDown() override
    {
        UnloadForm<Quick>();
        UnloadForm<Seriale>();
        UnloadForm<frmTelnet>();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        testing_support::RunEventsFor(20);
        sim.stop();
        QuickPassword.clear();
        ProgramEnding = false;
        SetEndProgramHandler(nullptr);
    }
};

TEST_F(SettingsFile, LoginPasswordFromTheFileIsTheOneTheRouterReceives)
{
    // The file as the README shows it, with a password of this site's routers.
    home.writeSettings("[router]\n"
                       "loginPassword=CAMPO42     ; the routers' login password\n");
    EXPECT_EQ(QString::fromStdString(Settings::FilePath()), home.settingsPath());
    ASSERT_TRUE(sim.start(kRouter, {"--password", "CAMPO42"}));

    Quick& q = TheForm<Quick>();
    q.tbIPQuick->setText(kRouter); // never the design default
    q.tbUserIdQuick->setText("mario.rossi");
    QTest::keyClicks(q.tbPasswordQuick, "segreto");
    q.tbISDNNoQuick->setText("0299999999");
    q.QuickWrite->click();

    EXPECT_EQ(q.lbStatISPQuick->text(), " Verifica parametri corretta");
    const QString out = sim.output();
    // Both passes logged in with the file's password, never with the default.
    EXPECT_EQ(out.count("telnet login password CAMPO42"), 2) << out.toStdString();
    EXPECT_EQ(out.count("telnet login ok"), 2);
    EXPECT_FALSE(out.contains("telnet login failed"));
    EXPECT_FALSE(out.contains("VELMAR"));
}

TEST_F(SettingsFile, Com1FromTheFileIsTheDeviceTheSerialConsoleOpens)
{
    const QString link = cwd.path() + "/router-console";
    ASSERT_TRUE(sim.start(kRouter, {"--serial-link", link}));
    home.writeSettings("[serial]\n"
                       "COM1=" + link.toLocal8Bit() + "        ; the router's console\n");

    Seriale& console = TheForm<Seriale>();
    console.Comports->setCurrentIndex(0); // COM1
    console.COMswitch->click();
    ASSERT_TRUE(console.Seriale1->IsOpen()) << console.Seriale1->ErrorText();
    EXPECT_EQ(console.Seriale1->Device(), link.toStdString());
    EXPECT_TRUE(testing_support::MsgBoxes().boxes.empty());

    // A carriage return typed in the console reaches the router, whose
    // prompt comes back.
    QTest::keyClick(console.Text1, Qt::Key_Return);
    EXPECT_TRUE(WaitFor([&] { return console.Text1->toPlainText().contains(">"); }, 5000))
        << console.Text1->toPlainText().toStdString();
    EXPECT_TRUE(WaitFor([&] { return sim.output().contains("serial line"); }, 5000))
        << sim.output().toStdString();
}

} // namespace
