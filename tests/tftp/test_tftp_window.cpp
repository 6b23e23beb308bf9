// The TFTP window: its design, the local file lists, and what its buttons put
// on the wire (checked by a small hand-made server on a loopback address).
#include "tftp/frmWinsock.h"

#include "panel/Form4.h"
#include "app/Module1.h"
#include "support/TestSupport.h"
#include "tftp/FileLists.h"

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkDatagram>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QUdpSocket>
#include <gtest/gtest.h>

using testing_support::ScopedTempCwd;

namespace {

// Loopback address where HandServer listens and where the tests point the window's host box; it
// must be free of other users on this machine for both binds to succeed.
const QString kAddr = "127.0.4.5";

// Answers a read with one short DATA block and a write with ACKs, from a
// transfer port of its own; keeps every request it saw.
class HandServer {
public:
    // Both sockets must bind or ok stays false, and each test asserts ok before using the server.
    // listen takes requests on port 69; tid is bound to a port chosen by the system, so every
    // reply leaves from a different port than the one the request reached, as a TFTP transfer port
    // does.
    HandServer()
    {
        ok = listen.bind(QHostAddress(kAddr), 69) && tid.bind(QHostAddress(kAddr), 0);
        QObject::connect(&listen, &QUdpSocket::readyRead, [this] {
            while (listen.hasPendingDatagrams()) {
                const QNetworkDatagram d = listen.receiveDatagram();
                requests.push_back(d.data());
                // Each request overwrites the recorded client; all later replies from tid go to
                // the sender of the latest request, and the tests read clientPort to check the
                // source port the window used.
                client = d.senderAddress();
                clientPort = quint16(d.senderPort());
                // A second byte of 1 is the read-request opcode, answered with a single short DATA
                // packet for block 1. Every other request, including a write, gets an ACK for
                // block 0.
                if (d.data().size() > 1 && d.data()[1] == 1)
                    tid.writeDatagram(QByteArray("\0\3\0\1hello", 9), client, clientPort);
                else
                    tid.writeDatagram(QByteArray("\0\4\0\0", 4), client, clientPort);
            }
        });
        QObject::connect(&tid, &QUdpSocket::readyRead, [this] {
            while (tid.hasPendingDatagrams()) {
                const QByteArray d = tid.receiveDatagram().data();
                // Only packets with a DATA opcode and a full four-byte header count. Their payload
                // after the header is appended to data, and the ACK copies back bytes 2 and 3, the
                // block number, so the sender can go on to the next block.
                if (d.size() >= 4 && d[1] == 3) {
                    data += d.mid(4);
                    tid.writeDatagram(QByteArray("\0\4", 2) + d.mid(2, 2), client, clientPort);
                }
            }
        });
    }
    // Set by the constructor; false when either bind failed, and then no test should use the
    // server.
    bool ok = false;
    QUdpSocket listen, tid;
    QHostAddress client;
    quint16 clientPort = 0;
    // Raw request datagrams in arrival order; tests compare them with Req output byte for byte.
    std::vector<QByteArray> requests;
    // Concatenated payloads of every DATA block received on tid.
    QByteArray data;
};

// Builds the expected request datagram: a zero byte, the opcode byte, the name, a NUL, the mode
// and a closing NUL. An empty name gives two NULs in a row, e.g. Req(2, "", "netascii") starts 0,
// 2, 0.
QByteArray Req(int op, const char* name, const char* mode)
{
    QByteArray r("\0", 1);
    r += char(op);
    r += name;
    r += '\0';
    r += mode;
    r += '\0';
    return r;
}

void Put(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // An ASSERT inside a void helper returns from this helper only; the calling test keeps running
    // and sees the file missing later.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class Window : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The loop flag is raised before TheForm creates or fetches the window and cleared only
        // after TearDown has let pending events run.
        Module1::TftpActive = true;
        w = &TheForm<frmWinsock>();
    }
    void TearDown() override
    {
        // Some tests already close the window, so exit is only clicked when one is still loaded.
        if (FormIfLoaded<frmWinsock>())
            w->cmdExit_Click();
        // Lets the deferred deletion of the closed window happen before the next test fetches a
        // new one.
        testing_support::RunEventsFor(20);
        Module1::TftpActive = false;
    }
    // Constructed before SetUp, so the window is created with the temporary directory as its
    // current directory, which DesignState checks through Dir1 and File1.
    ScopedTempCwd cwd;
    frmWinsock* w = nullptr;
};

