// The router's telnet service: negotiates options the way a Marbeck LAN
// router does, asks for the login password, then hands the connection to a
// MenuSession.
#pragma once

#include "MenuSession.h"
#include "RouterState.h"
#include "SimOptions.h"

#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <deque>
#include <memory>
#include <random>
#include <string>

class TelnetConnection;

class TelnetServer : public QObject {
    Q_OBJECT
public:
    TelnetServer(RouterState& state, const SimOptions& options, QObject* parent = nullptr);
    // Listens on options.address:options.telnetPort. False (and a message on
    // stderr) when the port cannot be bound.
    bool Start();

private:
    void OnNewConnection();

    RouterState& state_;
    const SimOptions& options_;
    QTcpServer server_;
    quint32 connectionCount_ = 0;
};

// One client. Telnet commands are taken out of what it sends (RFC 854), the
// rest goes to the login and then to the menus.
class TelnetConnection : public QObject {
    Q_OBJECT
public:
    TelnetConnection(QTcpSocket* socket, RouterState& state, const SimOptions& options,
                     quint32 seed, QObject* parent = nullptr);

private:
    enum class Phase { Password, Menus, Closing };

    void OnReadyRead();
    void OnData(const std::string& data);
    void OnCommand(unsigned char verb, unsigned char option);
    void OnSubnegotiation(const std::string& sb);
    void OnLoginInput(const std::string& data);
    // Text to the client: IAC doubled, then queued.
    void WriteData(const std::string& bytes);
    // Telnet commands to the client, as they are.
    void WriteRaw(const std::string& bytes);
    void FlushOne();
    void CloseSoon();
    void Event(const std::string& line);

    QPointer<QTcpSocket> socket_;
    RouterState& state_;
    const SimOptions& options_;
    std::mt19937 rng_;
    std::string outQueue_;   // bytes not yet written
    QTimer writeTimer_;      // drains outQueue_ in pieces when writes are split
    bool closeAfterDrain_ = false;

    // Receiving parser (RFC 854): 0 data, 1 after IAC, 2 after verb, 3 in SB, 4 SB after IAC.
    int rxState_ = 0;
    unsigned char rxVerb_ = 0;
    std::string sb_;

    Phase phase_ = Phase::Password;
    std::string loginLine_;
    bool lastWasCr_ = false;
    int failures_ = 0;
    std::unique_ptr<MenuSession> menus_;
};
