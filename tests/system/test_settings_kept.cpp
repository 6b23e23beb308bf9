// The settings file is the technician's: the README's own example, comments
// and all, stays byte for byte what was written after the tool talked to a
// router (a TFTP read from marbeck-sim, a "Salva" in the quick
// configuration), and the next run - a new process reading the files afresh -
// still offers the router last used.
#include "SystemSupport.h"
#include "app/Module1.h"
#include "diag/PingForm.h"
#include "platform/Settings.h"
#include "quick/Quick.h"
#include "support/TestSupport.h"
#include "tftp/frmWinsock.h"
#include "upgrade/Upgrade.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <ostream>

#include <sys/stat.h>

using testing_support::OfferedAddress;
using testing_support::WaitFor;

// Readable texts in test failures.
void PrintTo(const QByteArray& b, std::ostream* os) { *os << '"' << b.toStdString() << '"'; }

namespace {

const QString kRouter = "127.0.8.3";    // marbeck-sim
const QString kConfirmed = "127.0.8.4"; // confirmed in the quick configuration only

// The example settings file of the README's "Settings" section, as a
// technician would copy it: the first indented block, its indent taken off.
QByteArray ReadmeExample()
{
    QFile f(QStringLiteral(MARBECK_SOURCE_DIR) + "/README.md");
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> lines = f.readAll().split('\n');
    qsizetype i = lines.indexOf("## Settings");
    if (i < 0)
        return {};
    while (++i < lines.size() && !lines[i].startsWith("    "))
        ;
    QByteArray out;
    QByteArray blanks;
    for (; i < lines.size() && (lines[i].isEmpty() || lines[i].startsWith("    ")); ++i) {
        if (lines[i].isEmpty()) {
            blanks += '\n';
            continue;
        }
        out += blanks + lines[i].mid(4) + '\n';
        blanks.clear();
    }
    return out;
}

QByteArray Bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

unsigned Mode(const QString& path)
{
    struct stat st {};
    return ::stat(path.toLocal8Bit().constData(), &st) == 0 ? st.st_mode & 0777 : 0;
}

} // namespace

// Only as "the next run" that the test below starts.
TEST(SettingsKeptNextRun, DISABLED_TheRouterLastUsedIsOfferedAndTheFileIsAsWritten)
{
    const QString expected = qEnvironmentVariable("MARBECK_TEST_NEXT_RUN");
    EXPECT_EQ(OfferedAddress(&Quick::tbIPQuick), expected);
    EXPECT_EQ(OfferedAddress(&PingForm::PingIPaddr), expected);
    EXPECT_EQ(OfferedAddress(&Upgrade::tbUpgIPQuick), expected);
    Module1::TftpActive = true;
    EXPECT_EQ(OfferedAddress(&frmWinsock::jpAddr), expected);
    Module1::TftpActive = false;
    EXPECT_EQ(Bytes(QString::fromStdString(Settings::FilePath())), ReadmeExample());
}

TEST(SettingsKept, TheReadmeExampleIsUntouchedAndTheNextRunOffersTheRouterLastUsed)
{
    testing_support::ScopedTempCwd cwd;
    testing_support::ScopedHome home;
    testing_support::SimProcess sim;
    const QByteArray example = ReadmeExample();
    ASSERT_TRUE(example.contains("[router]") && example.contains("; ")) << example.toStdString();
    home.writeSettings(example);
    ASSERT_EQ(::chmod(home.settingsPath().toLocal8Bit().constData(), 0600), 0);

    // "Leggi" in the TFTP window, against the simulator.
    const QString tftpRoot = cwd.path() + "/router";
    QDir().mkpath(tftpRoot);
    ASSERT_TRUE(sim.start(kRouter, {"--tftp-root", tftpRoot}));
    Module1::TftpActive = true;
    frmWinsock& t = TheForm<frmWinsock>();
    t.jpAddr->setText(kRouter);
    t.tbFileloc->setText(cwd.path() + "/config.txt");
    QTest::mouseClick(t.cmdGet, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return t.ws1stat->text() == " File ricevuto."; }, 20000))
        << t.ws1stat->text().toStdString();
    t.cmdExit->click();
    testing_support::RunEventsFor(20);
    Module1::TftpActive = false;
    EXPECT_EQ(Bytes(home.settingsPath()), example) << "after the TFTP read";
    EXPECT_EQ(Settings::RouterAddress(), kRouter.toStdString());

    // "Modifica", another address, "Salva" in the quick configuration.
    Quick& q = TheForm<Quick>();
    q.QuickChange->click();
    q.tbIPQuick->setText(kConfirmed);
    q.QuickChange->click();
    q.Unload();
    testing_support::RunEventsFor(5);
    EXPECT_EQ(Bytes(home.settingsPath()), example) << "after Salva";
    EXPECT_EQ(Mode(home.settingsPath()), 0600u);
    EXPECT_EQ(Mode(home.statePath()), 0600u);
    sim.stop();

    QString out;
    EXPECT_TRUE(testing_support::RunThisProgramAgain(home, "MARBECK_TEST_NEXT_RUN", kConfirmed,
                                                     "SettingsKeptNextRun.*", &out))
        << out.toStdString();
    EXPECT_EQ(Bytes(home.settingsPath()), example) << "after the next run";
    CloseEverythingAsAtTheEnd();
}
