/*
 * Runs the router's load procedure as a mode machine driven by menu lines, Qt timers and UDP
 * sockets. "Network none" at cursor level 3 calls Restart, and a timer then enters load mode.
 * There TakeWriteRequest opens a transfer socket and OnTransferDatagram collects DATA blocks in
 * order. The first short block stores the file and starts programTimer_, whose Program ticks print
 * the flash messages and end in Operational. mode_ and gone_ together decide Reachable, which
 * OnEcho consults for each datagram.
 */
#include "LoadProcedure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>

namespace {

// Each constructor sets this, and only the destructor of the instance it still names clears it, so
// Instance() returns the latest live procedure.
LoadProcedure* g_instance = nullptr;

// Reads a big-endian 16-bit value, so the caller must keep at + 1 in range. The bytes 0x01 0x2C
// give 300.
quint16 Be16(const QByteArray& d, int at)
{
    return quint16((quint8(d[at]) << 8) | quint8(d[at + 1]));
}

// A TFTP ACK is opcode 4 followed by the block number, both big-endian; block 300 gives the bytes
// 0, 4, 1, 44.
QByteArray Ack(quint16 block)
{
    QByteArray a(4, '\0');
    a[1] = 4;
    a[2] = char(block >> 8);
    a[3] = char(block & 0xff);
    return a;
}

QByteArray Error(quint16 code, const char* text)
{
    QByteArray e(4, '\0');
    e[1] = 5;
    e[2] = char(code >> 8);
    e[3] = char(code & 0xff);
    e += text;
    e += '\0';
    return e;
}

const char* const kFlashMessages[] = {
    "\r\nProgramming FLASH...\r\n",
    "Programming complete\r\n",
    "Verifying FLASH...\r\n",
    "Resetting...\r\n",
    "\r\nMarbeck LAN - OPERATIONAL mode\r\n",
};

} // namespace

LoadProcedure::LoadProcedure(RouterState& state, const SimOptions& options, const LoadOptions& load,
                             QObject* parent)
    : QObject(parent), state_(state), options_(options), load_(load)
{
    g_instance = this;
    programTimer_.setSingleShot(true);
    connect(&programTimer_, &QTimer::timeout, this, &LoadProcedure::Program);
}

LoadProcedure::~LoadProcedure()
{
    if (g_instance == this)
        g_instance = nullptr;
}

LoadProcedure* LoadProcedure::Instance() { return g_instance; }

bool LoadProcedure::Reachable() const
{
    if (mode_ == Mode::Operational || mode_ == Mode::LoadMode)
        return true;
    // Restarting and Programming answer only with keepAnswering, and even then not inside the down
    // gap.
    return load_.keepAnswering && !gone_;
}

bool LoadProcedure::StartEcho()
{
    if (load_.echoPort == 0)
        return true;
    echo_ = std::make_unique<QUdpSocket>();
    if (!echo_->bind(QHostAddress(options_.address), load_.echoPort)) {
        std::fprintf(stderr, "marbeck-sim: echo port %u: %s\n", unsigned(load_.echoPort),
                     qPrintable(echo_->errorString()));
        echo_.reset();
        return false;
    }
    connect(echo_.get(), &QUdpSocket::readyRead, this, &LoadProcedure::OnEcho);
    return true;
}

void LoadProcedure::OnEcho()
{
    while (echo_ && echo_->hasPendingDatagrams()) {
        QByteArray d(int(echo_->pendingDatagramSize()), '\0');
        QHostAddress from;
        quint16 port = 0;
        echo_->readDatagram(d.data(), d.size(), &from, &port);
        const bool up = Reachable();
        // echoState_ starts at -1, so the first datagram always logs up or down; after that, only
        // a change is logged.
        if (int(up) != echoState_) {
            echoState_ = int(up);
            Event(up ? "load echo up" : "load echo down");
        }
        if (up)
            echo_->writeDatagram(d, from, port);
    }
}

