// The shared file browser: Linux drive/directory/file lists, the path it
// composes, and the order in which "OK" serves its openers.
#include "analyzer/Form1.h"
#include "app/Module1.h"
#include "browser/FileBrowser.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

using testing_support::MsgBoxes;

namespace {

// Checks how the shared file browser joins paths, lists drives, directories and files in a
// temporary current directory, and hands the path chosen with "OK" to whichever window opened it.
// The Browser fixture fills that directory with a.txt, b.bin and sub/inner.txt and shows a fresh
// browser. Openers builds on it: it registers recorders for the three upgrade targets, so each
// delivery can be checked for target, path and name. Forms are unloaded and DropDeleted then
// flushes deferred deletions, which is what lets FormIfLoaded return null and TheForm build a new
// browser afterwards.
void DropDeleted() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

TEST(BrowserPaths, OneSeparatorBetweenDirectoryAndName)
{
    // Each tuple is directory, name and expected path; the root and trailing-slash cases check
    // that the separator is never doubled, e.g. "/tmp/" plus "config.txt" gives "/tmp/config.txt".
    const std::vector<std::tuple<QString, QString, QString>> cases = {
        {"/", "config.txt", "/config.txt"},
        {"/tmp", "config.txt", "/tmp/config.txt"},
        {"/tmp/", "config.txt", "/tmp/config.txt"},
        {"/media/usb", "boot.bin", "/media/usb/boot.bin"},
    };
    for (const auto& [dir, name, path] : cases)
        EXPECT_EQ(JoinDirAndName(dir, name), path) << dir.toStdString();
}

TEST(BrowserPaths, DriveListIsTheMountedVolumesRootFirst)
{
    // Only the root's position and uniqueness and the absolute form of each entry are required,
    // since the other mounts depend on the machine.
    const QStringList drives = DriveList();
    ASSERT_FALSE(drives.isEmpty());
    EXPECT_EQ(drives.first(), "/");
    EXPECT_EQ(drives.count("/"), 1);
    for (const QString& d : drives)
        EXPECT_TRUE(d.startsWith('/')) << d.toStdString();
}

class Browser : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Boxes and any browser left from earlier tests are dropped, so TheForm below builds a
        // browser that starts in this test's temporary directory.
        MsgBoxes().clear();
        UnloadForm<FileBrowser>();
        DropDeleted();
        QDir(cwd.path()).mkdir("sub");
        // The files are left empty; only their names matter to the listings.
        for (const char* name : {"b.bin", "a.txt", "sub/inner.txt"}) {
            QFile f(cwd.path() + "/" + name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        b = &TheForm<FileBrowser>();
        b->Show();
    }
    void TearDown() override
    {
        // Clearing the callbacks keeps lambdas that capture a finished fixture from being called
        // by a later test; the shared flags are reset for the same reason.
        for (BrowseTarget t : {BrowseTarget::Upg1, BrowseTarget::Upg2, BrowseTarget::Upg3})
            SetBrowseTarget(t, nullptr);
        UnloadForm<FileBrowser>();
        UnloadForm<Form1>();
        DropDeleted();
        Module1::BrowseForAnalyzer = Module1::BrowseForUpg1 = false;
        Module1::BrowseForUpg2 = Module1::BrowseForUpg3 = false;
    }
    // Keeps list order, so comparisons also check the sorting.
    QStringList Items(QListWidget* l)
    {
        QStringList out;
        for (int i = 0; i < l->count(); ++i)
            out << l->item(i)->text();
        return out;
    }
    // Clicks the centre of the item's rectangle after scrolling it into view, so selection goes
    // through the real mouse path; a failed ASSERT returns from this helper only.
    void ClickFile(const QString& name)
    {
        const auto found = b->FBFile1->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        b->FBFile1->scrollToItem(found[0]);
        QTest::mouseClick(b->FBFile1->viewport(), Qt::LeftButton, {},
                          b->FBFile1->visualItemRect(found[0]).center());
    }
    // Emitting itemActivated stands for a double click or Enter on a directory entry.
    void Activate(const QString& name)
    {
        const auto found = b->FBDir1->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        b->FBDir1->setCurrentItem(found[0]);
        emit b->FBDir1->itemActivated(found[0]);
    }

    testing_support::ScopedTempCwd cwd;
    FileBrowser* b = nullptr;
};

TEST_F(Browser, DesignAndStartInTheCurrentDirectory)
{
    EXPECT_EQ(b->windowTitle(), "File");
    EXPECT_EQ(b->tbFBFileloc->text(), "config.txt");
    EXPECT_EQ(b->btFileBrowser->text(), "OK");
    // Compared with the canonical path, because the temporary directory may be reached through a
    // symlink.
    EXPECT_EQ(b->FBDir1->Path(), QDir(cwd.path()).canonicalPath());
    EXPECT_EQ(Items(b->FBFile1), (QStringList{"a.txt", "b.bin"}));
    // Directories and files are listed apart, with ".." first, so "sub" appears only among the
    // directories.
    EXPECT_EQ(Items(b->FBDir1), (QStringList{"..", "sub"}));
    EXPECT_EQ(b->FBDrive1->itemText(0), "/");
}

TEST_F(Browser, DirectoriesAndFilesCompose)
{
    const QString dir = b->FBDir1->Path();
    ClickFile("a.txt");
    // A clicked file fills the box with the full path: the current directory, one "/", then the
    // name.
    EXPECT_EQ(b->tbFBFileloc->text(), dir + "/a.txt");

    Activate("sub");
    EXPECT_EQ(b->FBDir1->Path(), dir + "/sub");
    EXPECT_EQ(Items(b->FBFile1), QStringList{"inner.txt"});
    ClickFile("inner.txt");
    EXPECT_EQ(b->tbFBFileloc->text(), dir + "/sub/inner.txt");

    Activate("..");
    EXPECT_EQ(b->FBDir1->Path(), dir);

    // At the root: one "/" only.
    b->FBDrive1->setCurrentIndex(0);
    // Moving away and passing through index -1 makes index 0 a real change of selection, so the
    // drive handler runs again.
    b->FBDir1->SetPath(QDir(cwd.path()).canonicalPath()); // move away, then back to the root by the drive
    b->FBDrive1->setCurrentIndex(-1);
    b->FBDrive1->setCurrentIndex(0);
    EXPECT_EQ(b->FBDir1->Path(), "/");
    EXPECT_EQ(b->FBFile1->Path(), "/");
    // The root has no parent entry; the file is added by hand because the root's real contents are
    // unknown, and the result is "/zz-root-file.txt", not "//zz-root-file.txt".
    EXPECT_FALSE(Items(b->FBDir1).contains(".."));
    b->FBFile1->addItem("zz-root-file.txt");
    ClickFile("zz-root-file.txt");
    EXPECT_EQ(b->tbFBFileloc->text(), "/zz-root-file.txt");
}

// Who opened the browser, and what "OK" hands to whom.
class Openers : public Browser {
protected:
    // One record per delivery to an upgrade callback: target, full path and bare file name.
    struct Served {
        BrowseTarget target;
        QString path, name;
    };
    std::vector<Served> served;

