// Whole transfers through the TFTP window and its socket, against real peers:
// Debian's tftpd-hpa, marbeck-sim, and both behind a lossy link.
#include "tftp/frmWinsock.h"

#include "TftpPeers.h"
#include "app/Module1.h"
#include "platform/SocketControl.h"
#include "support/TestSupport.h"
#include "tftp/FileLists.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QNetworkDatagram>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QUdpSocket>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

using testing_support::ScopedTempCwd;
using testing_support::SimProcess;

namespace {

const QString kHpa = "127.0.4.2";
const QString kSim = "127.0.4.3";
const QString kProxy = "127.0.4.4";

QByteArray Pattern(qsizetype n, unsigned seed)
{
    QByteArray b(n, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (qsizetype i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = char(x >> 24);
    }
    return b;
}

void Put(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray Get(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

std::string Sha(const QByteArray& b)
{
    return QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex().toStdString();
}

class Transfers : public ::testing::Test {
protected:
    void SetUp() override
    {
        Module1::TftpActive = true;
        w = &TheForm<frmWinsock>();
        // Never the design's default address: every test sets its own.
        w->jpAddr->setText(kHpa);
        w->optbinary->setChecked(true);
        QDir().mkpath(serverDir.path());
    }
    void TearDown() override
    {
        if (FormIfLoaded<frmWinsock>())
            w->cmdExit_Click();
        testing_support::RunEventsFor(50);
        Module1::TftpActive = false;
    }

    // Reads the router's config.txt into `local` (the window always asks for "config.txt").
    QString Read(const QString& host, const QString& local)
    {
        w->jpAddr->setText(host);
        w->tbFileloc->setText(local);
        w->cmdGet_Click(); // returns when the transfer has ended
        return w->ws1stat->text();
    }
    // A read over a local file holding "old" that is expected to fail: its
    // status and duration; the file must be untouched.
    struct Ended {
        QString status;
        qint64 ms;
    };
    Ended FailingRead(const QString& host)
    {
        const QString local = localDir.path() + "/config.txt";
        Put(local, "old");
        QElapsedTimer t;
        t.start();
        Ended e{Read(host, local), 0};
        e.ms = t.elapsed();
        EXPECT_EQ(Get(local), "old");
        return e;
    }
    // The server's config.txt is `file`; a read through `host` brings it
    // byte for byte. Returns how long the read took.
    qint64 ReadIdentical(const QString& host, const QByteArray& file)
    {
        Put(serverDir.path() + "/config.txt", file);
        const QString local = localDir.path() + "/config.txt";
        QElapsedTimer t;
        t.start();
        EXPECT_EQ(Read(host, local), " File ricevuto.");
        const qint64 ms = t.elapsed();
        EXPECT_EQ(Sha(Get(local)), Sha(file));
        return ms;
    }
    // Writes `local` (chosen in the file list) to the router.
    QString Write(const QString& host, const QString& dir, const QString& name)
    {
        w->jpAddr->setText(host);
        w->Dir1->SetPath(dir);
        w->File1->Refresh(); // the file was made after the list was read
        EXPECT_TRUE(w->File1->SelectFile(name));
        w->File1_Click();
        QPointer<frmWinsock> alive(w);
        w->cmdPut_Click();
        return alive ? w->ws1stat->text() : QString("<closed>");
    }

    ScopedTempCwd cwd;
    QTemporaryDir serverDir;
    QTemporaryDir localDir;
    frmWinsock* w = nullptr;
};

const qsizetype kSizes[] = {0, 1, 511, 512, 600, 1000, 1024, 1024 * 1024};

// ---- tftpd-hpa -----------------------------------------------------------------

TEST_F(Transfers, ReadsAndWritesEverySizeWithTftpdHpa)
{
    if (!TftpdHpa::Available())
        GTEST_SKIP() << "tftpd-hpa (/usr/sbin/in.tftpd) is not installed";
    TftpdHpa hpa;
    ASSERT_TRUE(hpa.Start(kHpa, serverDir.path()));
    for (qsizetype size : kSizes) {
        SCOPED_TRACE(size);
        const QByteArray file = Pattern(size, unsigned(size) + 1);
        Put(serverDir.path() + "/config.txt", file);
        const QString local = localDir.path() + "/config.txt";
        // The file list shows the local folder as it was before the file came.
        QFile::remove(local);
        w->Dir1->SetPath(localDir.path());
        w->File1->Refresh();
        ASSERT_EQ(w->File1->Path(), localDir.path());
        ASSERT_FALSE(w->File1->SelectFile("config.txt"));
        Put(local, "old contents");
        EXPECT_EQ(Read(kHpa, local), " File ricevuto.");
        EXPECT_EQ(Sha(Get(local)), Sha(file));
        EXPECT_EQ(w->lbrx->text().toLongLong(), size + 4 * (size / 512 + 1));
        EXPECT_EQ(w->lbrxblk->text().toLongLong(), size / 512 + 1);
        // The received file shows in the list at once.
        EXPECT_TRUE(w->File1->SelectFile("config.txt"));

        const QString name = QString("up%1.bin").arg(size);
        const QByteArray up = Pattern(size, unsigned(size) + 99);
        Put(localDir.path() + "/" + name, up);
        EXPECT_EQ(Write(kHpa, localDir.path(), name), " Trasmissione terminata.");
        EXPECT_TRUE(testing_support::WaitFor([&] { return Get(serverDir.path() + "/" + name).size() == size; }, 5000));
        EXPECT_EQ(Sha(Get(serverDir.path() + "/" + name)), Sha(up));
        EXPECT_EQ(w->lbtx->text().toLongLong(), size);
        EXPECT_EQ(w->lbtxblk->text().toLongLong(), size / 512 + 1);
        EXPECT_EQ(w->pbtx->value(), w->pbtx->maximum());
    }
}

TEST_F(Transfers, TftpdHpaRefusalShowsItsError)
{
    if (!TftpdHpa::Available())
        GTEST_SKIP() << "tftpd-hpa is not installed";
    TftpdHpa hpa;
    ASSERT_TRUE(hpa.Start(kHpa, serverDir.path()));
    const QString local = localDir.path() + "/config.txt";
    Put(local, "keep me");
    // No config.txt on the server: error 1 and its text, at most 15 characters.
    EXPECT_EQ(Read(kHpa, local), " Error, File not found, Op: 1");
    EXPECT_EQ(Get(local), "keep me");
}

// ---- marbeck-sim -----------------------------------------------------------------

TEST_F(Transfers, SimServesConfigTxtAndTakesWrites)
{
    SimProcess sim;
    ASSERT_TRUE(sim.start(kSim, {"--tftp-root", serverDir.path()}));
    const QString local = localDir.path() + "/config.txt";
    w->optascii->setChecked(true); // netascii names the transfer; the bytes are the bytes
    EXPECT_EQ(Read(kSim, local), " File ricevuto.");
    const QByteArray cfg = Get(local);
    EXPECT_TRUE(cfg.startsWith("System Code version: "));
    EXPECT_TRUE(cfg.contains("\r\nconsole end_load\r\n"));
    EXPECT_TRUE(cfg.contains("device_set-up device_name \"MLAN\""));
    EXPECT_TRUE(sim.output().contains("tftp rrq config.txt netascii 22222"));

    w->optbinary->setChecked(true);
    for (qsizetype size : kSizes) {
        SCOPED_TRACE(size);
        const QString name = QString("s%1.bin").arg(size);
        const QByteArray up = Pattern(size, unsigned(size) + 5);
        Put(localDir.path() + "/" + name, up);
        EXPECT_EQ(Write(kSim, localDir.path(), name), " Trasmissione terminata.");
        EXPECT_TRUE(testing_support::WaitFor(
            [&] { return sim.output().contains(QString("tftp received %1 %2").arg(name).arg(size)); }));
        EXPECT_EQ(Sha(Get(serverDir.path() + "/" + name)), Sha(up));
    }
}

TEST_F(Transfers, SimReadsEverySizeThroughTheEngine)
{
    // The window always reads "config.txt"; the engine reads any name.
    SimProcess sim;
    ASSERT_TRUE(sim.start(kSim, {"--tftp-root", serverDir.path()}));
    for (qsizetype size : kSizes) {
        SCOPED_TRACE(size);
        const QByteArray file = Pattern(size, unsigned(size) + 11);
        Put(serverDir.path() + QString("/r%1.bin").arg(size), file);
        const QString local = localDir.path() + QString("/r%1.bin").arg(size);
        ASSERT_TRUE(w->Engine().StartRead(kSim.toStdString(), QString("r%1.bin").arg(size).toStdString(),
                                          local.toStdString(), tftp::ModeCodeOctet));
        ASSERT_TRUE(testing_support::WaitFor([&] {
            w->Engine().Pass();
            return !w->Engine().Busy();
        }, 30000));
        EXPECT_EQ(w->Engine().LastOutcome(), tftp::Outcome::Received);
        EXPECT_EQ(Sha(Get(local)), Sha(file));
        EXPECT_EQ(w->Engine().State().TftpRxBytes, size + 4 * (size / 512 + 1));
    }
}

TEST_F(Transfers, SimAnsweringFromPort69IsServedToo)
{
    SimProcess sim;
    ASSERT_TRUE(sim.start(kSim, {"--tftp-root", serverDir.path(), "--tftp-same-port"}));
    const QString local = localDir.path() + "/config.txt";
    EXPECT_EQ(Read(kSim, local), " File ricevuto.");
    EXPECT_TRUE(Get(local).contains("console end_load"));
    const QByteArray up = Pattern(3000, 3);
    Put(localDir.path() + "/p69.bin", up);
    EXPECT_EQ(Write(kSim, localDir.path(), "p69.bin"), " Trasmissione terminata.");
    EXPECT_TRUE(testing_support::WaitFor([&] { return Get(serverDir.path() + "/p69.bin") == up; }));
}

TEST_F(Transfers, SimErrorAnswerIsShownAndNothingIsLost)
{
    SimProcess sim;
    ASSERT_TRUE(sim.start(kSim, {"--tftp-refuse", "2:Accesso negato al file"}));
    const QString local = localDir.path() + "/config.txt";
    Put(local, "old");
    EXPECT_EQ(Read(kSim, local), " Error, Accesso negato , Op: 2");
    EXPECT_EQ(Get(local), "old");
    // The status stays: no time-out comes after the server's answer.
    testing_support::RunEventsFor(1200);
    EXPECT_EQ(w->ws1stat->text(), " Error, Accesso negato , Op: 2");
}

TEST_F(Transfers, SilentServerTimesOutOnTheFirstAnswerCountdown)
{
    SimProcess sim;
    ASSERT_TRUE(sim.start(kSim, {"--tftp-ignore-requests"}));
    const QString local = localDir.path() + "/config.txt";
    Put(local, "old");
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(Read(kSim, local), " Timeout, chiusura connessione...");
    EXPECT_GE(t.elapsed(), 9000); // 99 ticks of 100 ms
    EXPECT_EQ(Get(local), "old");
    // The request was sent again while the countdown ran.
    EXPECT_GE(sim.output().count("tftp rrq config.txt"), 3);
}

TEST_F(Transfers, ServerFallingSilentMidTransferEndsBounded)
{
    SimProcess sim;
    ASSERT_TRUE(sim.start(kSim, {"--tftp-root", serverDir.path(), "--tftp-stall-after", "3"}));
    Put(localDir.path() + "/stall.bin", Pattern(20000, 9));
    // The engine's tests show the 30 s; here 4 s of silence end it.
    w->Engine().MutableSettings().giveUpTicks = 40;
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(Write(kSim, localDir.path(), "stall.bin"), " Timeout, chiusura connessione...");
    w->Engine().MutableSettings().giveUpTicks = tftp::TftpSettings{}.giveUpTicks;
    EXPECT_GE(t.elapsed(), 3900);
    EXPECT_LT(t.elapsed(), 20000);
    EXPECT_GE(w->Engine().Retransmissions(), 3); // after 0.3, 0.9 and 2.1 s
}

TEST_F(Transfers, AbortMidReadKeepsTheOldFile)
{
    if (!TftpdHpa::Available())
        GTEST_SKIP() << "tftpd-hpa is not installed";
    TftpdHpa hpa;
    ASSERT_TRUE(hpa.Start(kHpa, serverDir.path()));
    Put(serverDir.path() + "/config.txt", Pattern(4 * 1024 * 1024, 4));
    const QString local = localDir.path() + "/config.txt";
    Put(local, "the old config");
    // Abort once some blocks have arrived.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (w->Engine().Busy() && w->Engine().State().TftpRxBlock >= 20)
            w->tftpabort->click();
    });
    poll.start(1);
    EXPECT_EQ(Read(kHpa, local), " Sessione abortita.");
    poll.stop();
    EXPECT_GE(w->lbrxblk->text().toInt(), 20);
    EXPECT_EQ(Get(local), "the old config");
    EXPECT_EQ(QDir(localDir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"config.txt"});
}

TEST_F(Transfers, ExitMidTransferSendsNoFurtherPacket)
{
    // A hand-made server: acknowledges the request and block 1, then counts.
    QUdpSocket server;
    ASSERT_TRUE(server.bind(QHostAddress(kHpa), 69));
    QUdpSocket tid;
    ASSERT_TRUE(tid.bind(QHostAddress(kHpa), 0));
    int afterExit = 0;
    bool exited = false;
    QObject::connect(&server, &QUdpSocket::readyRead, [&] {
        while (server.hasPendingDatagrams()) {
            const auto d = server.receiveDatagram();
            tid.writeDatagram(QByteArray("\0\4\0\0", 4), d.senderAddress(), quint16(d.senderPort()));
        }
    });
    QObject::connect(&tid, &QUdpSocket::readyRead, [&] {
        while (tid.hasPendingDatagrams()) {
            const auto d = tid.receiveDatagram();
            if (exited) {
                ++afterExit;
                continue;
            }
            // Block 1 arrived: the user leaves the window.
            QTimer::singleShot(0, [&] {
                exited = true;
                if (FormIfLoaded<frmWinsock>())
                    w->cmdExit->click();
            });
        }
    });
    Put(localDir.path() + "/exit.bin", Pattern(50000, 2));
    EXPECT_EQ(Write(kHpa, localDir.path(), "exit.bin"), "<closed>");
    ASSERT_TRUE(exited);
    EXPECT_FALSE(FormIfLoaded<frmWinsock>());
    EXPECT_FALSE(Module1::TftpActive);
    testing_support::RunEventsFor(3000); // longer than several quiet periods
    EXPECT_EQ(afterExit, 0);
}

// ---- a lossy link ------------------------------------------------------------------

TEST_F(Transfers, LossyLinkReadAndWriteCompleteByteIdentical)
{
    if (!TftpdHpa::Available())
        GTEST_SKIP() << "tftpd-hpa is not installed";
    TftpdHpa hpa;
    // The server repeats after 300 ms of silence, as this client does.
    ASSERT_TRUE(hpa.Start(kHpa, serverDir.path(), 300000));
    LossSettings loss;
    loss.drop = 0.05;
    loss.duplicate = 0.05;
    loss.delay = 0.05;
    loss.seed = 20261212;
    LossyProxy proxy(kProxy, kHpa, loss);
    ASSERT_TRUE(proxy.Start());

    const qint64 readMs = ReadIdentical(kProxy, Pattern(256 * 1024, 77));
    QElapsedTimer t;

    const QByteArray up = Pattern(256 * 1024, 78);
    Put(localDir.path() + "/lossy.bin", up);
    t.start();
    EXPECT_EQ(Write(kProxy, localDir.path(), "lossy.bin"), " Trasmissione terminata.");
    const qint64 writeMs = t.elapsed();
    EXPECT_TRUE(testing_support::WaitFor([&] { return Get(serverDir.path() + "/lossy.bin") == up; }, 5000));
    EXPECT_GT(proxy.Dropped(), 0);
    EXPECT_GT(proxy.Duplicated(), 0);
    std::printf("[ lossy ] 256 KiB read %lld ms, write %lld ms; dropped %d, duplicated %d, delayed %d of %d\n",
                (long long)readMs, (long long)writeMs, proxy.Dropped(), proxy.Duplicated(), proxy.Delayed(),
                proxy.Forwarded());
}

// tftpd-hpa repeats a lost block after 1, 2, 4 and 8 s (its default -T of
// 1 s); a block lost four times in a row arrives 15 s after the previous one.
// The engine's tests show the 30 s rule with ticks; here the same loss with
// the server's quiet period shortened to 0.25 s (the whole pattern in under
// 4 s). MARBECK_LONG_TESTS=1 runs it with tftpd-hpa's default 1 s.
TEST_F(Transfers, ABlockLostFourTimesInARowStillArrivesFromTftpdHpa)
{
    if (!TftpdHpa::Available())
        GTEST_SKIP() << "tftpd-hpa is not installed";
    const bool longRun = qEnvironmentVariableIntValue("MARBECK_LONG_TESTS") == 1;
    TftpdHpa hpa;
    ASSERT_TRUE(hpa.Start(kHpa, serverDir.path(), longRun ? 1000000 : 250000));
    LossSettings loss;
    loss.seed = 4;
    loss.dropBlock = 3;
    loss.dropBlockCopies = 4;
    LossyProxy proxy(kProxy, kHpa, loss);
    ASSERT_TRUE(proxy.Start());
    const qint64 ms = ReadIdentical(kProxy, Pattern(4000, 41));
    EXPECT_EQ(proxy.BlockCopiesDropped(), 4);
    std::printf("[ lost x4 ] server repeat %s: read %lld ms, %d retransmissions by the client\n",
                longRun ? "1 s" : "0.25 s", (long long)ms, w->Engine().Retransmissions());
}

TEST_F(Transfers, TakenLocalPortFallsBackToAFreeOneWrittenToTheLog)
{
    // Another program holds the window's port 22222.
    QUdpSocket holder;
    ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, 22222));
    SimProcess sim;
    ASSERT_TRUE(sim.start(kSim));
    Module1::LogEnabled = true;
    Module1::LogOpen();
    const QString local = localDir.path() + "/config.txt";
    EXPECT_EQ(Read(kSim, local), " File ricevuto.");
    Module1::LogClose();
    Module1::LogEnabled = false;
    EXPECT_TRUE(Get(local).endsWith("console end_load\r\n"));
    EXPECT_NE(w->Engine().LocalPort(), 22222);
    const QByteArray log = Get("LOG.TXT");
    EXPECT_TRUE(log.contains("TX-> TFTP: porta locale 22222 occupata, uso la porta " +
                             QByteArray::number(w->Engine().LocalPort())))
        << log.toStdString();
}