void LoadProcedure::Event(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void LoadProcedure::Print(const std::string& text)
{
    if (consoleWrite)
        consoleWrite(text);
}

bool LoadProcedure::OnMenuCommand(Cursor& cursor, const std::string& line, std::string& reply,
                                  const std::function<void()>& closeSession)
{
    // Outside Operational every line falls through with false, so the caller handles it.
    if (mode_ != Mode::Operational)
        return false;
    // Configuration works at any level and resets the cursor to 1. The other steps need exactly
    // the level before them, so Access typed at level 0 returns false.
    if (line == "Configuration") {
        cursor.level = 1;
        reply = "\r\n CONFIGURATION \r\n  Access\r\n  Network\r\n  Lan\r\n>";
        return true;
    }
    if (line == "Access" && cursor.level == 1) {
        cursor.level = 2;
        reply = "\r\n ACCESS \r\n  Telnet\r\n  Load_FLASH\r\n>";
        return true;
    }
    if (line == "Load_FLASH" && cursor.level == 2) {
        cursor.level = 3;
        reply = "\r\n LOAD FLASH \r\n  Network <none|lan>\r\n>";
        return true;
    }
    // "Network " is the parameter keyword and "none" its value: a menu that
    // takes the keyword on its blank hands over only the value.
    if ((line == "Network none" || line == "none") && cursor.level == 3) {
        // The cursor goes back to the main menu even when the restart is ignored.
        cursor.level = 0;
        reply = "\r\nRestarting in load mode...\r\n";
        if (load_.neverRestart) {
            Event("load restart ignored");
            return true;
        }
        Restart();
        // closeSession runs from the event loop only after this method has returned, so the reply
        // is already handed back when the session closes.
        if (closeSession)
            QTimer::singleShot(0, this, closeSession);
        return true;
    }
    return false;
}

void LoadProcedure::Restart()
{
    mode_ = Mode::Restarting;
    gone_ = false;
    Event("load restart");
    QTimer::singleShot(load_.restartMs, this, &LoadProcedure::EnterLoadMode);
    // With restartMs 1200 and downMs 300, the router is marked gone at 900 ms, so it is down for
    // the last 300 ms before load mode. A downMs above restartMs marks it gone at once. The mode
    // check leaves gone_ alone once the mode has moved on.
    if (load_.keepAnswering && load_.downMs > 0)
        QTimer::singleShot(std::max(0, load_.restartMs - load_.downMs), this, [this] {
            if (mode_ == Mode::Restarting)
                gone_ = true;
        });
}

void LoadProcedure::EnterLoadMode()
{
    mode_ = Mode::LoadMode;
    gone_ = false;
    expected_ = 1;
    transferDone_ = false;
    incoming_.clear();
    Print("\r\nBoot loader\r\nLoad mode\r\n");
    Event("load mode");
}

bool LoadProcedure::TakeWriteRequest(const QByteArray& d, const QHostAddress& from, quint16 port)
{
    // False is returned only for the wrong mode, a datagram under 4 bytes, or a second byte other
    // than 2 (WRQ). Every other datagram is claimed, even a malformed one.
    if (mode_ != Mode::LoadMode || d.size() < 4 || d[1] != 2)
        return false;
    int nameEnd = d.indexOf('\0', 2);
    if (nameEnd < 0)
        return true;
    int modeEnd = d.indexOf('\0', nameEnd + 1);
    QByteArray name = d.mid(2, nameEnd - 2);
    QByteArray mode = modeEnd < 0 ? QByteArray() : d.mid(nameEnd + 1, modeEnd - nameEnd - 1);
    Event("load tftp wrq " + name.toStdString() + " " + mode.toStdString());
    if (load_.tftpSilent)
        return true;
    transfer_ = std::make_unique<QUdpSocket>();
    if (!transfer_->bind(QHostAddress(options_.address), 0)) {
        Event("load tftp transfer port failed");
        transfer_.reset();
        return true;
    }
    connect(transfer_.get(), &QUdpSocket::readyRead, this, &LoadProcedure::OnTransferDatagram);
    peer_ = from;
    peerPort_ = port;
    // The ERROR goes out from the transfer port. The mode stays LoadMode, so another request can
    // follow.
    if (load_.tftpError) {
        transfer_->writeDatagram(Error(2, "Flash locked"), peer_, peerPort_);
        return true;
    }
    // The file name is kept without any path the request may carry.
    pendingName_ = QFileInfo(QString::fromLatin1(name)).fileName();
    expected_ = 1;
    incoming_.clear();
    transferDone_ = false;
    transfer_->writeDatagram(Ack(0), peer_, peerPort_);
    return true;
}

void LoadProcedure::OnTransferDatagram()
{
    while (transfer_ && transfer_->hasPendingDatagrams()) {
        QByteArray d(int(transfer_->pendingDatagramSize()), '\0');
        QHostAddress from;
        quint16 port = 0;
        transfer_->readDatagram(d.data(), d.size(), &from, &port);
        if (d.size() < 4)
            continue;
        Event("load tftp rx " + std::to_string(int(quint8(d[1]))) + " " + std::to_string(Be16(d, 2)));
        // RFC 1350: a packet from another port is not of this transfer.
        if (from != peer_ || port != peerPort_) {
            transfer_->writeDatagram(Error(5, "Unknown TID"), from, port);
            continue;
        }
        // Only DATA (opcode 3) counts. Once the file is done, only a repeat of its last block gets
        // through, and it is acknowledged again.
        if (d[1] != 3 || (transferDone_ && Be16(d, 2) != quint16(expected_ - 1)))
            continue;
        const quint16 block = Be16(d, 2);
        if (block == quint16(expected_ - 1)) {
            // The ACK was lost: acknowledge again, take nothing.
            transfer_->writeDatagram(Ack(block), peer_, peerPort_);
            continue;
        }
        // A gap or a later block is dropped without an ACK, so the sender retries.
        if (block != expected_)
            continue;
        incoming_ += d.mid(4);
        transfer_->writeDatagram(Ack(block), peer_, peerPort_);
        ++expected_;
        // A payload under 512 bytes ends the file: 1300 bytes arrive as 512, 512 and 276, and a
        // file of exactly 512 bytes ends with an empty block 2.
        if (d.size() - 4 < 512 && !transferDone_) {
            transferDone_ = true;
            received_ = incoming_;
            receivedName_ = pendingName_;
            // A file that cannot be kept is said, not taken for kept: a test
            // that reads it back would otherwise find nothing or an old copy.
            std::string notKept;
            // Without keepDir or a name, the file stays in memory only and still counts as
            // received.
            if (!load_.keepDir.isEmpty() && !receivedName_.isEmpty()) {
                QFile f(QDir(load_.keepDir).filePath(receivedName_));
                if (!f.open(QIODevice::WriteOnly))
                    notKept = f.errorString().toStdString();
                else if (f.write(received_) != received_.size() || !f.flush())
                    notKept = f.errorString().toStdString();
                else
                    f.close();
                if (notKept.empty() && f.error() != QFileDevice::NoError)
                    notKept = f.errorString().toStdString();
            }
            if (notKept.empty())
                Event("load received " + receivedName_.toStdString() + " " + std::to_string(received_.size()));
            else
                Event("load not kept " + receivedName_.toStdString() + " " + std::to_string(received_.size()) +
                      ": " + notKept);
            mode_ = Mode::Programming;
            programStep_ = 0;
            Event("load programming");
            programTimer_.start(load_.stepMs);
        }
    }
}

void LoadProcedure::Program()
{
    const int n = int(sizeof kFlashMessages / sizeof kFlashMessages[0]);
    if (programStep_ < n)
        Print(kFlashMessages[programStep_]);
    // From "Resetting" until operational the router is down, whatever it does
    // while it programs; a router that kept answering is down for downMs.
    const bool resetting = programStep_ == n - 2;
    // The fourth message, Resetting..., is the step at which the router goes down.
    if (resetting)
        gone_ = true;
    ++programStep_;
    if (programStep_ < n) {
        // With keepAnswering, stepMs 250 and downMs 1000, the next message comes 1000 ms after
        // Resetting, so the router is down for at least downMs.
        programTimer_.start(resetting && load_.keepAnswering ? std::max(load_.stepMs, load_.downMs) : load_.stepMs);
        return;
    }
    // The transfer socket lives until here, so repeats of the last block during programming are
    // still acknowledged.
    transfer_.reset();
    gone_ = false;
    mode_ = Mode::Operational;
    Event("load operational");
}