TEST_F(Window, DesignState)
{
    EXPECT_EQ(w->windowTitle(), " TFTP");
    EXPECT_TRUE(w->isVisible());
    struct Text { const char* name; const char* text; };
    for (const Text& t : {Text{"tftpabort", "Abort"}, Text{"cmdPut", "&Scrivi"}, Text{"cmdGet", "&Leggi"},
                          Text{"optbinary", "Binario"}, Text{"optascii", "ASCII"}, Text{"cmdExit", "&Esci"}}) {
        auto* b = w->findChild<QAbstractButton*>(t.name);
        ASSERT_TRUE(b) << t.name;
        EXPECT_EQ(b->text(), QString::fromUtf8(t.text)) << t.name;
    }
    for (const Text& t : {Text{"lbrxblk", "0"}, Text{"lbtxblk", "0"}, Text{"Label5", "Ricevuti "},
                          Text{"Label3", "Trasmessi"}, Text{"lbrx", "0"}, Text{"lbtx", "0"},
                          Text{"Label1", "Byte : "}, Text{"Label2", "Byte : "}, Text{"Label6", "Blocchi : "},
                          Text{"Label7", "Blocchi : "}, Text{"Label8", "Indirizzo IP"}}) {
        auto* l = w->findChild<QLabel*>(t.name);
        ASSERT_TRUE(l) << t.name;
        EXPECT_EQ(l->text(), QString::fromUtf8(t.text)) << t.name;
    }
    for (const Text& t : {Text{"ws1stat", " Idle"}, Text{"jpAddr", "192.168.1.1"}, Text{"tbFilerem", "config.txt"},
                          Text{"tbFileloc", "config.txt"}}) {
        auto* e = w->findChild<QLineEdit*>(t.name);
        ASSERT_TRUE(e) << t.name;
        EXPECT_EQ(e->text(), QString::fromUtf8(t.text)) << t.name;
    }
    for (const Text& t : {Text{"Frame5", " Stato "}, Text{"Frame4", " Modalita' "}, Text{"Frame3", " Host Remoto "},
                          Text{"Frame2", " File Remoto "}, Text{"Frame1", " File Locale "}}) {
        auto* g = w->findChild<QGroupBox*>(t.name);
        ASSERT_TRUE(g) << t.name;
        EXPECT_EQ(g->title(), QString::fromUtf8(t.text)) << t.name;
    }
    EXPECT_TRUE(w->optascii->isChecked());
    EXPECT_FALSE(w->tbFilerem->isEnabled());
    // The window's timer runs from creation with a 100 ms period.
    EXPECT_TRUE(w->TftpTimer->isActive());
    EXPECT_EQ(w->TftpTimer->interval(), 100);
    EXPECT_TRUE(w->findChild<QProgressBar*>("pbtx"));
    for (const char* n : {"Drive1", "Dir1", "File1", "ws1", "TftpTimer"})
        EXPECT_TRUE(w->findChild<QObject*>(n)) << n;
    // The lists start at the current directory, on the volume that holds it.
    EXPECT_EQ(w->Dir1->Path(), QDir::currentPath());
    EXPECT_EQ(w->File1->Path(), QDir::currentPath());
}

