#include "browser/FileBrowser.h"

#include "app/Module1.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStorageInfo>
#include <QVBoxLayout>
#include <algorithm>

namespace {
BrowseDeliver& Deliver(BrowseTarget t)
{
    static BrowseDeliver targets[4];
    return targets[static_cast<int>(t)];
}

// The folder of the file last chosen in this run.
QString& LastFolder()
{
    static QString folder;
    return folder;
}

// The shared flags mirror the browser's target: one set, or none.
void MirrorFlags(std::optional<BrowseTarget> t)
{
    using namespace Module1;
    BrowseForAnalyzer = t == BrowseTarget::Analyzer;
    BrowseForUpg1 = t == BrowseTarget::Upg1;
    BrowseForUpg2 = t == BrowseTarget::Upg2;
    BrowseForUpg3 = t == BrowseTarget::Upg3;
}

// A configuration file has a usual name worth offering; firmware files do not.
QString OfferedPath(BrowseTarget t)
{
    return t == BrowseTarget::Analyzer || t == BrowseTarget::Upg3 ? QStringLiteral("config.txt") : QString();
}

// Entries of a folder as the lists show them: hidden ones left out, "." and
// ".." too, sorted without regard to case. A link counts as what it points to.
QFileInfoList Entries(const QString& dir)
{
    return QDir(dir).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot,
                                   QDir::Name | QDir::IgnoreCase);
}

// Module1's strings are bytes; file names go there as the system spells them.
std::string Bytes(const QString& s)
{
    const QByteArray b = s.toLocal8Bit();
    return std::string(b.constData(), std::size_t(b.size()));
}
} // namespace

QString JoinDirAndName(const QString& dir, const QString& name)
{
    if (dir.endsWith('/'))
        return dir + name;
    return dir + '/' + name;
}

QStringList DriveList()
{
    QStringList out;
    for (const QStorageInfo& v : QStorageInfo::mountedVolumes())
        if (v.isValid() && v.isReady() && v.rootPath() != "/")
            out << v.rootPath();
    out.sort();
    out.removeDuplicates();
    out.prepend("/");
    return out;
}

void SetBrowseTarget(BrowseTarget target, BrowseDeliver deliver) { Deliver(target) = std::move(deliver); }

FileBrowser& OpenFileBrowser(BrowseTarget target)
{
    FileBrowser& b = TheForm<FileBrowser>();
    b.ServeFor(target);
    b.Show();
    return b;
}

QString BrowserStartFolder()
{
    const QString& last = LastFolder();
    return !last.isEmpty() && QFileInfo(last).isDir() ? last : QDir::currentPath();
}

// ---- directory and file lists -------------------------------------------

FBDirListBox::FBDirListBox(QWidget* parent) : QListWidget(parent)
{
    connect(this, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        if (!item)
            return;
        const QString name = item->text();
        SetPath(name == ".." ? QFileInfo(path_).dir().absolutePath() : JoinDirAndName(path_, name));
    });
}

void FBDirListBox::SetPath(const QString& dir)
{
    path_ = QDir::cleanPath(QDir(dir).absolutePath());
    clear();
    if (!QDir(path_).isRoot())
        addItem("..");
    for (const QFileInfo& e : Entries(path_))
        if (e.isDir())
            addItem(e.fileName());
    emit Change();
}

FBFileListBox::FBFileListBox(QWidget* parent) : QListWidget(parent) {}

void FBFileListBox::SetPath(const QString& dir)
{
    path_ = dir;
    clear();
    // A link to a device (/dev/serial/by-id/...) is neither a file nor a
    // folder to Qt's filters; it is something to choose, so it is listed here.
    for (const QFileInfo& e : Entries(dir))
        if (!e.isDir() && e.exists())
            addItem(e.fileName());
}

