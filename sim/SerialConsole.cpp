/*
 * Plays the router's serial console on a pseudo-terminal. Start opens the pty, sets the slave raw
 * at 9600 baud, links the given path to the slave device, watches the master with a
 * QSocketNotifier and gives the load procedure a write callback. OnReadable collects bytes into
 * line_ and passes each CR-ended line to OnLine. OnLine moves through Idle, AwaitTerminalType,
 * AwaitPassword and Menus, and in Menus forwards lines to the load procedure. Lines are answered
 * only while that procedure is Operational. The destructor undoes Start.
 */
#include "SerialConsole.h"

#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

SerialConsole::SerialConsole(const SimOptions& options, LoadProcedure& load, const QString& linkPath,
                             const QString& scenario, QObject* parent)
    : QObject(parent), options_(options), load_(load), linkPath_(linkPath), scenario_(scenario)
{
}

// consoleWrite is cleared first so the load procedure cannot write through a console that is being
// destroyed; the notifier goes before its descriptor is closed.
SerialConsole::~SerialConsole()
{
    load_.consoleWrite = nullptr;
    notifier_.reset();
    if (master_ >= 0)
        ::close(master_);
    if (slaveKeep_ >= 0)
        ::close(slaveKeep_);
    // The link points at a device that is gone now.
    QFile::remove(linkPath_);
}

void SerialConsole::Event(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

bool SerialConsole::Start()
{
    char name[128] = {};
    // name receives the slave device path, which becomes the target of the link.
    if (::openpty(&master_, &slaveKeep_, name, nullptr, nullptr) != 0) {
        std::fprintf(stderr, "marbeck-sim: openpty: %s\n", std::strerror(errno));
        return false;
    }
    // Raw line: no echo or translation by the pty itself; the console echoes
    // what it wants, as a router's UART would.
    termios t{};
    // The settings go on the slave side; if tcgetattr fails, the pty keeps its default line
    // settings.
    if (::tcgetattr(slaveKeep_, &t) == 0) {
        ::cfmakeraw(&t);
        ::cfsetispeed(&t, B9600);
        ::cfsetospeed(&t, B9600);
        ::tcsetattr(slaveKeep_, TCSANOW, &t);
    }
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    // An existing file or stale link at the path is removed first, because symlink fails when the
    // path exists.
    QFile::remove(linkPath_);
    if (::symlink(name, linkPath_.toLocal8Bit().constData()) != 0) {
        std::fprintf(stderr, "marbeck-sim: symlink %s: %s\n", qPrintable(linkPath_), std::strerror(errno));
        return false;
    }
    notifier_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &SerialConsole::OnReadable);
    // The callback captures this; the destructor clears it again.
    load_.consoleWrite = [this](const std::string& s) { Write(s); };
    Event("serial link " + linkPath_.toStdString() + " -> " + name);
    return true;
}

// Writes until all bytes are out, at most 200 tries. A full pty (EAGAIN) or an interrupted write
// causes a 1 ms pause, so the wait is bounded to about 200 ms. Any other error stops at once, and
// what is left is dropped.
void SerialConsole::Write(const std::string& text)
{
    std::size_t off = 0;
    // Bounded: a pty that stays full for long means nobody reads; drop the rest.
    for (int tries = 0; off < text.size() && tries < 200; ++tries) {
        ssize_t n = ::write(master_, text.data() + off, text.size() - off);
        if (n > 0)
            off += std::size_t(n);
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
        else
            ::usleep(1000);
    }
}

// Reads at most 64 buffers of 512 bytes per notification and leaves the rest for the next one.
// Only CR ends a line. Ctrl-C (byte 3) discards the half-typed line. Other control bytes are
// dropped, and there is no backspace editing.
void SerialConsole::OnReadable()
{
    char buf[512];
    for (int i = 0; i < 64; ++i) {
        ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0)
            return;
        for (ssize_t k = 0; k < n; ++k) {
            const char c = buf[k];
            if (c == '\r') {
                std::string line;
                line.swap(line_);
                Write("\r\n");
                OnLine(line);
            } else if (c == '\n') {
                // a line end is CR alone; LF is passed over
            } else if (c == 3) {
                line_.clear();
            } else if ((unsigned char)c >= 32) {
                line_ += c;
                if (state_ != State::AwaitPassword)
                    Write(std::string(1, c));   // the password is not echoed
            }
        }
    }
}

void SerialConsole::MainMenu()
{
    cursor_ = {};
    Write("\r\n MAIN \r\n  Configuration\r\n  Statistics\r\n  Diagnostics\r\n  Logout\r\n>");
}

void SerialConsole::OnLine(const std::string& line)
{
    // The password is logged as one '*' per character, so its length stays visible but not its
    // text.
    Event("serial line " + (state_ == State::AwaitPassword ? std::string(line.size(), '*') : line));
    // While the load procedure is not Operational, lines are still logged but get no answer.
    if (load_.CurrentMode() != LoadProcedure::Mode::Operational)
        return;   // the loader does not talk
    switch (state_) {
    case State::Idle:
        // An empty line normally just gets the prompt. After the ctrl-c trick, or once for the
        // terminal-type scenario, it asks for the terminal type instead.
        if (line.empty()) {
            if (afterCtrlC_) {
                Write("terminal type:");
                state_ = State::AwaitTerminalType;
            } else if (scenario_ == "terminal-type" && !terminalTypeAsked_) {
                terminalTypeAsked_ = true;
                Write("terminal type:");
                state_ = State::AwaitTerminalType;
            } else {
                Write(">");
            }
        } else if (line == "login") {
            // In the ctrl-c scenario only the first "login" is interrupted; afterCtrlC_ then
            // routes the next empty line to the terminal type question.
            if (scenario_ == "ctrl-c" && !afterCtrlC_) {
                afterCtrlC_ = true;
                Write("^C\r\n");
            } else {
                Write("password:");
                state_ = State::AwaitPassword;
            }
        } else {
            Write(">");
        }
        break;
    case State::AwaitTerminalType:
        // Any answer to the terminal type question is accepted, and its text is not looked at.
        if (afterCtrlC_) {
            // A console interrupted mid-login comes back into its menus.
            afterCtrlC_ = false;
            state_ = State::Menus;
            MainMenu();
        } else {
            state_ = State::Idle;
        }
        break;
    case State::AwaitPassword:
        if (line == options_.password.toStdString()) {
            Event("serial login ok");
            state_ = State::Menus;
            MainMenu();
        } else {
            // A refused password is asked for again, as the telnet login does.
            Event("serial login failed");
            Write("Login incorrect\r\npassword:");
        }
        break;
    case State::Menus: {
        std::string reply;
        // If the command takes the load procedure out of Operational, the session falls back to
        // Idle with a fresh cursor, so a later login starts again at the top.
        if (load_.OnMenuCommand(cursor_, line, reply)) {
            Write(reply);
            if (load_.CurrentMode() != LoadProcedure::Mode::Operational) {
                // The router restarts: the console session is over.
                state_ = State::Idle;
                cursor_ = {};
            }
        } else if (line == "Logout") {
            state_ = State::Idle;
            Write(">");
        } else {
            Write(">");
        }
        break;
    }
    }
}
