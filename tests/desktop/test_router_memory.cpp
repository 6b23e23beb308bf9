// The router a technician last confirmed is offered by every window, in this
// run and the next: the tool remembers it in a state file of its own
// (~/.local/state/Marbeck/state.conf) and leaves the settings file, the
// technician's, as it was written. Every address here is a loopback address,
// and only the ping sends anything.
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
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <ostream>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using testing_support::OfferedAddress;
using testing_support::RunThisProgramAgain;
using testing_support::ScopedHome;

// Readable texts in test failures.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
void PrintTo(const QByteArray& b, std::ostream* os) { *os << '"' << b.toStdString() << '"'; }

namespace {

// The address box each window offers the router in, read from a freshly
// loaded window that is unloaded again at once.
struct AddressBox {
    const char* window;
    std::function<QString()> offered;
};

QString OfferedByConnectionDialog()
{
    frmTelnetVars::HostAddress.clear(); // the dialog's first opening in a run
    return OfferedAddress(&frmTCPIP::txtRemoteAddress);
}

const std::vector<AddressBox>& EveryAddressBox()
{
    static const std::vector<AddressBox> boxes = {
        {"Quick", [] { return OfferedAddress(&Quick::tbIPQuick); }},
        {"QuickFrad", [] { return OfferedAddress(&QuickFrad::tbIPQuick); }},
        {"PingForm", [] { return OfferedAddress(&PingForm::PingIPaddr); }},
        {"Upgrade", [] { return OfferedAddress(&Upgrade::tbUpgIPQuick); }},
        {"frmWinsock",
         [] {
             Module1::TftpActive = true;
             const QString text = OfferedAddress(&frmWinsock::jpAddr);
             Module1::TftpActive = false;
             return text;
         }},
        {"frmTCPIP", OfferedByConnectionDialog},
    };
    return boxes;
}

// The router the state file remembers ("" when it remembers none).
QString AddressInFile(const ScopedHome& home)
{
    QFile f(home.statePath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("address="))
            return QString::fromUtf8(line.mid(8)).trimmed();
    return {};
}

QByteArray Bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void ConfirmInQuick(const QString& address)
{
    Quick& q = TheForm<Quick>();
    q.QuickChange->click(); // "Modifica"
    q.tbIPQuick->setText(address);
    q.QuickChange->click(); // "Salva"
    q.Unload();
    testing_support::RunEventsFor(5);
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
    EXPECT_FALSE(QFile::exists(home.statePath())) << "opening windows writes nothing";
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
    const QByteArray settings = "[router]\naddress=127.0.0.9   ; the site's router\n";
    home.writeSettings(settings);
    Quick& q = TheForm<Quick>();
    q.QuickChange->click(); // "Modifica": unlocked, nothing remembered yet
    q.tbIPQuick->setText("127.0.0.7");
    EXPECT_EQ(AddressInFile(home), "");
    q.QuickChange->click(); // "Salva"
    EXPECT_EQ(q.QuickChange->text(), "Modifica");
    q.Unload();
    EXPECT_EQ(AddressInFile(home), "127.0.0.7");
    // The one remembered wins over the file's address, which stays as written.
    ExpectEveryWindowOffers("127.0.0.7");
    EXPECT_EQ(Bytes(home.settingsPath()), settings);
}

// The technician's address counts again once the technician changes it after
// the tool remembered a router; until then the remembered one is offered.
TEST(RouterMemory, AnAddressTheTechnicianChangesLaterCountsAgain)
{
    ScopedHome home;
    home.writeSettings("[router]\naddress=127.0.0.9\n");
    ConfirmInQuick("127.0.0.7");
    home.writeSettings("[router]\naddress=127.0.0.9   ; only a comment added\n");
    EXPECT_EQ(Settings::RouterAddress(), "127.0.0.7");
    home.writeSettings("[router]\naddress=127.0.0.10\n");
    ExpectEveryWindowOffers("127.0.0.10");
    // A router confirmed after that edit is the one offered again.
    ConfirmInQuick("127.0.0.11");
    ExpectEveryWindowOffers("127.0.0.11");
    // Without an address in the file the remembered router is offered.
    home.writeSettings("[router]\nloginPassword=VELMAR\n");
    EXPECT_EQ(Settings::RouterAddress(), "127.0.0.11");
    // Deleting the state file forgets the router.
    ASSERT_TRUE(QFile::remove(home.statePath()));
    EXPECT_EQ(Settings::RouterAddress(), "192.168.1.1");
    home.writeSettings("[router]\naddress=127.0.0.10\n");
    EXPECT_EQ(Settings::RouterAddress(), "127.0.0.10");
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
    EXPECT_EQ(OfferedAddress(&Quick::tbIPQuick), "127.0.0.6");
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
    EXPECT_EQ(OfferedAddress(&PingForm::PingIPaddr), "127.0.0.5");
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
    EXPECT_EQ(AddressInFile(home), "");
    Settings::SetRouterAddress("   ");
    EXPECT_EQ(AddressInFile(home), "");
    EXPECT_EQ(Settings::RouterAddress(), "127.0.0.9");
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

    QString out;
    EXPECT_TRUE(RunThisProgramAgain(home, "MARBECK_TEST_NEXT_RUN", "127.0.0.8", "RouterMemoryNextRun.*", &out))
        << out.toStdString();
}

TEST(RouterMemory, XdgStateHomeIsWhereTheRouterIsRemembered)
{
    ScopedHome home;
    const QString elsewhere = home.home() + "/elsewhere";
    home.setStateHome(elsewhere);
    ConfirmInQuick("127.0.0.15");
    EXPECT_TRUE(QFile::exists(elsewhere + "/Marbeck/state.conf"));
    EXPECT_FALSE(QFile::exists(home.home() + "/.local/state/Marbeck/state.conf"));
    EXPECT_EQ(AddressInFile(home), "127.0.0.15");
    ExpectEveryWindowOffers("127.0.0.15");
    // A relative XDG_STATE_HOME is not a place: the default counts.
    home.setStateHome("relative/state");
    EXPECT_EQ(QString::fromStdString(Settings::StateFilePath()), home.home() + "/.local/state/Marbeck/state.conf");
}

TEST(RouterMemory, TheStateFileIsPrivateAndReplacedWhole)
{
    ScopedHome home;
    ConfirmInQuick("127.0.0.16");
    const QString folder = QFileInfo(home.statePath()).absolutePath();
    struct stat st {};
    ASSERT_EQ(::stat(home.statePath().toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(folder.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A file someone opened up is private again after the next write, and
    // no temporary file is left beside it.
    ASSERT_EQ(::chmod(home.statePath().toLocal8Bit().constData(), 0644), 0);
    const ino_t before = [&] { struct stat s {}; ::stat(home.statePath().toLocal8Bit().constData(), &s); return s.st_ino; }();
    ConfirmInQuick("127.0.0.17");
    ASSERT_EQ(::stat(home.statePath().toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(st.st_ino, before) << "a new file took the old one's place";
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"state.conf"});
    EXPECT_EQ(AddressInFile(home), "127.0.0.17");
}

namespace {

// A folder no one may write in, root included (the file system's immutable
// flag, where it has one), until the object goes.
class UnwritableFolder {
public:
    explicit UnwritableFolder(const QString& path) : path_(path.toLocal8Bit())
    {
        ::chmod(path_.constData(), 0555);
        fd_ = ::open(path_.constData(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (fd_ >= 0 && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            immutable_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
        }
    }
    ~UnwritableFolder()
    {
        if (immutable_) {
            int flags = 0;
            ::ioctl(fd_, FS_IOC_GETFLAGS, &flags);
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(fd_, FS_IOC_SETFLAGS, &flags);
        }
        if (fd_ >= 0)
            ::close(fd_);
        ::chmod(path_.constData(), 0700);
    }
    // True when a file can no longer be made in it.
    bool holds() const
    {
        const QByteArray probe = path_ + "/probe";
        const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0)
            return true;
        ::close(fd);
        ::unlink(probe.constData());
        return false;
    }
private:
    QByteArray path_;
    int fd_ = -1;
    bool immutable_ = false;
};

// What the program writes on stderr while this object lives.
class CapturedStderr {
public:
    CapturedStderr()
    {
        std::fflush(stderr);
        saved_ = ::dup(2);
        file_ = std::tmpfile();
        ::dup2(::fileno(file_), 2);
    }
    ~CapturedStderr() { release(); }
    QByteArray release()
    {
        if (saved_ >= 0) {
            std::fflush(stderr);
            ::dup2(saved_, 2);
            ::close(saved_);
            saved_ = -1;
            std::rewind(file_);
            char buf[4096];
            std::size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0)
                text_.append(buf, qsizetype(n));
            std::fclose(file_);
        }
        return text_;
    }
private:
    int saved_ = -1;
    std::FILE* file_ = nullptr;
    QByteArray text_;
};

} // namespace

// The state folder cannot take the file: the settings file is left as it
// was, the confirmed router still counts for this run, and stderr says once
// that it was not kept.
TEST(RouterMemory, AnUnwritableStateFolderLosesNeitherTheSettingsNorTheRouter)
{
    const QByteArray settings = "[router]\n"
                                "address=127.0.0.9      ; the site's router\n"
                                "loginPassword=VELMAR   ; the routers' login password\n";
    struct Case {
        const char* what;
        // Readies the home; returns the remembered address that must survive.
        std::function<QString(ScopedHome&, std::unique_ptr<UnwritableFolder>&)> ready;
    };
    const std::vector<Case> cases = {
        {"XDG_STATE_HOME names a file, not a folder",
         [](ScopedHome& home, std::unique_ptr<UnwritableFolder>&) {
             QFile f(home.home() + "/not-a-folder");
             EXPECT_TRUE(f.open(QIODevice::WriteOnly));
             home.setStateHome(f.fileName());
             return QString();
         }},
        {"a folder nobody may write in",
         [](ScopedHome& home, std::unique_ptr<UnwritableFolder>& lock) {
             ConfirmInQuick("127.0.0.12");
             lock = std::make_unique<UnwritableFolder>(QFileInfo(home.statePath()).absolutePath());
             return QString("127.0.0.12");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedHome home;
        home.writeSettings(settings);
        ASSERT_EQ(::chmod(home.settingsPath().toLocal8Bit().constData(), 0600), 0);
        std::unique_ptr<UnwritableFolder> lock;
        const QString kept = c.ready(home, lock);
        if (lock && !lock->holds())
            GTEST_SKIP() << "this file system lets the test's user write in any folder"; // the last case
        const QByteArray stateBefore = Bytes(home.statePath());

        CapturedStderr err;
        ConfirmInQuick("127.0.0.13");
        ConfirmInQuick("127.0.0.14");
        const QByteArray said = err.release();

        EXPECT_EQ(Bytes(home.settingsPath()), settings);
        struct stat st {};
        ASSERT_EQ(::stat(home.settingsPath().toLocal8Bit().constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(Bytes(home.statePath()), stateBefore);
        EXPECT_EQ(AddressInFile(home), kept);
        ExpectEveryWindowOffers("127.0.0.14");
        EXPECT_EQ(said.count(home.statePath().toLocal8Bit()), 1) << said.toStdString();
        EXPECT_TRUE(said.contains("127.0.0.13")) << said.toStdString();
    }
}