    void SetUp() override
    {
        // Unloading the browser that Browser::SetUp showed lets Open check that the opener itself
        // brings one up.
        Browser::SetUp();
        UnloadForm<FileBrowser>();
        DropDeleted();
        // t is captured by value, so each callback records its own target.
        for (BrowseTarget t : {BrowseTarget::Upg1, BrowseTarget::Upg2, BrowseTarget::Upg3})
            SetBrowseTarget(t, [this, t](const QString& p, const QString& n) { served.push_back({t, p, n}); });
        analyzer = &TheForm<Form1>();
        analyzer->BrowsedFile->clear();
        // "old" marks an untouched name, so a test can tell which UpgFile, if any, a choice
        // rewrote.
        Module1::UpgFile1 = Module1::UpgFile2 = Module1::UpgFile3 = "old";
    }
    // The way each window opens it: the analyzer by its button, the upgrade
    // through the same call its three buttons make.
    void Open(BrowseTarget t)
    {
        if (t == BrowseTarget::Analyzer)
            analyzer->Command1->click();
        else
            OpenFileBrowser(t);
        // FormIfLoaded is used rather than TheForm, which would create a browser itself and hide
        // an opener that failed to.
        b = FormIfLoaded<FileBrowser>();
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(b->isVisible());
    }
    // Picks a.txt in the test's folder and presses "OK"; returns the path.
    QString ChooseA()
    {
        // Resetting the folder makes a.txt findable wherever the browser began; DropDeleted lets a
        // browser that closed on "OK" be destroyed before the next check.
        b->FBDir1->SetPath(cwd.path());
        ClickFile("a.txt");
        const QString path = b->tbFBFileloc->text();
        b->btFileBrowser->click();
        DropDeleted();
        return path;
    }
    std::vector<bool> Flags() const
    {
        // Order: analyzer, then the Upg1, Upg2 and Upg3 flags.
        return {Module1::BrowseForAnalyzer, Module1::BrowseForUpg1, Module1::BrowseForUpg2,
                Module1::BrowseForUpg3};
    }
    Form1* analyzer = nullptr;
};

TEST_F(Openers, OkServesTheOpenerOnly)
{
    struct Case {
        BrowseTarget target;
        std::vector<bool> flags; // analyzer, boot, op. code, config while open
        const char* upgFile;     // which UpgFile receives the name
    };
    const std::vector<Case> cases = {
        {BrowseTarget::Analyzer, {true, false, false, false}, nullptr},
        {BrowseTarget::Upg1, {false, true, false, false}, "UpgFile1"},
        {BrowseTarget::Upg2, {false, false, true, false}, "UpgFile3"},
        {BrowseTarget::Upg3, {false, false, false, true}, "UpgFile2"},
    };
    // For each opener only its own flag is set while open; after "OK" the path reaches either the
    // analyzer's box or exactly one callback, every flag is false again and the browser is gone.
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.target));
        served.clear();
        analyzer->BrowsedFile->clear();
        Module1::UpgFile1 = Module1::UpgFile2 = Module1::UpgFile3 = "old";
        Open(c.target);
        EXPECT_EQ(Flags(), c.flags) << "the shared flags mirror the one opener";

        const QString path = ChooseA();

        EXPECT_EQ(analyzer->BrowsedFile->text(), c.target == BrowseTarget::Analyzer ? path : QString());
        if (c.target == BrowseTarget::Analyzer) {
            EXPECT_TRUE(served.empty());
        } else {
            ASSERT_EQ(served.size(), 1u);
            EXPECT_EQ(served[0].target, c.target);
            EXPECT_EQ(served[0].path, path);
            EXPECT_EQ(served[0].name, "a.txt");
        }
        // For the analyzer up is empty, so all three names must still read "old".
        const std::string up = c.upgFile ? c.upgFile : "";
        EXPECT_EQ(Module1::UpgFile1, up == "UpgFile1" ? "a.txt" : "old");
        EXPECT_EQ(Module1::UpgFile3, up == "UpgFile3" ? "a.txt" : "old");
        EXPECT_EQ(Module1::UpgFile2, up == "UpgFile2" ? "a.txt" : "old");
        EXPECT_EQ(Flags(), (std::vector<bool>{false, false, false, false}));
        EXPECT_EQ(FormIfLoaded<FileBrowser>(), nullptr);
    }
}