TEST_F(Window, DrivesAreTheMountedVolumesRootFirst)
{
    const QStringList v = TftpDriveList::MountedVolumes();
    ASSERT_FALSE(v.isEmpty());
    // The root volume must be listed first and exactly once, and it is the first entry of the
    // drive box.
    EXPECT_EQ(v.front(), "/");
    EXPECT_EQ(v.count("/"), 1);
    EXPECT_EQ(w->Drive1->itemText(0), "/");
    w->Drive1->setCurrentIndex(0);
    // The handler is called directly because setting an index the box already shows emits no
    // change signal.
    w->Drive1_Change();
    EXPECT_EQ(w->Dir1->Path(), "/");
    EXPECT_EQ(w->File1->Path(), "/");
    // The directory list opens a folder when it is activated.
    w->Dir1->SetPath(cwd.path());
    // The folder is made after the path is set, so Refresh is needed before "sub" appears in the
    // list.
    QDir().mkpath(cwd.path() + "/sub");
    w->Dir1->Refresh();
    const auto items = w->Dir1->findItems("sub", Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1);
    emit w->Dir1->itemActivated(items.front());
    EXPECT_EQ(w->Dir1->Path(), cwd.path() + "/sub");
    EXPECT_EQ(w->File1->Path(), cwd.path() + "/sub");
    // Activating ".." goes back to the parent, here the temporary directory.
    emit w->Dir1->itemActivated(w->Dir1->findItems("..", Qt::MatchExactly).front());
    EXPECT_EQ(w->Dir1->Path(), cwd.path());
}

TEST_F(Window, OneSeparatorBetweenFolderAndName)
{
    struct Case { const char* dir; const char* name; const char* path; };
    // A folder that already ends in a slash, such as "/" or "/tmp/", gets no second separator;
    // "/tmp" plus "a.txt" becomes "/tmp/a.txt".
    for (const Case& c : {Case{"/", "a.txt", "/a.txt"}, Case{"/tmp", "a.txt", "/tmp/a.txt"},
                          Case{"/tmp/", "a.txt", "/tmp/a.txt"}, Case{"/mnt/usb", "x", "/mnt/usb/x"}})
        EXPECT_EQ(JoinLocalPath(c.dir, c.name), c.path);
    Put(cwd.path() + "/pick.bin", "p");
    w->Dir1->SetPath(cwd.path());
    w->File1->Refresh();
    ASSERT_TRUE(w->File1->SelectFile("pick.bin"));
    // Clicking a file in the list fills the local-file box and the engine's shared TftpLocalFile
    // with the joined path.
    w->File1_Click();
    EXPECT_EQ(w->tbFileloc->text(), cwd.path() + "/pick.bin");
    EXPECT_EQ(w->Engine().State().TftpLocalFile, (cwd.path() + "/pick.bin").toStdString());
}

TEST_F(Window, WriteNamesTheFileChosenInTheListNotTheTypedPath)
{
    HandServer server;
    ASSERT_TRUE(server.ok);
    w->jpAddr->setText(kAddr);
    w->optbinary->setChecked(true);
    Put(cwd.path() + "/chosen.bin", "chosen");
    Put(cwd.path() + "/typed.bin", "typed contents");
    w->Dir1->SetPath(cwd.path());
    w->File1->Refresh();
    ASSERT_TRUE(w->File1->SelectFile("chosen.bin"));
    w->File1_Click();
    // The typed path differs from the chosen file after the click; the request must name the list
    // entry while the bytes sent come from the typed path.
    w->tbFileloc->setText(cwd.path() + "/typed.bin");
    w->cmdPut_Click();
    EXPECT_EQ(w->ws1stat->text(), " Trasmissione terminata.");
    ASSERT_EQ(server.requests.size(), 1u);
    // With "Binario" checked the mode is "octet".
    EXPECT_EQ(server.requests[0], Req(2, "chosen.bin", "octet"));
    EXPECT_EQ(server.data, "typed contents");
    // The window sends from the fixed local port 54321 when writing.
    EXPECT_EQ(server.clientPort, 54321);
    // After the last ACK the progress bar stands at its maximum.
    EXPECT_EQ(w->pbtx->value(), w->pbtx->maximum());

    // Nothing chosen: the request carries an empty name.
    w->File1->clearSelection();
    w->File1->setCurrentItem(nullptr);
    w->optascii->setChecked(true);
    w->cmdPut_Click();
    ASSERT_EQ(server.requests.size(), 2u);
    // With no list selection the name is empty, and with ASCII checked the mode is "netascii".
    EXPECT_EQ(server.requests[1], Req(2, "", "netascii"));
}

