// The Upgrade window: its design state, its own buttons, and its TFTP write
// on UPGsocket against a scripted UDP peer on a loopback address.
#include "upgrade/Upgrade.h"
#include "support/TestSupport.h"
#include "browser/FileBrowser.h"
#include "panel/Form4.h"

#include <QElapsedTimer>
#include <QListWidget>
#include <QNetworkDatagram>
#include <QTest>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QFile>
#include <QUdpSocket>
#include <gtest/gtest.h>

using namespace Module1;
using testing_support::WaitFor;

namespace {

// The scripted peer lives on its own loopback address, so binding port 69 there does not need the
// wildcard address and does not clash with other listeners on 127.0.0.1.
const char* kPeer = "127.0.7.2";

class UpgradeWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test starts with no recorded message boxes and with the upgrade seams at their
        // defaults, so nothing leaks in from an earlier test.
        testing_support::MsgBoxes().clear();
        UpgradeSeams::Reset();
    }
    void TearDown() override
    {
        // A test's own end handler may capture its locals.
        SetEndProgramHandler([] {});
        // The empty handler installed just above is the one in force while the form unloads, so a
        // handler capturing a finished test's locals is never called here.
        UnloadForm<Upgrade>();
        // Gives queued events and deferred deletions from the unload a short time to run before
        // the globals below are reset.
        testing_support::RunEventsFor(20);
        SetEndProgramHandler(nullptr);
        // These globals are shared with the window and set by tests (UpgXferBusy before every
        // send), so they go back to false for the next test.
        ProgramEnding = false;
        UpgXferBusy = false;
        UpgSel1 = UpgSel2 = UpgSel3 = false;
    }
};

// Writes size bytes following (i * 7 + 3) & 0xff, e.g. 3, 10, 17 for the first three, so the
// content is not all zeros; the path is returned even if the open or write failed.
QString WriteFile(const QTemporaryDir& dir, const QString& name, int size)
{
    QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + 3) & 0xff);
    f.write(b);
    return path;
}

} // namespace

TEST_F(UpgradeWindow, DesignState)
{
    Upgrade& u = TheForm<Upgrade>();
    EXPECT_EQ(u.windowTitle(), " Aggiornamento");
    EXPECT_EQ(u.lbStatUPGQuick->text(), "Pronto...");
    EXPECT_EQ(u.SendingFile->text(), "");
    EXPECT_EQ(u.lbupgtx->text(), "0");
    EXPECT_EQ(u.lbupgtxblk->text(), "0");
    EXPECT_EQ(u.StartUPG->text(), "Avvia");
    EXPECT_FALSE(u.StartUPG->isEnabled()) << "no file chosen yet";
    EXPECT_TRUE(u.OptSeriale->isChecked());
    EXPECT_FALSE(u.OptTelnet->isChecked());
    EXPECT_EQ(u.Combo1->currentText(), "COM1");
    // The combo shows COM1 as its text while no item is selected, and it holds two entries.
    EXPECT_EQ(u.Combo1->currentIndex(), -1);
    EXPECT_EQ(u.Combo1->count(), 2);
    EXPECT_FALSE(u.BrowsedFileConfig->isEnabled());
    EXPECT_FALSE(u.Command3->isEnabled());
    EXPECT_TRUE(u.Command1->isEnabled());
    EXPECT_TRUE(u.Command2->isEnabled());
    EXPECT_FALSE(u.tbUpgIPQuick->isEnabled());
    EXPECT_EQ(u.tbUpgIPQuick->text(), "192.168.1.1");
    EXPECT_EQ(u.IPChange->text(), "Modifica");
    EXPECT_EQ(u.UPGExit->text(), "Chiudi");
    // Only presence is checked: each named object from the design must exist as a child of the
    // window.
    for (const char* name : {"Frame1", "UPGdo", "UPGFile", "UPGIP", "Label4", "Label9", "Label6", "Label8",
                             "Label3", "Label1", "Label2", "Label10", "lbIPQuick", "UPGTimer1", "Ser", "UPGsocket"})
        EXPECT_NE(u.findChild<QObject*>(name), nullptr) << name;
}

TEST_F(UpgradeWindow, ModificaLocksAvviaUntilSalvaEvenWithoutFile)
{
    Upgrade& u = TheForm<Upgrade>();
    u.IPChange->click();
    EXPECT_EQ(u.IPChange->text(), "Salva");
    EXPECT_TRUE(u.tbUpgIPQuick->isEnabled());
    // While the address is being edited Avvia stays disabled.
    EXPECT_FALSE(u.StartUPG->isEnabled());
    u.tbUpgIPQuick->setText("127.0.7.2");
    u.IPChange->click();
    EXPECT_EQ(u.IPChange->text(), "Modifica");
    EXPECT_FALSE(u.tbUpgIPQuick->isEnabled());
    // After Salva, Avvia is enabled even though no file was ever chosen.
    EXPECT_TRUE(u.StartUPG->isEnabled());
}