QString FBFileListBox::FileName() const
{
    const QListWidgetItem* item = currentItem();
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
    lbFBFolder = new QLabel(FileBrowserFrame);
    lbFBFolder->setObjectName("lbFBFolder");
    lbFBFolder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    offeredPath_ = QStringLiteral("config.txt");
    tbFBFileloc = new QLineEdit(offeredPath_, FileBrowserFrame);
    tbFBFileloc->setObjectName("tbFBFileloc");
    btFileBrowser = new QPushButton("OK", FileBrowserFrame);
    btFileBrowser->setObjectName("btFileBrowser");
    btFBAnnulla = new QPushButton("Annulla", FileBrowserFrame);
    btFBAnnulla->setObjectName("btFBAnnulla");
    g->addWidget(lbFBFolder, 0, 0, 1, 2);
    g->addWidget(FBDrive1, 1, 0);
    g->addWidget(FBDir1, 2, 0);
    g->addWidget(FBFile1, 1, 1, 2, 1);
    g->addWidget(tbFBFileloc, 3, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btFileBrowser);
    buttons->addWidget(btFBAnnulla);
    g->addLayout(buttons, 4, 0, 1, 2);
    top->addWidget(FileBrowserFrame);

    connect(FBDir1, &FBDirListBox::Change, this, &FileBrowser::FBDir1_Change);
    // Start in the folder last used, on its volume.
    const QString start = BrowserStartFolder();
    FBDrive1->addItems(DriveList());
    const int at = FBDrive1->findText(QStorageInfo(start).rootPath());
    FBDrive1->setCurrentIndex(at < 0 ? 0 : at);
    FBDir1->SetPath(start);

    connect(FBDrive1, &QComboBox::currentIndexChanged, this, &FileBrowser::FBDrive1_Change);
    connect(FBFile1, &QListWidget::itemClicked, this, &FileBrowser::FBFile1_Click);
    connect(btFileBrowser, &QPushButton::clicked, this, &FileBrowser::btFileBrowser_Click);
    // "OK" needs a path: an empty one would clear the opener's box.
    connect(tbFBFileloc, &QLineEdit::textChanged, this,
            [this](const QString& t) { btFileBrowser->setEnabled(!t.trimmed().isEmpty()); });
    connect(btFBAnnulla, &QPushButton::clicked, this, [this] { Unload(); });
}

void FileBrowser::keyPressEvent(QKeyEvent* e)
{
    // Escape does what "Annulla" does, wherever the focus is.
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        Unload();
        return;
    }
    Form::keyPressEvent(e);
}

void FileBrowser::ServeFor(BrowseTarget target)
{
    target_ = target;
    MirrorFlags(target_);
    // The box offers the usual name of what is asked for, unless the user
    // has put a path there already.
    if (tbFBFileloc->text() == offeredPath_) {
        offeredPath_ = OfferedPath(target);
        tbFBFileloc->setText(offeredPath_);
    }
    btFileBrowser->setEnabled(!tbFBFileloc->text().trimmed().isEmpty());
}

void FileBrowser::Form_Unload()
{
    // Closed without "OK" (or after it): nobody is waiting any more.
    target_.reset();
    MirrorFlags(target_);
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

void FileBrowser::FBDir1_Change()
{
    FBFile1->SetPath(FBDir1->Path());
    const QString shown = QDir::toNativeSeparators(FBDir1->Path());
    lbFBFolder->setText(shown);
    lbFBFolder->setToolTip(shown);
}

void FileBrowser::FBFile1_Click()
{
    const QString name = FBFile1->FileName();
    if (name.isEmpty())
        return;
    clickedPath_ = JoinDirAndName(FBFile1->Path(), name);
    tbFBFileloc->setText(clickedPath_);
}

void FileBrowser::btFileBrowser_Click()
{
    using namespace Module1;
    const QString path = tbFBFileloc->text();
    if (path.trimmed().isEmpty())
        return;
    // A typed path has no clicked name: the name must be the path's own.
    const QString name = !clickedPath_.isEmpty() && path == clickedPath_ ? FBFile1->FileName() : QString();

    auto serve = [&](BrowseTarget t, Str& upgFile) {
        upgFile = Bytes(name);
        if (const BrowseDeliver& d = Deliver(t))
            d(path, name);
    };
    if (target_) {
        switch (*target_) {
        case BrowseTarget::Analyzer:
            if (const BrowseDeliver& d = Deliver(BrowseTarget::Analyzer))
                d(path, name);
            break;
        case BrowseTarget::Upg1: serve(BrowseTarget::Upg1, UpgFile1); break;
        case BrowseTarget::Upg2: serve(BrowseTarget::Upg2, UpgFile3); break;
        case BrowseTarget::Upg3: serve(BrowseTarget::Upg3, UpgFile2); break;
        }
        // The next browser starts where this choice was made.
        const QFileInfo chosen(path);
        LastFolder() = chosen.isAbsolute() && chosen.absoluteDir().exists() ? chosen.absolutePath()
                                                                             : FBDir1->Path();
    }
    Unload();
}