// The ways a browser can end without "OK": the next opener is served, never
// the one whose browser was closed.
TEST_F(Openers, ABrowserClosedWithoutOkLeavesNothingForTheNextOpener)
{
    // The window frame's close event, the Annulla button and Escape in the file list are the three
    // endings tried.
    const std::vector<std::pair<const char*, std::function<void(FileBrowser*)>>> closers = {
        {"window frame", [](FileBrowser* w) { w->close(); }},
        {"Annulla", [](FileBrowser* w) { w->btFBAnnulla->click(); }},
        {"Escape", [](FileBrowser* w) { QTest::keyClick(w->FBFile1, Qt::Key_Escape); }},
    };
    for (const auto& [how, close] : closers) {
        SCOPED_TRACE(how);
        served.clear();
        analyzer->BrowsedFile->clear();
        Open(BrowseTarget::Analyzer);
        close(b);
        DropDeleted();
        EXPECT_EQ(FormIfLoaded<FileBrowser>(), nullptr);
        EXPECT_EQ(Flags(), (std::vector<bool>{false, false, false, false}));

        // The next opener must get the choice while the analyzer's box stays empty.
        Open(BrowseTarget::Upg1);
        const QString path = ChooseA();
        EXPECT_EQ(analyzer->BrowsedFile->text(), "") << "the analyzer's old request took the boot code";
        ASSERT_EQ(served.size(), 1u);
        EXPECT_EQ(served[0].target, BrowseTarget::Upg1);
        EXPECT_EQ(served[0].path, path);
        EXPECT_EQ(Module1::UpgFile1, "a.txt");
    }
}