TEST_F(UpgradeWindow, SendingFileShowsTheBlockCount)
{
    struct Case { std::int64_t length; const char* text; };
    // The expected texts pin the block counts as the window writes them for 1000, 512, 1024 and 0
    // bytes; the 1000-byte case matches the two DATA packets seen in the write test below.
    const Case cases[] = {
        {1000, "OPCODE.B  -2 Blocchi"},
        {512, "OPCODE.B  -1 Blocchi"},
        {1024, "OPCODE.B  -3 Blocchi"},
        {0, "OPCODE.B  -1 Blocchi"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Upgrade::SendingFileText("OPCODE.B", c.length), c.text) << c.length;
}

// The write on UPGsocket against a scripted server: the request's size, a
// stray DATA packet that must change nothing, then a complete write.
TEST_F(UpgradeWindow, WriteRequestDataIgnoredAndCompleteWrite)
{
    QTemporaryDir dir;
    const QString path = WriteFile(dir, "OPCODE.B", 1000);
    QUdpSocket server;
    ASSERT_TRUE(server.bind(QHostAddress(kPeer), 69));

    Upgrade& u = TheForm<Upgrade>();
    u.tbUpgIPQuick->setText(kPeer);
    SendFileName = "OPCODE.B";
    u.Engine().State().TftpLocalFile = path.toStdString();
    u.UpgFileMode = 2;
    // UpgSendFile is called with the busy flag already set, as the window's own start would leave
    // it; the test checks it is cleared afterwards.
    UpgXferBusy = true;

    std::vector<QByteArray> got;
    QHostAddress client;
    quint16 clientPort = 0;
    int step = 0;
    auto reply = [&](const QByteArray& d) { server.writeDatagram(d, client, clientPort); };
    // Collects every datagram the client sends, along with its address and port, so reply() can
    // answer the exact sender.
    QObject::connect(&server, &QUdpSocket::readyRead, [&] {
        while (server.hasPendingDatagrams()) {
            QByteArray d(int(server.pendingDatagramSize()), '\0');
            server.readDatagram(d.data(), d.size(), &client, &clientPort);
            got.push_back(d);
        }
    });
    // Drive the server from a timer: answer once each packet came.
    QTimer driver;
    driver.setInterval(20);
    // UpgSendFile blocks but keeps the event loop running; that is the only reason this timer
    // fires during the call. Step 0 waits for the write request, step 1 checks that the stray DATA
    // changed nothing and sends ACK 0, and steps 2 and 3 acknowledge blocks 1 and 2 once each has
    // arrived.
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (step == 0 && got.size() == 1) {
            step = 1;
            // A DATA packet in a write: nothing may change.
            reply(QByteArray::fromHex("00030001") + QByteArray(10, 'x'));
        } else if (step == 1) {
            step = 2;
            EXPECT_EQ(u.lbStatUPGQuick->text(), " Apertura connessione...");
            EXPECT_EQ(u.lbupgtxblk->text(), "0");
            EXPECT_EQ(u.lbupgtx->text(), "0");
            EXPECT_EQ(got.size(), 1u) << "a DATA packet is not answered";
            // ACK of block 0 accepts the write request, after which the client sends block 1.
            reply(QByteArray::fromHex("00040000"));
        } else if (step == 2 && got.size() == 2) {
            step = 3;
            reply(QByteArray::fromHex("00040001"));
        } else if (step == 3 && got.size() == 3) {
            step = 4;
            reply(QByteArray::fromHex("00040002"));
        }
    });
    driver.start();
    upgrade::XferOutcome r = u.UpgSendFile();
    driver.stop();

    ASSERT_GE(got.size(), 1u);
    EXPECT_EQ(got[0].size(), 17) << "2 + 8 + 1 + 5 + 1";
    // Opcode 2 (a write request), the file name, a NUL, the octet transfer mode and a final NUL.
    EXPECT_EQ(got[0], QByteArray("\x00\x02OPCODE.B\x00octet\x00", 17));
    // The client sends from its fixed local port 54321 whenever that port is free.
    EXPECT_EQ(clientPort, 54321);
    EXPECT_EQ(r, upgrade::XferOutcome::Done);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1].size(), 4 + 512);
    // 1000 bytes split into a full 512-byte block and a final 488-byte block; each packet has a
    // 4-byte header.
    EXPECT_EQ(got[2].size(), 4 + 488);
    EXPECT_EQ(u.lbStatUPGQuick->text(), " Trasmissione terminata.");
    EXPECT_EQ(u.lbupgtx->text(), "1000");
    EXPECT_EQ(u.lbupgtxblk->text(), "2");
    EXPECT_EQ(u.SendingFile->text(), "OPCODE.B  -2 Blocchi");
    EXPECT_EQ(u.pbUpgTx->value(), 1000);
    EXPECT_FALSE(UpgXferBusy);
}

