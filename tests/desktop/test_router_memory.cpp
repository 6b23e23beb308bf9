// The router a technician last confirmed is offered by every window, in this
// run and the next: one line of the settings file, [router] address=...
// Every address here is a loopback address, and only the ping sends anything.
#include "app/Module1.h"
#include "panel/QuickFrad.h"
#include "diag/PingForm.h"
#include "platform/Settings.h"
#include "quick/Quick.h"
#include "support/TestSupport.h"
#include "telnet/TelnetVars.h"
#include "telnet/frmTCPIP.h"
#include "tftp/frmWinsock.h"
#include "upgrade/Upgrade.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <gtest/gtest.h>

using testing_support::ScopedHome;

namespace {

// The address box each window offers the router in, read from a freshly
// loaded window that is unloaded again at once.
struct AddressBox {
    const char* window;
    std::function<QString()> offered;
};

template <class W> QString Offered(QLineEdit* W::*box)
{
    W& w = TheForm<W>();
    const QString text = (w.*box)->text();
    w.Unload();
    testing_support::RunEventsFor(5);
    return text;
}

QString OfferedByConnectionDialog()
{
    frmTelnetVars::HostAddress.clear(); // the dialog's first opening in a run
    return Offered(&frmTCPIP::txtRemoteAddress);
}

const std::vector<AddressBox>& EveryAddressBox()
{
    static const std::vector<AddressBox> boxes = {
        {"Quick", [] { return Offered(&Quick::tbIPQuick); }},
        {"QuickFrad", [] { return Offered(&QuickFrad::tbIPQuick); }},
        {"PingForm", [] { return Offered(&PingForm::PingIPaddr); }},
        {"Upgrade", [] { return Offered(&Upgrade::tbUpgIPQuick); }},
        {"frmWinsock",
         [] {
             Module1::TftpActive = true;
             const QString text = Offered(&frmWinsock::jpAddr);
             Module1::TftpActive = false;
             return text;
         }},
        {"frmTCPIP", OfferedByConnectionDialog},
    };
    return boxes;
}

QString AddressInFile(const ScopedHome& home)
{
    return QSettings(home.settingsPath(), QSettings::IniFormat).value("router/address").toString();
}

void ExpectEveryWindowOffers(const QString& address)
{
    for (const AddressBox& b : EveryAddressBox())
        EXPECT_EQ(b.offered(), address) << b.window;
}

} // namespace

TEST(RouterMemory, WithoutTheSettingEveryWindowOffersTheFactoryAddress)
{
    ScopedHome home;
    EXPECT_EQ(Settings::RouterAddress(), "192.168.1.1");
    ExpectEveryWindowOffers("192.168.1.1");
    EXPECT_FALSE(QFile::exists(home.settingsPath())) << "opening windows writes nothing";
}

TEST(RouterMemory, TheAddressInTheSettingsFileIsOfferedByEveryWindow)
{
    ScopedHome home;
    home.writeSettings("[router]\naddress=127.0.0.9\n");
    ExpectEveryWindowOffers("127.0.0.9");
}

TEST(RouterMemory, QuickSalvaRemembersTheAddressForEveryWindow)
{
    ScopedHome home;
    home.writeSettings("[router]\naddress=127.0.0.9\n");
    Quick& q = TheForm<Quick>();
    q.QuickChange->click(); // "Modifica": unlocked, nothing remembered yet
    q.tbIPQuick->setText("127.0.0.7");
    EXPECT_EQ(AddressInFile(home), "127.0.0.9");
    q.QuickChange->click(); // "Salva"
    EXPECT_EQ(q.QuickChange->text(), "Modifica");
    q.Unload();
    EXPECT_EQ(AddressInFile(home), "127.0.0.7");
    ExpectEveryWindowOffers("127.0.0.7");
}

