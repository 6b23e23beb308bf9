// The shared file browser: Linux drive/directory/file lists, the path it
// composes, and the order in which "OK" serves its openers.
#include "AnalyzerTestSupport.h"
#include "analyzer/FileBrowser.h"
#include "analyzer/Form1.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using testing_support::MsgBoxes;

namespace {

// Runs the pending deleteLater deletions now, so a form that was unloaded is really destroyed
// before the next FormIfLoaded or TheForm call.
void DropDeleted() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// The "/" and "/tmp/" cases check that a directory already ending in "/" gets no second separator.
TEST(BrowserPaths, OneSeparatorBetweenDirectoryAndName)
{
    const std::vector<std::tuple<QString, QString, QString>> cases = {
        {"/", "config.txt", "/config.txt"},
        {"/tmp", "config.txt", "/tmp/config.txt"},
        {"/tmp/", "config.txt", "/tmp/config.txt"},
        {"/media/usb", "boot.bin", "/media/usb/boot.bin"},
    };
    for (const auto& [dir, name, path] : cases)
        EXPECT_EQ(JoinDirAndName(dir, name), path) << dir.toStdString();
}

// Runs against the real machine's mounts, so it checks only what holds anywhere: the root comes
// first, appears once, and every entry is an absolute path.
TEST(BrowserPaths, DriveListIsTheMountedVolumesRootFirst)
{
    const QStringList drives = DriveList();
    ASSERT_FALSE(drives.isEmpty());
    EXPECT_EQ(drives.first(), "/");
    EXPECT_EQ(drives.count("/"), 1);
    for (const QString& d : drives)
        EXPECT_TRUE(d.startsWith('/')) << d.toStdString();
}

// Each test runs in its own temporary working directory holding a.txt, b.bin and sub/inner.txt.
// The browser is unloaded and deleted first, so it opens afresh in that directory.
class Browser : public ::testing::Test {
protected:
    void SetUp() override
    {
        MsgBoxes().clear();
        UnloadForm<FileBrowser>();
        DropDeleted();
        QDir(cwd.path()).mkdir("sub");
        // Opening a QFile write-only creates it empty. b.bin is made before a.txt, so the sorted
        // listing checked later is not simply the order of creation.
        for (const char* name : {"b.bin", "a.txt", "sub/inner.txt"}) {
            QFile f(cwd.path() + "/" + name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        b = &TheForm<FileBrowser>();
        b->Show();
    }
    // The browse targets are cleared because a test's callbacks capture its locals. The flags are
    // cleared so no later test finds an opener still waiting.
    void TearDown() override
    {
        for (BrowseTarget t : {BrowseTarget::Upg1, BrowseTarget::Upg2, BrowseTarget::Upg3})
            SetBrowseTarget(t, nullptr);
        UnloadForm<FileBrowser>();
        UnloadForm<Form1>();
        DropDeleted();
        Module1::BrowseForAnalyzer = Module1::BrowseForUpg1 = false;
        Module1::BrowseForUpg2 = Module1::BrowseForUpg3 = false;
    }
    QStringList Items(QListWidget* l)
    {
        QStringList out;
        for (int i = 0; i < l->count(); ++i)
            out << l->item(i)->text();
        return out;
    }
    // Clicks through the list's viewport at the item's centre, after scrolling it into view, so
    // the browser sees a real mouse click rather than a programmatic selection.
    void ClickFile(const QString& name)
    {
        const auto found = b->FBFile1->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        b->FBFile1->scrollToItem(found[0]);
        QTest::mouseClick(b->FBFile1->viewport(), Qt::LeftButton, {},
                          b->FBFile1->visualItemRect(found[0]).center());
    }
    // Emits itemActivated the way a double-click or Enter would, which is what makes the directory
    // list change directory.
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
    EXPECT_EQ(b->FBDir1->Path(), QDir(cwd.path()).canonicalPath());
    // Files are listed sorted and without the subdirectory. Directories list ".." before "sub".
    EXPECT_EQ(Items(b->FBFile1), (QStringList{"a.txt", "b.bin"}));
    EXPECT_EQ(Items(b->FBDir1), (QStringList{"..", "sub"}));
    EXPECT_EQ(b->FBDrive1->itemText(0), "/");
}

TEST_F(Browser, DirectoriesAndFilesCompose)
{
    const QString dir = b->FBDir1->Path();
    ClickFile("a.txt");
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
    // Setting index -1 and then 0 is needed because setting the index that is already current
    // emits no change, so the drive handler would not run and the directory would not move back to
    // the root.
    b->FBDir1->SetPath(QDir(cwd.path()).canonicalPath()); // move away, then back to the root by the drive
    b->FBDrive1->setCurrentIndex(-1);
    b->FBDrive1->setCurrentIndex(0);
    EXPECT_EQ(b->FBDir1->Path(), "/");
    EXPECT_EQ(b->FBFile1->Path(), "/");
    // The root has no parent, so no ".." entry is offered.
    EXPECT_FALSE(Items(b->FBDir1).contains(".."));
    // Adds a root entry by hand, because the real contents of "/" are not known to the test.
    b->FBFile1->addItem("zz-root-file.txt");
    ClickFile("zz-root-file.txt");
    EXPECT_EQ(b->tbFBFileloc->text(), "/zz-root-file.txt");
}

// Each case sets a combination of the four flags and expects only the first set one, in the order
// analyzer, Upg1, Upg2, Upg3, to be served. Afterwards every flag is cleared and the browser is
// unloaded.
TEST_F(Browser, OkServesTheFirstFlagSetInOrder)
{
    struct Served {
        BrowseTarget target;
        QString path, name;
    };
    std::vector<Served> served;
    for (BrowseTarget t : {BrowseTarget::Upg1, BrowseTarget::Upg2, BrowseTarget::Upg3})
        SetBrowseTarget(t, [&served, t](const QString& p, const QString& n) { served.push_back({t, p, n}); });

    struct Case {
        bool analyzer, upg1, upg2, upg3;
        int target; // -1 none, 0 analyzer, 1..3 upgrade targets
    };
    const std::vector<Case> cases = {
        {true, true, true, true, 0}, {false, true, true, true, 1}, {false, false, true, true, 2},
        {false, false, false, true, 3}, {false, false, false, false, -1},
    };
    for (const Case& c : cases) {
        served.clear();
        // "old" marks the names that OK must leave untouched, so a write to the wrong UpgFile
        // shows up.
        Module1::UpgFile1 = Module1::UpgFile2 = Module1::UpgFile3 = "old";
        // OK unloads the browser, so every case after the first has to load a new one.
        if (!FormIfLoaded<FileBrowser>())
            b = &TheForm<FileBrowser>();
        b->FBDir1->SetPath(cwd.path());
        ClickFile("a.txt");
        const QString path = b->tbFBFileloc->text();
        // Loading the analyzer resets the flags: it comes first.
        TheForm<Form1>().BrowsedFile->clear();
        Module1::BrowseForAnalyzer = c.analyzer;
        Module1::BrowseForUpg1 = c.upg1;
        Module1::BrowseForUpg2 = c.upg2;
        Module1::BrowseForUpg3 = c.upg3;

        b->btFileBrowser->click();

        EXPECT_EQ(TheForm<Form1>().BrowsedFile->text(), c.target == 0 ? path : QString()) << c.target;
        if (c.target >= 1) {
            ASSERT_EQ(served.size(), 1u) << c.target;
            // The targets are declared Upg1, Upg2, Upg3, so the enum value plus 1 gives the case's
            // 1..3.
            EXPECT_EQ(int(served[0].target) + 1, c.target);
            EXPECT_EQ(served[0].path, path);
            EXPECT_EQ(served[0].name, "a.txt");
        } else {
            EXPECT_TRUE(served.empty()) << c.target;
        }
        // Boot code -> UpgFile1, op. code -> UpgFile3, config.txt -> UpgFile2.
        EXPECT_EQ(Module1::UpgFile1, c.target == 1 ? "a.txt" : "old");
        EXPECT_EQ(Module1::UpgFile3, c.target == 2 ? "a.txt" : "old");
        EXPECT_EQ(Module1::UpgFile2, c.target == 3 ? "a.txt" : "old");
        EXPECT_FALSE(Module1::BrowseForAnalyzer || Module1::BrowseForUpg1 || Module1::BrowseForUpg2 ||
                     Module1::BrowseForUpg3);
        // DropDeleted follows so the next case's FormIfLoaded sees no browser still waiting to be
        // deleted.
        EXPECT_EQ(FormIfLoaded<FileBrowser>(), nullptr);
        DropDeleted();
    }
}

// When the path box was typed over after a click, the opener gets the path with an empty name, and
// UpgFile1 is set to "" rather than the clicked name.
TEST_F(Browser, ATypedPathCarriesNoFileName)
{
    std::vector<std::pair<QString, QString>> served;
    SetBrowseTarget(BrowseTarget::Upg1,
                    [&](const QString& p, const QString& n) { served.emplace_back(p, n); });
    // Clicked, then typed over: the name would not match the path.
    ClickFile("a.txt");
    b->tbFBFileloc->setText(cwd.path() + "/b.bin");
    Module1::UpgFile1 = "old";
    Module1::BrowseForUpg1 = true;
    b->btFileBrowser->click();
    ASSERT_EQ(served.size(), 1u);
    EXPECT_EQ(served[0].first, cwd.path() + "/b.bin");
    EXPECT_EQ(served[0].second, "");
    EXPECT_EQ(Module1::UpgFile1, "");

    // Only typed.
    DropDeleted();
    b = &TheForm<FileBrowser>();
    b->tbFBFileloc->setText("/srv/boot.bin");
    Module1::BrowseForUpg1 = true;
    b->btFileBrowser->click();
    ASSERT_EQ(served.size(), 2u);
    EXPECT_EQ(served[1].first, "/srv/boot.bin");
    EXPECT_EQ(served[1].second, "");
}

} // namespace
