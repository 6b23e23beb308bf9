/*
 * A file-picker dialog made of a drive combo, a directory list and a file list that feed one
 * another. Choosing a drive sets the directory list's path. Each path change emits Change, which
 * refills the file list. Clicking a file puts its full path in the location box. On OK the
 * location goes to the target named by the first Module1 BrowseFor* flag that is set: either the
 * analyzer window's box or an upgrade slot with its registered BrowseDeliver callback. After that,
 * every flag is cleared and the dialog is unloaded.
 */
#include "analyzer/FileBrowser.h"

#include "analyzer/Form1.h"
#include "app/Module1.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStorageInfo>
#include <QVBoxLayout>
#include <algorithm>

namespace {
// There is one callback slot per BrowseTarget, held in a function-local static so it exists before
// the first SetBrowseTarget call. The slot is chosen by the enum's value, which must lie in 0..2.
BrowseDeliver& Deliver(BrowseTarget t)
{
    static BrowseDeliver targets[3];
    return targets[static_cast<int>(t)];
}

// Module1's strings are bytes; file names go there as the system spells them.
std::string Bytes(const QString& s)
{
    // Converted with the local 8-bit encoding, so the bytes match what the system uses for file
    // names.
    const QByteArray b = s.toLocal8Bit();
    return std::string(b.constData(), std::size_t(b.size()));
}
} // namespace

QString JoinDirAndName(const QString& dir, const QString& name)
{
    // A directory already ending in a slash, such as the root, gets no second slash.
    if (dir.endsWith('/'))
        return dir + name;
    return dir + '/' + name;
}

QStringList DriveList()
{
    QStringList out;
    // The root is left out here and put first afterwards, so it appears once, at index 0, ahead of
    // the sorted volumes.
    for (const QStorageInfo& v : QStorageInfo::mountedVolumes())
        if (v.isValid() && v.isReady() && v.rootPath() != "/")
            out << v.rootPath();
    out.sort();
    out.removeDuplicates();
    out.prepend("/");
    return out;
}

void SetBrowseTarget(BrowseTarget target, BrowseDeliver deliver) { Deliver(target) = std::move(deliver); }

// ---- directory and file lists -------------------------------------------

FBDirListBox::FBDirListBox(QWidget* parent) : QListWidget(parent)
{
    // ".." moves to the parent of path_; any other entry is a subdirectory joined onto path_.
    // Either way SetPath emits Change.
    connect(this, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        if (!item)
            return;
        const QString name = item->text();
        SetPath(name == ".." ? QFileInfo(path_).dir().absolutePath() : JoinDirAndName(path_, name));
    });
}

void FBDirListBox::SetPath(const QString& dir)
{
    // The path is made absolute and cleaned, so the root test and the parent step of ".." behave
    // predictably; the list is rebuilt from scratch.
    path_ = QDir::cleanPath(QDir(dir).absolutePath());
    clear();
    if (!QDir(path_).isRoot())
        addItem("..");
    const QStringList subdirs =
        QDir(path_).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    addItems(subdirs);
    // Change is emitted after the list is refilled; the dialog connects it to refilling the file
    // list.
    emit Change();
}

FBFileListBox::FBFileListBox(QWidget* parent) : QListWidget(parent) {}

void FBFileListBox::SetPath(const QString& dir)
{
    // Unlike the directory list, the path is stored as given.
    path_ = dir;
    clear();
    addItems(QDir(dir).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase));
}

QString FBFileListBox::FileName() const
{
    const QListWidgetItem* item = currentItem();
    // Returns empty when no item is current or the current item is not selected, so callers can
    // test for a real choice.
    return item && item->isSelected() ? item->text() : QString();
}

// ---- the window -------------------------------------------------------------