// Names and ERROR texts are single bytes (Latin-1) on the wire.
TEST_F(Transfers, NameAndServerErrorTextAreLatin1OnTheWire)
{
    QUdpSocket server;
    ASSERT_TRUE(server.bind(QHostAddress(kSim), 69));
    QByteArray request;
    QObject::connect(&server, &QUdpSocket::readyRead, [&] {
        while (server.hasPendingDatagrams()) {
            const QNetworkDatagram d = server.receiveDatagram();
            if (!request.isEmpty())
                continue;
            request = d.data();
            // "Città non trovata" in Latin-1: the window shows 15 characters.
            server.writeDatagram(QByteArray("\x00\x05\x00\x01" "Citt\xE8 non trovata\x00", 22),
                                 d.senderAddress(), quint16(d.senderPort()));
        }
    });
    const QString name = QString::fromUtf8("citt\xC3\xA0.bin");
    Put(localDir.path() + "/" + name, "x");
    EXPECT_EQ(Write(kSim, localDir.path(), name), QString::fromUtf8(" Error, Citt\xC3\xA8 non trova, Op: 1"));
    EXPECT_EQ(request, QByteArray("\x00\x02" "citt\xE0.bin\x00octet\x00", 18));
}

// A read to an address that has no route ends at once, with the send's own
// error, not after the first-answer countdown. The test makes a network
// namespace of its own (this thread only) where nothing is routed, not even
// loopback, and returns to its own namespace afterwards.
TEST_F(Transfers, ReadToAnAddressWithNoRouteEndsAtOnce)
{
    const int home = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(home, 0);
    if (::unshare(CLONE_NEWNET) != 0) {
        ::close(home);
        GTEST_SKIP() << "a network namespace needs CAP_SYS_ADMIN";
    }
    const Ended e = FailingRead("127.0.4.9");
    EXPECT_EQ(::setns(home, CLONE_NEWNET), 0);
    ::close(home);
    EXPECT_EQ(e.status, " Errore Send, Chiusura connessione, 10051 !");
    EXPECT_LT(e.ms, 2000);
    std::printf("[ no route ] read ended after %lld ms\n", (long long)e.ms);
}

