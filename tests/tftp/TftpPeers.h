// Real peers for the TFTP tests: Debian's tftpd-hpa on a loopback address and
// a temporary folder, and a seeded lossy UDP proxy that drops, duplicates and
// delays datagrams both ways while keeping each server port apart (so RFC 1350
// transfer identifiers still mean something through it).
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <map>
#include <memory>
#include <random>

class TftpdHpa {
public:
    // Serves `dir` on address:69 (chroot, uploads may create files).
    // `retransmitUs` is the server's own quiet period before it repeats.
    bool Start(const QString& address, const QString& dir, int retransmitUs = 1000000);
    void Stop();
    ~TftpdHpa() { Stop(); }
    static bool Available();
private:
    std::unique_ptr<QProcess> proc_;
};

struct LossSettings {
    double drop = 0.0;       // share of datagrams lost, each way
    double duplicate = 0.0;  // share sent twice
    double delay = 0.0;      // share held back for up to maxDelayMs
    int maxDelayMs = 30;
    unsigned seed = 1;
    // The first `dropBlockCopies` DATA datagrams numbered `dropBlock` from the
    // server are lost (0 = none).
    int dropBlock = 0;
    int dropBlockCopies = 0;
};

class LossyProxy : public QObject {
    Q_OBJECT
public:
    // Clients talk to front:69; datagrams go on to server:69 and back.
    LossyProxy(const QString& front, const QString& server, LossSettings s);
    bool Start();
    int Dropped() const { return dropped_; }
    int Duplicated() const { return duplicated_; }
    int Delayed() const { return delayed_; }
    int Forwarded() const { return forwarded_; }
    int BlockCopiesDropped() const { return blockCopiesDropped_; }
private:
    void Forward(QUdpSocket* via, const QByteArray& d, const QHostAddress& to, quint16 port);
    void OnFront(QUdpSocket* s, quint16 serverPort);
    void OnBack();
    QUdpSocket* FrontFor(quint16 serverPort);

    QHostAddress front_, server_;
    LossSettings s_;
    std::mt19937 rng_;
    QUdpSocket front69_;
    QUdpSocket back_;
    std::map<quint16, std::unique_ptr<QUdpSocket>> fronts_; // server port -> our face for it
    QHostAddress client_;
    quint16 clientPort_ = 0;
    int dropped_ = 0, duplicated_ = 0, delayed_ = 0, forwarded_ = 0;
    int blockCopiesDropped_ = 0;
};
