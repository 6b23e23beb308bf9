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
#include <gtest/gtest.h>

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
        Put(local, "old contents");
        EXPECT_EQ(Read(kHpa, local), " File ricevuto.");
        EXPECT_EQ(Sha(Get(local)), Sha(file));
        EXPECT_EQ(w->lbrx->text().toLongLong(), size + 4 * (size / 512 + 1));
        EXPECT_EQ(w->lbrxblk->text().toLongLong(), size / 512 + 1);
        EXPECT_TRUE(w->File1->SelectFile("config.txt") || w->File1->Path() != localDir.path());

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
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(Write(kSim, localDir.path(), "stall.bin"), " Timeout, chiusura connessione...");
    EXPECT_LT(t.elapsed(), 60000);
    EXPECT_EQ(w->Engine().Retransmissions(), w->Engine().Settings().maxRetransmits);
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

    const QByteArray file = Pattern(256 * 1024, 77);
    Put(serverDir.path() + "/config.txt", file);
    const QString local = localDir.path() + "/config.txt";
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(Read(kProxy, local), " File ricevuto.");
    const qint64 readMs = t.elapsed();
    EXPECT_EQ(Sha(Get(local)), Sha(file));

    const QByteArray up = Pattern(256 * 1024, 78);
    Put(localDir.path() + "/lossy.bin", up);
    t.restart();
    EXPECT_EQ(Write(kProxy, localDir.path(), "lossy.bin"), " Trasmissione terminata.");
    const qint64 writeMs = t.elapsed();
    EXPECT_TRUE(testing_support::WaitFor([&] { return Get(serverDir.path() + "/lossy.bin") == up; }, 5000));
    EXPECT_GT(proxy.Dropped(), 0);
    EXPECT_GT(proxy.Duplicated(), 0);
    std::printf("[ lossy ] 256 KiB read %lld ms, write %lld ms; dropped %d, duplicated %d, delayed %d of %d\n",
                (long long)readMs, (long long)writeMs, proxy.Dropped(), proxy.Duplicated(), proxy.Delayed(),
                proxy.Forwarded());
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
