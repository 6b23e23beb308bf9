// The drive, directory and file lists of the TFTP window, on Linux terms:
// the "drives" are the mounted volumes (the root "/" first) and paths use "/".
#pragma once

#include <QComboBox>
#include <QListWidget>
#include <QString>
#include <QStringList>

// Mounted volumes; Drive is the chosen volume's root path.
class TftpDriveList : public QComboBox {
    Q_OBJECT
public:
    explicit TftpDriveList(QWidget* parent = nullptr);
    QString Drive() const { return currentText(); }
    // Chooses the volume that holds `path` (without emitting a change when
    // it is already chosen).
    void SetDriveFor(const QString& path);
    // The volumes' root paths, "/" first.
    static QStringList MountedVolumes();
};

// The directory list: ".." and the subfolders of Path. Activating an entry
// (double-click or Enter) opens it and emits PathChanged.
class TftpDirList : public QListWidget {
    Q_OBJECT
public:
    explicit TftpDirList(QWidget* parent = nullptr);
    QString Path() const { return path_; }
    void SetPath(const QString& path);
    void Refresh();
signals:
    void PathChanged();
private:
    QString path_;
};

// The regular files of Path. Clicking one emits FileClicked.
class TftpFileList : public QListWidget {
    Q_OBJECT
public:
    explicit TftpFileList(QWidget* parent = nullptr);
    QString Path() const { return path_; }
    void SetPath(const QString& path);
    void Refresh();
    // The selected file's name without path ("" when none).
    QString FileName() const;
    // Selects the entry with this name; false when there is none.
    bool SelectFile(const QString& name);
signals:
    void FileClicked();
private:
    QString path_;
};

// Directory + file name with exactly one "/" between them, none doubled at a
// root ("/" + "a" is "/a", "/tmp" + "a" is "/tmp/a").
QString JoinLocalPath(const QString& dir, const QString& name);