TEST_F(UpgradeWindow, ServerErrorIsAFailedTransfer)
{
    QTemporaryDir dir;
    const QString path = WriteFile(dir, "BOOT.B", 700);
    QUdpSocket server;
    ASSERT_TRUE(server.bind(QHostAddress(kPeer), 69));
    QObject::connect(&server, &QUdpSocket::readyRead, [&] {
        while (server.hasPendingDatagrams()) {
            QByteArray d(int(server.pendingDatagramSize()), '\0');
            QHostAddress from;
            quint16 port = 0;
            server.readDatagram(d.data(), d.size(), &from, &port);
            // Every datagram, starting with the write request, is answered with a TFTP ERROR
            // packet: opcode 5, error code 2 and a NUL-terminated message.
            server.writeDatagram(QByteArray::fromHex("00050002") + "Flash locked" + QByteArray(1, '\0'), from, port);
        }
    });
    Upgrade& u = TheForm<Upgrade>();
    u.tbUpgIPQuick->setText(kPeer);
    SendFileName = "BOOT.B";
    u.Engine().State().TftpLocalFile = path.toStdString();
    UpgXferBusy = true;
    EXPECT_EQ(u.UpgSendFile(), upgrade::XferOutcome::Failed);
    // The server's message text appears in the status line.
    EXPECT_EQ(u.lbStatUPGQuick->text(), " Error, Flash locked, Op: 2");
}

TEST_F(UpgradeWindow, ConnectFailureShowsItsNumber)
{
    QTemporaryDir dir;
    const QString path = WriteFile(dir, "BOOT.B", 10);
    // A taken local port is no longer a failure (another free port serves):
    // an address with no IPv4 form is, and nothing leaves this machine.
    Upgrade& u = TheForm<Upgrade>();
    // The loopback address ::1 has no IPv4 form, so the connect step fails before any packet is
    // sent.
    u.tbUpgIPQuick->setText("::1");
    SendFileName = "BOOT.B";
    u.Engine().State().TftpLocalFile = path.toStdString();
    UpgXferBusy = true;
    EXPECT_EQ(u.UpgSendFile(), upgrade::XferOutcome::Failed);
    // Only the frame of the message is checked, because the number between the prefix and the
    // suffix is not pinned.
    EXPECT_TRUE(u.lbStatUPGQuick->text().startsWith(" Errore Connect, ")) << u.lbStatUPGQuick->text().toStdString();
    EXPECT_TRUE(u.lbStatUPGQuick->text().endsWith(" !"));
}

TEST_F(UpgradeWindow, TakenPortFallsBackAndNoServerEndsAtOnce)
{
    QTemporaryDir dir;
    const QString path = WriteFile(dir, "BOOT.B", 10);
    // Another socket holds the fixed local port: the next one is used.
    QUdpSocket holder;
    // Holding 54321 on every IPv4 address forces the client onto the next port.
    ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, 54321));
    Upgrade& u = TheForm<Upgrade>();
    u.tbUpgIPQuick->setText(kPeer);
    SendFileName = "BOOT.B";
    u.Engine().State().TftpLocalFile = path.toStdString();
    UpgXferBusy = true;
    // Nothing listens at the peer's port 69: the ICMP answer ends the write.
    EXPECT_EQ(u.UpgSendFile(), upgrade::XferOutcome::Failed);
    // 54321 is taken, so the engine ends up on 54322.
    EXPECT_EQ(u.Engine().LocalPort(), 54322);
    // The test expects the ICMP port-unreachable reply from the silent peer to end the write at
    // once, reported with the number 10054.
    EXPECT_EQ(u.lbStatUPGQuick->text().toStdString(), " Router irraggiungibile, Chiusura connessione, 10054 !");
}