FileBrowser::FileBrowser()
{
    setObjectName("FileBrowser");
    setWindowTitle("File");
    auto* top = new QVBoxLayout(this);
    FileBrowserFrame = new QGroupBox("File ", this);
    FileBrowserFrame->setObjectName("FileBrowserFrame");
    auto* g = new QGridLayout(FileBrowserFrame);
    FBDrive1 = new QComboBox(FileBrowserFrame);
    FBDrive1->setObjectName("FBDrive1");
    FBDir1 = new FBDirListBox(FileBrowserFrame);
    FBDir1->setObjectName("FBDir1");
    FBFile1 = new FBFileListBox(FileBrowserFrame);
    FBFile1->setObjectName("FBFile1");
    tbFBFileloc = new QLineEdit("config.txt", FileBrowserFrame);
    tbFBFileloc->setObjectName("tbFBFileloc");
    btFileBrowser = new QPushButton("OK", FileBrowserFrame);
    btFileBrowser->setObjectName("btFileBrowser");
    g->addWidget(FBDrive1, 0, 0);
    g->addWidget(FBDir1, 1, 0);
    g->addWidget(FBFile1, 0, 1, 2, 1);
    g->addWidget(tbFBFileloc, 2, 0, 1, 2);
    g->addWidget(btFileBrowser, 3, 1, Qt::AlignRight);
    top->addWidget(FileBrowserFrame);

    // Start where the program stands: its directory, on its volume.
    const QString cwd = QDir::currentPath();
    FBDrive1->addItems(DriveList());
    // Selects the volume that holds the current directory; if its root is not listed, index 0, the
    // root, is used.
    const int at = FBDrive1->findText(QStorageInfo(cwd).rootPath());
    FBDrive1->setCurrentIndex(at < 0 ? 0 : at);
    FBDir1->SetPath(cwd);
    FBFile1->SetPath(FBDir1->Path());

    // The signals are connected after the initial fill, so choosing the start drive does not reset
    // the directory list to that drive's root.
    connect(FBDrive1, &QComboBox::currentIndexChanged, this, &FileBrowser::FBDrive1_Change);
    connect(FBDir1, &FBDirListBox::Change, this, &FileBrowser::FBDir1_Change);
    connect(FBFile1, &QListWidget::itemClicked, this, &FileBrowser::FBFile1_Click);
    connect(btFileBrowser, &QPushButton::clicked, this, &FileBrowser::btFileBrowser_Click);
}

void FileBrowser::Form_Load()
{
    adjustSize();
    // Centred horizontally; top edge at 660 twips (44 pixels at 15 twips a pixel).
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect avail = s->availableGeometry();
        move(avail.x() + (avail.width() - frameGeometry().width()) / 2, avail.y() + 44);
    }
}

void FileBrowser::FBDrive1_Change()
{
    // The drive's root: on Linux the volume's mount point.
    FBDir1->SetPath(FBDrive1->currentText());
}

void FileBrowser::FBDir1_Change() { FBFile1->SetPath(FBDir1->Path()); }

void FileBrowser::FBFile1_Click()
{
    const QString name = FBFile1->FileName();
    if (name.isEmpty())
        return;
    // The clicked path is remembered so that OK can tell a clicked file from a typed or edited
    // path.
    clickedPath_ = JoinDirAndName(FBFile1->Path(), name);
    tbFBFileloc->setText(clickedPath_);
}

void FileBrowser::btFileBrowser_Click()
{
    using namespace Module1;
    const QString path = tbFBFileloc->text();
    // A typed path has no clicked name: the name must be the path's own.
    const QString name = !clickedPath_.isEmpty() && path == clickedPath_ ? FBFile1->FileName() : QString();

    // The name goes into the upgrade slot's Module1 string, then the registered callback, if any,
    // receives both path and name.
    auto serve = [&](BrowseTarget t, Str& upgFile) {
        upgFile = Bytes(name);
        if (const BrowseDeliver& d = Deliver(t))
            d(path, name);
    };
    // The flags are tested in this order, so the first one set decides the target.
    if (BrowseForAnalyzer)
        TheForm<Form1>().BrowsedFile->setText(path);
    else if (BrowseForUpg1)
        serve(BrowseTarget::Upg1, UpgFile1);
    else if (BrowseForUpg2)
        serve(BrowseTarget::Upg2, UpgFile3);
    else if (BrowseForUpg3)
        serve(BrowseTarget::Upg3, UpgFile2);

    // All flags are cleared so the next opening of the dialog starts with no target.
    BrowseForAnalyzer = BrowseForUpg1 = BrowseForUpg2 = BrowseForUpg3 = false;
    Unload();
}