TEST_F(Openers, AnotherWindowOpeningItInBetweenIsTheOneServed)
{
    // The analyzer opens it, then the upgrade asks for its boot code.
    Open(BrowseTarget::Analyzer);
    FileBrowser* first = b;
    // A second opener while the browser is still shown re-aims the same browser, and only the
    // newer flag stays set.
    Open(BrowseTarget::Upg1);
    EXPECT_EQ(b, first) << "one browser, re-aimed";
    EXPECT_EQ(Flags(), (std::vector<bool>{false, true, false, false}));
    ChooseA();
    EXPECT_EQ(analyzer->BrowsedFile->text(), "");
    ASSERT_EQ(served.size(), 1u);
    EXPECT_EQ(served[0].target, BrowseTarget::Upg1);

    // And the other way round: the upgrade first, then the analyzer.
    served.clear();
    Module1::UpgFile1 = "old";
    Open(BrowseTarget::Upg1);
    Open(BrowseTarget::Analyzer);
    const QString path = ChooseA();
    EXPECT_EQ(analyzer->BrowsedFile->text(), path);
    EXPECT_TRUE(served.empty());
    EXPECT_EQ(Module1::UpgFile1, "old");

    // A flag left set by someone else's code does not choose for the browser.
    Module1::BrowseForAnalyzer = true;
    analyzer->BrowsedFile->clear();
    Open(BrowseTarget::Upg2);
    ChooseA();
    EXPECT_EQ(analyzer->BrowsedFile->text(), "");
    ASSERT_EQ(served.size(), 1u);
    EXPECT_EQ(served[0].target, BrowseTarget::Upg2);
}

TEST_F(Openers, FirmwareFilesAreNotOfferedAConfigName)
{
    struct Case {
        BrowseTarget target;
        const char* offered;
    };
    // *c.offered is non-zero only for a non-empty offer, so "OK" is expected enabled just for Upg3
    // and the analyzer, which offer "config.txt".
    for (const Case& c : {Case{BrowseTarget::Upg1, ""}, Case{BrowseTarget::Upg2, ""},
                          Case{BrowseTarget::Upg3, "config.txt"}, Case{BrowseTarget::Analyzer, "config.txt"}}) {
        SCOPED_TRACE(int(c.target));
        Open(c.target);
        EXPECT_EQ(b->tbFBFileloc->text(), c.offered);
        EXPECT_EQ(b->FBFile1->FileName(), "") << "no file chosen in advance";
        EXPECT_EQ(b->btFileBrowser->isEnabled(), *c.offered != 0) << "OK waits for a path";
        b->btFBAnnulla->click();
        DropDeleted();
    }

    // Re-aimed from the analyzer to the boot code, the untouched offer goes;
    // a path the user typed stays.
    Open(BrowseTarget::Analyzer);
    // Re-aimed, the untouched "config.txt" offer is cleared, but a path typed in afterwards
    // survives re-aiming to Upg3.
    Open(BrowseTarget::Upg1);
    EXPECT_EQ(b->tbFBFileloc->text(), "");
    b->tbFBFileloc->setText("/srv/boot.bin");
    EXPECT_TRUE(b->btFileBrowser->isEnabled());
    Open(BrowseTarget::Upg3);
    EXPECT_EQ(b->tbFBFileloc->text(), "/srv/boot.bin");

    // "OK" with an empty box delivers nothing (it would clear the opener's box).
    b->tbFBFileloc->clear();
    // The handler is called directly, since clicking a disabled QPushButton does nothing; the
    // browser must stay loaded and deliver nothing.
    b->btFileBrowser_Click();
    EXPECT_TRUE(served.empty());
    EXPECT_NE(FormIfLoaded<FileBrowser>(), nullptr);
}