TEST(RouterMemory, UpgradeSalvaRemembersTheAddress)
{
    ScopedHome home;
    Upgrade& u = TheForm<Upgrade>();
    u.IPChange->click();
    u.tbUpgIPQuick->setText(" 127.0.0.6 ");
    u.IPChange->click();
    u.Unload();
    EXPECT_EQ(AddressInFile(home), "127.0.0.6");
    EXPECT_EQ(Offered(&Quick::tbIPQuick), "127.0.0.6");
}

TEST(RouterMemory, ConnectionDialogConnettiRemembersTheAddress)
{
    ScopedHome home;
    frmTelnetVars::HostAddress.clear();
    frmTCPIP& d = TheForm<frmTCPIP>();
    d.txtRemoteAddress->setText("127.0.0.5");
    d.txtPort->setText("23");
    d.cmdOKCancel[0]->click(); // no terminal loaded: nothing connects
    EXPECT_TRUE(Module1::TcpipDone);
    EXPECT_EQ(AddressInFile(home), "127.0.0.5");
    EXPECT_EQ(Offered(&PingForm::PingIPaddr), "127.0.0.5");
    frmTelnetVars::HostAddress.clear();
    Module1::TcpipDone = false;
}

TEST(RouterMemory, CancelAndBlankAddressesAreNotRemembered)
{
    ScopedHome home;
    home.writeSettings("[router]\naddress=127.0.0.9\n");
    frmTelnetVars::HostAddress.clear();
    frmTCPIP& d = TheForm<frmTCPIP>();
    d.txtRemoteAddress->setText("127.0.0.4");
    d.cmdOKCancel[1]->click();
    EXPECT_EQ(AddressInFile(home), "127.0.0.9");
    Settings::SetRouterAddress("   ");
    EXPECT_EQ(AddressInFile(home), "127.0.0.9");
    UnloadForm<frmTCPIP>();
    Module1::TcpipDone = false;
}

TEST(RouterMemory, PingRemembersTheAddressItWasStartedWith)
{
    ScopedHome home;
    PingForm& p = TheForm<PingForm>();
    p.PingIPaddr->setText("127.0.0.1");
    p.repeater->setText("1");
    p.Time->setText("200");
    p.Ping_start->click();
    EXPECT_TRUE(testing_support::WaitFor([&] { return p.Ping_start->text() == "Ping"; }, 5000));
    p.Unload();
    EXPECT_EQ(AddressInFile(home), "127.0.0.1");
}

TEST(RouterMemory, TftpTransferRemembersTheAddress)
{
    ScopedHome home;
    testing_support::ScopedTempCwd cwd;
    Module1::TftpActive = true;
    frmWinsock& w = TheForm<frmWinsock>();
    w.jpAddr->setText("127.0.0.3");
    // The read runs its service loop inside the click until the window closes.
    QTimer::singleShot(100, &w, [&w] { w.cmdExit->click(); });
    w.cmdGet->click();
    testing_support::RunEventsFor(10);
    EXPECT_EQ(AddressInFile(home), "127.0.0.3");
    Module1::TftpActive = false;
}

// Only as "the next run" that the test below starts: every window offers the
// address the previous run confirmed.
TEST(RouterMemoryNextRun, DISABLED_EveryWindowOffersTheAddressOfThePreviousRun)
{
    ExpectEveryWindowOffers(qEnvironmentVariable("MARBECK_TEST_NEXT_RUN"));
}

TEST(RouterMemory, TheNextRunOffersTheAddressConfirmedInThisOne)
{
    ScopedHome home;
    Quick& q = TheForm<Quick>();
    q.QuickChange->click();
    q.tbIPQuick->setText("127.0.0.8");
    q.QuickChange->click();
    q.Unload();

    QProcess next;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.home());
    env.remove("XDG_CONFIG_HOME");
    env.insert("MARBECK_TEST_NEXT_RUN", "127.0.0.8");
    next.setProcessEnvironment(env);
    next.setProcessChannelMode(QProcess::MergedChannels);
    next.start(QCoreApplication::applicationFilePath(),
               {"--gtest_filter=RouterMemoryNextRun.*", "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(next.waitForFinished(60000));
    const QString out = QString::fromLocal8Bit(next.readAll());
    EXPECT_EQ(next.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}
