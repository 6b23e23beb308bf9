// The one file picker of the tool: a drive list, a directory list, a file
// list and a path box. The analyzer uses it to choose a config.txt, the
// firmware upgrade to choose its three files. It sits below the windows that
// open it and knows none of them: each opener hands it a target to serve.
//
// An opener calls OpenFileBrowser(target); "OK" serves that target only:
//   Analyzer  the Analyzer target receives the path;
//   Upg1      boot code:   UpgFile1 = the file name, then the Upg1 target;
//   Upg2      op. code:    UpgFile3 = the file name, then the Upg2 target;
//   Upg3      config.txt:  UpgFile2 = the file name, then the Upg3 target.
// The target belongs to the open browser, not to flags left behind: the last
// window that opened it is the one served, and a browser closed without "OK"
// ("Annulla", Escape, its window frame) serves nobody - the next opener starts
// clean. Module1's four BrowseFor* flags mirror the target for readers of the
// shared state: exactly the served one is set while the browser is open, and
// all are cleared when it closes.
//
// The browser shows the folder it lists, starts in the folder of the file last
// chosen in this run (else the current directory), and offers "config.txt" in
// its path box only when a configuration file is asked for: for a firmware
// file the box starts empty, and "OK" waits for a path.
//
// The openers add their targets at their construction. The analyzer calls
// SetBrowseTarget(BrowseTarget::Analyzer, fn), where fn puts the path into its
// BrowsedFile box. The upgrade window calls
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
#include <optional>

class QComboBox;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;

// One separator between a directory and a name, none doubled at a root.
QString JoinDirAndName(const QString& dir, const QString& name);

// The mount points offered by the drive list, "/" first.
QStringList DriveList();

enum class BrowseTarget { Upg1, Upg2, Upg3, Analyzer };
using BrowseDeliver = std::function<void(const QString& path, const QString& fileName)>;
// How a target receives a choice (set by the window that opens the browser for it).
void SetBrowseTarget(BrowseTarget target, BrowseDeliver deliver);

class FileBrowser;
// Shows the browser (opening it if need be) to serve `target`.
FileBrowser& OpenFileBrowser(BrowseTarget target);

// The folder the browser starts in: the one of the file last chosen in this
// run, else the current directory.
QString BrowserStartFolder();

// The directory list: ".." (except at a root) and the subdirectories of
// Path() (links to folders included). Activating an entry (double click,
// Enter) moves there.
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

// The file list: everything of Path() that is not a folder - files, and
// links to files or to devices such as a serial adapter - sorted. Broken
// links are left out.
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
    QLabel* lbFBFolder;      // the folder listed
    QLineEdit* tbFBFileloc;
    QPushButton* btFileBrowser;
    QPushButton* btFBAnnulla; // "Annulla": closes, serving nobody

    // Who "OK" serves; nothing until an opener set it.
    std::optional<BrowseTarget> Target() const { return target_; }
    void ServeFor(BrowseTarget target);

    void FBDrive1_Change();
    void FBDir1_Change();
    void FBFile1_Click();
    void btFileBrowser_Click();

protected:
    void Form_Load() override;
    void Form_Unload() override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QString clickedPath_; // what FBFile1_Click put into tbFBFileloc
    QString offeredPath_; // what the browser itself put there, untouched by the user
    std::optional<BrowseTarget> target_;
};