TEST_F(Openers, ShowsItsFolderAndStartsInTheOneLastUsed)
{
    Open(BrowseTarget::Analyzer);
    const QString top = QDir(cwd.path()).canonicalPath();
    // The folder label shows the canonical path and follows each change of directory.
    EXPECT_EQ(b->lbFBFolder->text(), top);
    Activate("sub");
    EXPECT_EQ(b->lbFBFolder->text(), top + "/sub");
    ClickFile("inner.txt");
    b->btFileBrowser->click();
    DropDeleted();

    // The next browser, whoever opens it, starts in "sub".
    Open(BrowseTarget::Upg2);
    EXPECT_EQ(b->FBDir1->Path(), top + "/sub");
    EXPECT_EQ(b->lbFBFolder->text(), top + "/sub");
    EXPECT_EQ(Items(b->FBFile1), QStringList{"inner.txt"});

    // Closed without a choice: the folder stays the last one chosen.
    Activate("..");
    b->btFBAnnulla->click();
    DropDeleted();
    Open(BrowseTarget::Analyzer);
    EXPECT_EQ(b->FBDir1->Path(), top + "/sub");

    // A folder that has gone: the current directory again.
    b->btFBAnnulla->click();
    DropDeleted();
    // Once the remembered folder is deleted, the browser falls back to the current directory.
    ASSERT_TRUE(QDir(top + "/sub").removeRecursively());
    Open(BrowseTarget::Analyzer);
    EXPECT_EQ(b->FBDir1->Path(), top);
}

TEST_F(Browser, LinksToDevicesAreFilesAndBrokenLinksAreLeftOut)
{
    // A pty stands for the serial adapter the link would name.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const QString slave = QString::fromLocal8Bit(::ptsname(master));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{master};
    const QString dir = cwd.path() + "/by-id";
    ASSERT_TRUE(QDir().mkpath(dir));
    ASSERT_TRUE(QFile::link(slave, dir + "/usb-Marbeck_Console-if00"));
    ASSERT_TRUE(QFile::link(cwd.path() + "/sub", dir + "/a-folder-link"));
    ASSERT_TRUE(QFile::link(cwd.path() + "/a.txt", dir + "/a-file-link"));
    ASSERT_TRUE(QFile::link(cwd.path() + "/gone", dir + "/broken-link"));
    b->FBDir1->SetPath(dir);
    // Links are classed by their target: a folder link joins the directories, file and device
    // links join the files, and the broken link appears in neither.
    EXPECT_EQ(Items(b->FBDir1), (QStringList{"..", "a-folder-link"}));
    EXPECT_EQ(Items(b->FBFile1), (QStringList{"a-file-link", "usb-Marbeck_Console-if00"}));
    ClickFile("usb-Marbeck_Console-if00");
    // The path keeps the link's own name rather than the pty's device path.
    EXPECT_EQ(b->tbFBFileloc->text(), QDir(dir).absolutePath() + "/usb-Marbeck_Console-if00");
}

TEST_F(Browser, ATypedPathCarriesNoFileName)
{
    // This fixture is Browser, not Openers, so the test keeps its own record of deliveries.
    std::vector<std::pair<QString, QString>> served;
    SetBrowseTarget(BrowseTarget::Upg1,
                    [&](const QString& p, const QString& n) { served.emplace_back(p, n); });
    // Clicked, then typed over: the name would not match the path.
    ClickFile("a.txt");
    b->tbFBFileloc->setText(cwd.path() + "/b.bin");
    Module1::UpgFile1 = "old";
    // ServeFor aims the already shown browser at Upg1 without reopening it.
    b->ServeFor(BrowseTarget::Upg1);
    b->btFileBrowser->click();
    ASSERT_EQ(served.size(), 1u);
    EXPECT_EQ(served[0].first, cwd.path() + "/b.bin");
    // Because the box no longer holds the clicked file, the name is empty and UpgFile1 becomes ""
    // instead of "a.txt".
    EXPECT_EQ(served[0].second, "");
    EXPECT_EQ(Module1::UpgFile1, "");

    // Only typed.
    DropDeleted();
    // DropDeleted first destroys the browser that closed on "OK", so OpenFileBrowser returns a new
    // one.
    b = &OpenFileBrowser(BrowseTarget::Upg1);
    b->tbFBFileloc->setText("/srv/boot.bin");
    b->btFileBrowser->click();
    ASSERT_EQ(served.size(), 2u);
    EXPECT_EQ(served[1].first, "/srv/boot.bin");
    EXPECT_EQ(served[1].second, "");
}

} // namespace
