// The one file picker of the tool: a drive list, a directory list, a file
// list and a path box. The analyzer uses it to choose a config.txt, the
// firmware upgrade to choose its three files.
//
// Who opened it is told by four Module1 flags, set by the opener before it
// shows the browser. "OK" serves the first flag set, in this order:
//   BrowseForAnalyzer  the analyzer's BrowsedFile receives the path;
//   BrowseForUpg1      boot code:   UpgFile1 = the file name, then the Upg1 target;
//   BrowseForUpg2      op. code:    UpgFile3 = the file name, then the Upg2 target;
//   BrowseForUpg3      config.txt:  UpgFile2 = the file name, then the Upg3 target.
// Then all four flags are cleared and the browser unloads (also when no flag
// was set).
//
// The upgrade window only adds its targets: at its construction it calls
// SetBrowseTarget(BrowseTarget::Upg1, fn) (and Upg2, Upg3), where fn(path,
// fileName) puts the path into its BrowsedFileboot / BrowsedFileOpcode /
// BrowsedFileConfig box and enables its "Avvia" button when fileName is not
// empty. The file name is the one clicked in the file list, and it is empty
// when the path box no longer holds the clicked file's path (the user typed
// a path), so a name and a path never disagree.
//
// On Linux the drive list offers the mounted volumes, the root "/" first, and
// paths use "/".
#pragma once

#include "app/Form.h"

#include <QListWidget>
#include <QString>
#include <functional>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

// One separator between a directory and a name, none doubled at a root.
QString JoinDirAndName(const QString& dir, const QString& name);

// The mount points offered by the drive list, "/" first.
QStringList DriveList();

enum class BrowseTarget { Upg1, Upg2, Upg3 };
using BrowseDeliver = std::function<void(const QString& path, const QString& fileName)>;
void SetBrowseTarget(BrowseTarget target, BrowseDeliver deliver);

// The directory list: ".." (except at a root) and the subdirectories of
// Path(). Activating an entry (double click, Enter) moves there.
class FBDirListBox : public QListWidget {
    Q_OBJECT
public:
    explicit FBDirListBox(QWidget* parent = nullptr);
    QString Path() const { return path_; }
    // Moves to dir (made absolute and clean) and emits Change.
    void SetPath(const QString& dir);
signals:
    void Change();

private:
    QString path_;
};

// The file list: the plain files of Path(), sorted.
class FBFileListBox : public QListWidget {
    Q_OBJECT
public:
    explicit FBFileListBox(QWidget* parent = nullptr);
    QString Path() const { return path_; }
    void SetPath(const QString& dir);
    // The selected file's name; empty when none is selected.
    QString FileName() const;

private:
    QString path_;
};

class FileBrowser : public Form {
    Q_OBJECT
public:
    FileBrowser();

    QGroupBox* FileBrowserFrame;
    QComboBox* FBDrive1;
    FBDirListBox* FBDir1;
    FBFileListBox* FBFile1;
    QLineEdit* tbFBFileloc;
    QPushButton* btFileBrowser;

    void FBDrive1_Change();
    void FBDir1_Change();
    void FBFile1_Click();
    void btFileBrowser_Click();

protected:
    void Form_Load() override;

private:
    QString clickedPath_; // what FBFile1_Click put into tbFBFileloc
};