TEST_F(Window, ReadAlwaysAsksForConfigTxtAndTheListShowsTheFile)
{
    HandServer server;
    ASSERT_TRUE(server.ok);
    w->jpAddr->setText(kAddr);
    w->Dir1->SetPath(cwd.path());
    w->File1->Refresh();
    EXPECT_TRUE(w->File1->findItems("got.txt", Qt::MatchExactly).isEmpty());
    w->tbFileloc->setText(cwd.path() + "/got.txt");
    w->cmdGet_Click();
    EXPECT_EQ(w->ws1stat->text(), " File ricevuto.");
    ASSERT_EQ(server.requests.size(), 1u);
    // The remote name comes from the disabled box, still at its design value "config.txt", in
    // netascii mode because ASCII is the default option.
    EXPECT_EQ(server.requests[0], Req(1, "config.txt", "netascii"));
    // Reads are sent from the fixed local port 22222.
    EXPECT_EQ(server.clientPort, 22222);
    // The byte label shows 9, the length of the whole DATA datagram the server sends, and the
    // block label shows 1.
    EXPECT_EQ(w->lbrx->text(), "9");
    EXPECT_EQ(w->lbrxblk->text(), "1");
    // After the read the file list is refreshed and shows the new file.
    EXPECT_FALSE(w->File1->findItems("got.txt", Qt::MatchExactly).isEmpty());
}

TEST_F(Window, ControlPanelButtonOpensTheWindow)
{
    // The fixture's window is closed and destroyed first, so the control panel has to load a new
    // one.
    w->cmdExit_Click();
    testing_support::RunEventsFor(20);
    ASSERT_FALSE(FormIfLoaded<frmWinsock>());
    Module1::TftpActive = false;
    Form4 panel;
    panel.Command5_Click();
    EXPECT_TRUE(Module1::TftpActive);
    ASSERT_TRUE(FormIfLoaded<frmWinsock>());
    // w is pointed at the new window so TearDown closes it.
    w = FormIfLoaded<frmWinsock>();
    EXPECT_TRUE(w->isVisible());
}

TEST_F(Window, ExitStopsTheLoopFlagAndTheTimer)
{
    QPointer<frmWinsock> p(w);
    // QPointers go null when their object is deleted, which tells whether the window and timer
    // still exist after exit.
    QPointer<QTimer> timer = w->TftpTimer;
    EXPECT_TRUE(timer->isActive());
    w->cmdExit_Click();
    EXPECT_FALSE(Module1::TftpActive);
    EXPECT_FALSE(FormIfLoaded<frmWinsock>());
    // The window goes later (once the handlers on the stack return); its
    // timer is stopped now, not by the window's end.
    ASSERT_FALSE(timer.isNull());
    EXPECT_FALSE(timer->isActive());
    // A fresh window next time, in its design state.
    w = &TheForm<frmWinsock>();
    // The old window is still alive, so a different address shows that TheForm built a new one
    // instead of reusing the closing one.
    EXPECT_NE(w, p.data());
    EXPECT_EQ(w->ws1stat->text(), " Idle");
}

} // namespace

namespace {

TEST_F(Window, ReadUsesTheLocalFileBoxEvenAfterTheUpgradeNamedAnother)
{
    HandServer server;
    ASSERT_TRUE(server.ok);
    w->jpAddr->setText(kAddr);
    w->tbFileloc->setText(cwd.path() + "/mine.txt");
    // The upgrade's transfer left its own file in the shared state.
    w->Engine().State().TftpLocalFile = (cwd.path() + "/UPGRADE.BIN").toStdString();
    w->cmdGet_Click();
    EXPECT_EQ(w->ws1stat->text(), " File ricevuto.");
    EXPECT_TRUE(QFile::exists(cwd.path() + "/mine.txt"));
    EXPECT_FALSE(QFile::exists(cwd.path() + "/UPGRADE.BIN"));
}

} // namespace