// Nothing listens at the router's TFTP port: the kernel's ICMP "port
// unreachable" ends the read at once, not after the 10 s countdown.
TEST_F(Transfers, PortUnreachableEndsTheReadAtOnce)
{
    const Ended e = FailingRead("127.0.4.9");
    EXPECT_EQ(e.status, " Router irraggiungibile, Chiusura connessione, 10054 !");
    EXPECT_LT(e.ms, 2000);
    EXPECT_EQ(w->Engine().LastOutcome(), tftp::Outcome::Unreachable);
    std::printf("[ port unreachable ] read ended after %lld ms\n", (long long)e.ms);
}

TEST_F(Transfers, LossyLinkWithTheSimulator)
{
    SimProcess sim;
    ASSERT_TRUE(sim.start(kSim, {"--tftp-root", serverDir.path()}));
    LossSettings loss;
    loss.drop = 0.05;
    loss.duplicate = 0.05;
    loss.delay = 0.05;
    loss.seed = 7;
    LossyProxy proxy(kProxy, kSim, loss);
    ASSERT_TRUE(proxy.Start());
    const QByteArray up = Pattern(256 * 1024, 79);
    Put(localDir.path() + "/lossy2.bin", up);
    EXPECT_EQ(Write(kProxy, localDir.path(), "lossy2.bin"), " Trasmissione terminata.");
    EXPECT_TRUE(testing_support::WaitFor([&] { return Get(serverDir.path() + "/lossy2.bin") == up; }, 5000));
    const QString local = localDir.path() + "/config.txt";
    EXPECT_EQ(Read(kProxy, local), " File ricevuto.");
    EXPECT_TRUE(Get(local).endsWith("console end_load\r\n"));
}

} // namespace