// The three "Seleziona File" buttons go through the shared file browser; a
// click in a file box does what its button does.
TEST_F(UpgradeWindow, FileChoiceThroughTheBrowser)
{
    QTemporaryDir dir;
    WriteFile(dir, "BOOT.B", 100);
    WriteFile(dir, "OPCODE.B", 100);
    struct Case { const char* file; bool viaBox; };
    Upgrade& u = TheForm<Upgrade>();
    QPointer<Upgrade> p(&u);
    // Drives the shared browser as a user would: it points it at the temporary folder, selects the
    // one exact match, then clicks the file and the confirm button; the fatal checks leave only
    // the lambda, not the test.
    auto choose = [&](const char* name) {
        FileBrowser* fb = FormIfLoaded<FileBrowser>();
        ASSERT_NE(fb, nullptr) << "the browser opened";
        EXPECT_TRUE(fb->isVisible());
        fb->FBDir1->SetPath(dir.path());
        QList<QListWidgetItem*> items = fb->FBFile1->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1);
        fb->FBFile1->setCurrentItem(items[0]);
        fb->FBFile1_Click();
        fb->btFileBrowser_Click();
    };

    u.Command1->click();
    // This flag records which box the browser will fill; it is cleared once the choice is made.
    EXPECT_TRUE(BrowseForUpg1);
    choose("BOOT.B");
    EXPECT_EQ(u.BrowsedFileboot->text(), dir.filePath("BOOT.B"));
    // UpgFile1 holds only the file name, while the box shows the full path.
    EXPECT_EQ(UpgFile1, "BOOT.B");
    EXPECT_TRUE(u.StartUPG->isEnabled());
    EXPECT_FALSE(BrowseForUpg1);

    // A click in the operating code box opens the browser for that box.
    QTest::mouseClick(u.BrowsedFileOpcode, Qt::LeftButton);
    EXPECT_TRUE(BrowseForUpg2);
    choose("OPCODE.B");
    EXPECT_EQ(u.BrowsedFileOpcode->text(), dir.filePath("OPCODE.B"));
    // The operating code box fills UpgFile3.
    EXPECT_EQ(UpgFile3, "OPCODE.B");
    EXPECT_EQ(u.BrowsedFileboot->text(), dir.filePath("BOOT.B")) << "the other box keeps its file";
}

TEST_F(UpgradeWindow, ControlPanelButtonShowsTheWindow)
{
    Form4& panel = TheForm<Form4>();
    panel.Command6->click();
    Upgrade* u = FormIfLoaded<Upgrade>();
    ASSERT_NE(u, nullptr);
    EXPECT_TRUE(u->isVisible());
    // Closing the panel ends the program: the upgrade window goes with it.
    bool ended = false;
    SetEndProgramHandler([&] { ended = true; });
    // Unloading the panel runs the end-program handler, and the upgrade window is unloaded with
    // it.
    UnloadForm<Form4>();
    EXPECT_TRUE(ended);
    EXPECT_EQ(FormIfLoaded<Upgrade>(), nullptr);
    SetEndProgramHandler(nullptr);
    // ProgramEnding stays set after an end, so it is cleared here as well as in TearDown.
    ProgramEnding = false;
}

TEST_F(UpgradeWindow, ProgramEndStopsATransferAtOnce)
{
    QTemporaryDir dir;
    // 5000 bytes is more than one block, so the transfer could not finish even if the server
    // answered.
    const QString path = WriteFile(dir, "OPCODE.B", 5000);
    QUdpSocket server;   // takes the request and never answers
    ASSERT_TRUE(server.bind(QHostAddress(kPeer), 69));
    Upgrade& u = TheForm<Upgrade>();
    u.tbUpgIPQuick->setText(kPeer);
    SendFileName = "OPCODE.B";
    u.Engine().State().TftpLocalFile = path.toStdString();
    UpgXferBusy = true;
    bool ended = false;
    SetEndProgramHandler([&] { ended = true; });
    // Ends the program 200 ms into the wait for the first answer; UpgSendFile must notice the end
    // through the event loop it runs while waiting.
    QTimer::singleShot(200, [] { EndProgram(); });
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(u.UpgSendFile(), upgrade::XferOutcome::Stopped);
    EXPECT_LT(t.elapsed(), 5000) << "no waiting for the first-answer time-out";
    EXPECT_TRUE(ended);
    EXPECT_FALSE(UpgXferBusy);
    // Gives a late retry or an ERROR packet 1.5 s to arrive before the server's queue is
    // inspected.
    testing_support::RunEventsFor(1500);
    int later = 0, errors = 0;
    while (server.hasPendingDatagrams()) {
        QNetworkDatagram d = server.receiveDatagram();
        // Byte 1 is the low byte of the TFTP opcode: 2 is a write request, 5 is an error.
        if (d.data().size() > 1 && d.data()[1] == 2)
            continue;   // the request itself (and a repeat of it sent before the end)
        if (d.data().size() > 1 && d.data()[1] == 5) {
            ++errors;
            continue;
        }
        ++later;
    }
    EXPECT_EQ(errors, 0) << "the server never answered: there is no transfer to end";
    EXPECT_EQ(later, 0);
    SetEndProgramHandler(nullptr);
    ProgramEnding = false;
}
