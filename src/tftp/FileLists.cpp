/*
 * Feeds the TFTP window's three Qt lists from the local file system. The drive box is filled once
 * from the mounted volumes. The directory list moves between folders when an entry is activated
 * and reports each move through PathChanged. The file list shows the regular files of whatever
 * path it is given. SetPath on either list rebuilds it through Refresh.
 */
#include "tftp/FileLists.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

QString JoinLocalPath(const QString& dir, const QString& name)
{
    return dir.endsWith('/') ? dir + name : dir + "/" + name;
}

TftpDriveList::TftpDriveList(QWidget* parent) : QComboBox(parent)
{
    addItems(MountedVolumes());
}

QStringList TftpDriveList::MountedVolumes()
{
    QStringList roots;
    for (const QStorageInfo& s : QStorageInfo::mountedVolumes()) {
        if (!s.isValid() || !s.isReady())
            continue;
        const QString r = s.rootPath();
        // "/" is skipped here and put in front after sorting, so it comes first and appears only
        // once.
        if (r != "/" && !roots.contains(r))
            roots << r;
    }
    roots.sort();
    roots.prepend("/");
    return roots;
}

void TftpDriveList::SetDriveFor(const QString& path)
{
    const QString root = QStorageInfo(path).rootPath();
    // An empty root falls back to "/"; a root that is not in the box changes nothing.
    const int i = findText(root.isEmpty() ? QStringLiteral("/") : root);
    if (i >= 0 && i != currentIndex())
        setCurrentIndex(i);
}

TftpDirList::TftpDirList(QWidget* parent) : QListWidget(parent)
{
    connect(this, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        if (!item)
            return;
        const QString name = item->text();
        // ".." goes to the parent of path_, e.g. "/tmp/a" gives "/tmp".
        const QString next = name == ".." ? QFileInfo(path_).dir().absolutePath()
                                          : JoinLocalPath(path_, name);
        SetPath(QDir::cleanPath(next));
    });
}

void TftpDirList::SetPath(const QString& path)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // Comparing the cleaned absolute path means choosing the same folder again causes no refresh
    // and no PathChanged.
    if (clean == path_)
        return;
    path_ = clean;
    Refresh();
    emit PathChanged();
}

void TftpDirList::Refresh()
{
    clear();
    if (path_ != "/")
        addItem("..");
    addItems(QDir(path_).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name));
}

TftpFileList::TftpFileList(QWidget* parent) : QListWidget(parent)
{
    connect(this, &QListWidget::itemClicked, this, [this](QListWidgetItem*) { emit FileClicked(); });
}

void TftpFileList::SetPath(const QString& path)
{
    path_ = path;
    Refresh();
}

void TftpFileList::Refresh()
{
    // The name is read before clear() drops the items, so the selection survives a refresh if the
    // file still exists.
    const QString keep = FileName();
    clear();
    addItems(QDir(path_).entryList(QDir::Files, QDir::Name));
    if (!keep.isEmpty())
        SelectFile(keep);
}

QString TftpFileList::FileName() const
{
    const QListWidgetItem* item = currentItem();
    return item && item->isSelected() ? item->text() : QString();
}

bool TftpFileList::SelectFile(const QString& name)
{
    const auto found = findItems(name, Qt::MatchExactly);
    if (found.isEmpty())
        return false;
    setCurrentItem(found.front());
    return true;
}
