// The router's TFTP server (RFC 1350) on port tftpPort of the simulator's
// address. It hands out "config.txt" made from the router's settings, serves
// and accepts other files in a folder it is given, and answers each transfer
// from a port of its own (or from port 69, when told to).
//
// Events on stdout, one line each:
//   tftp rrq NAME MODE PORT | tftp wrq NAME MODE PORT | tftp sent NAME BYTES
//   tftp received NAME BYTES | tftp refused NAME CODE | tftp timeout NAME
//   tftp stranger PORT (a datagram from a port that is not the transfer's)
#pragma once

#include "RouterState.h"
#include "SimOptions.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUdpSocket>
#include <map>
#include <memory>
#include <string>

struct TftpServerOptions {
    QString root;              // folder for other files and for writes ("" = none)
    bool samePort = false;     // answer every transfer from the server port itself
    int refuseCode = -1;       // >= 0: answer every request with this ERROR
    QString refuseText;
    bool ignoreRequests = false; // never answer a request
    int stallAfter = -1;       // >= 0: fall silent after this many packets of a transfer
    int retransmitMs = 500;    // quiet period before the server repeats its last packet
    int maxRetransmits = 6;
};

class TftpServer : public QObject {
    Q_OBJECT
public:
    TftpServer(RouterState& state, const SimOptions& options, TftpServerOptions tftp,
               QObject* parent = nullptr);
    ~TftpServer() override;
    bool Start();

private:
    struct Transfer;
    void OnServerDatagram();
    void OnRequest(const QByteArray& d, const QHostAddress& from, quint16 port);
    void OnTransferDatagram(Transfer& t, const QByteArray& d, quint16 fromPort);
    void Send(Transfer& t, const QByteArray& packet, bool track = true);
    void SendNextData(Transfer& t);
    void Finish(Transfer& t, int lingerMs);
    void Event(const std::string& line);
    static QString Key(const QHostAddress& a, quint16 port);

    RouterState& state_;
    const SimOptions& options_;
    TftpServerOptions tftp_;
    QUdpSocket server_;
    std::map<QString, std::unique_ptr<Transfer>> transfers_;
};
