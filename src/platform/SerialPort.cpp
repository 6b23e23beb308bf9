/*
 * Maps COM port numbers to device paths and drives QSerialPort with them, turning a refused open
 * into a classified, Italian explanation. Device choice tries this run's overrides first, then the
 * MARBECK_COM<n> environment variable, then the settings file, then /dev/ttyS<n-1>. SerialPort
 * keeps the line-settings text and applies it at Open, along with the RTS and DTR flags. Incoming
 * bytes raise OnComm. Read, write, resource and permission errors on an open port, and short
 * writes, all go through Lost. Lost marks the line lost, queues the close and calls OnLineLost;
 * the next Open clears that state and reopens.
 */
#include "platform/SerialPort.h"

#include "platform/Settings.h"

#include <QSerialPort>
#include <QStringList>
#include <cerrno>
#include <grp.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
// Created on first use and kept for the whole run, keyed by port number; SetComPortDevice fills
// and empties it.
std::map<int, std::string>& DeviceOverrides()
{
    static std::map<int, std::string> m;
    return m;
}

struct LineSettings {
    qint32 baud = 9600;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;
};

// On failure `out` may already be partly written (the baud is set before parity is checked), so
// callers parse into a fresh LineSettings.
bool ParseSettings(const std::string& text, LineSettings& out)
{
    // Exactly four comma-separated fields: "9600,N,8" gives three and "9600,N,8,1," gives five,
    // and both are refused.
    const QStringList parts = QString::fromLatin1(text.c_str()).split(',');
    if (parts.size() != 4)
        return false;
    bool ok = false;
    const int baud = parts[0].trimmed().toInt(&ok);
    if (!ok || baud < 50 || baud > 4000000)
        return false;
    out.baud = baud;
    const QString parity = parts[1].trimmed().toUpper();
    if (parity == "N") out.parity = QSerialPort::NoParity;
    else if (parity == "E") out.parity = QSerialPort::EvenParity;
    else if (parity == "O") out.parity = QSerialPort::OddParity;
    else if (parity == "M") out.parity = QSerialPort::MarkParity;
    else if (parity == "S") out.parity = QSerialPort::SpaceParity;
    else return false;
    const int bits = parts[2].trimmed().toInt(&ok);
    if (!ok || bits < 5 || bits > 8)
        return false;
    // Relies on QSerialPort's Data5 to Data8 having the values 5 to 8.
    out.dataBits = static_cast<QSerialPort::DataBits>(bits);
    const QString stop = parts[3].trimmed();
    if (stop == "1") out.stopBits = QSerialPort::OneStop;
    else if (stop == "1.5") out.stopBits = QSerialPort::OneAndHalfStop;
    else if (stop == "2") out.stopBits = QSerialPort::TwoStop;
    else return false;
    return true;
}
} // namespace

std::string ComPortDevice(int port)
{
    const auto it = DeviceOverrides().find(port);
    if (it != DeviceOverrides().end())
        return it->second;
    const QByteArray env = qgetenv(("MARBECK_COM" + std::to_string(port)).c_str());
    if (!env.isEmpty())
        return env.toStdString();
    const std::string fromFile = Settings::ComPortDevice(port);
    if (!fromFile.empty())
        return fromFile;
    // With no override, COM2 gives /dev/ttyS1.
    return "/dev/ttyS" + std::to_string(port - 1);
}

SerialOpenFailure ClassifyOpenFailure(const std::string& device, bool qtPermissionError)
{
    struct stat st {};
    // EACCES here means a directory on the path cannot be searched; any other stat error, such as
    // ENOENT, counts as missing.
    if (::stat(device.c_str(), &st) != 0)
        return errno == EACCES ? SerialOpenFailure::NoPermission : SerialOpenFailure::Missing;
    if (::access(device.c_str(), R_OK | W_OK) != 0)
        return SerialOpenFailure::NoPermission;
    // Qt reports a device another program holds (its lock file, or an
    // exclusive tty) as a permission error.
    return qtPermissionError ? SerialOpenFailure::Busy : SerialOpenFailure::Other;
}

// Empty when stat fails or the gid has no group entry.
std::string DeviceGroup(const std::string& device)
{
    struct stat st {};
    if (::stat(device.c_str(), &st) != 0)
        return {};
    const group* g = ::getgrgid(st.st_gid);
    return g && g->gr_name ? std::string(g->gr_name) : std::string();
}

void SetComPortDevice(int port, const std::string& device)
{
    if (device.empty())
        DeviceOverrides().erase(port);
    else
        DeviceOverrides()[port] = device;
}

SerialPort::SerialPort(QObject* parent) : QObject(parent), port_(new QSerialPort(this))
{
    connect(port_, &QSerialPort::readyRead, this, [this] {
        if (OnComm)
            OnComm(comEvReceive);
    });
    connect(port_, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) {
        // Only while open: a permission error raised during Open finds the port closed and is
        // classified by Open instead.
        switch (e) {
        case QSerialPort::ResourceError:
        case QSerialPort::ReadError:
        case QSerialPort::WriteError:
        case QSerialPort::PermissionError:
            if (port_->isOpen())
                Lost(port_->errorString().toStdString());
            break;
        default:
            break;
        }
    });
}

void SerialPort::Lost(const std::string& why)
{
    // Only the first report counts, so its reason stays in error_ and OnLineLost runs once per
    // loss.
    if (lineLost_)
        return;
    lineLost_ = true;
    error_ = why;
    // Closed later: this may run inside QSerialPort's own notification.
    QMetaObject::invokeMethod(this, [this] { port_->close(); }, Qt::QueuedConnection);
    if (OnLineLost)
        OnLineLost(why);
}

SerialPort::~SerialPort() { Close(); }

bool SerialPort::SetSettings(const std::string& settings)
{
    LineSettings parsed;
    if (!ParseSettings(settings, parsed))
        return false;
    settings_ = settings;
    // A closed port gets the new text applied at its next Open.
    if (port_->isOpen()) {
        port_->setBaudRate(parsed.baud);
        port_->setParity(parsed.parity);
        port_->setDataBits(parsed.dataBits);
        port_->setStopBits(parsed.stopBits);
    }
    return true;
}

std::string SerialPort::Device() const { return ComPortDevice(CommPort); }

bool SerialPort::Open()
{
    error_.clear();
    failure_ = SerialOpenFailure::None;
    // A lost line can still be open while its queued close has not run, so it is closed here and
    // opened afresh.
    if (port_->isOpen() && !lineLost_)
        return true;
    if (port_->isOpen())
        port_->close();
    lineLost_ = false;
    if (CommPort < 1) {
        error_ = "invalid port number";
        failure_ = SerialOpenFailure::Other;
        return false;
    }
    LineSettings line;
    // The result is not needed: settings_ only ever holds text that parsed, or its valid default.
    ParseSettings(settings_, line);
    port_->setPortName(QString::fromStdString(Device()));
    port_->setBaudRate(line.baud);
    port_->setParity(line.parity);
    port_->setDataBits(line.dataBits);
    port_->setStopBits(line.stopBits);
    port_->setFlowControl(QSerialPort::NoFlowControl);
    if (!port_->open(QIODevice::ReadWrite)) {
        error_ = port_->errorString().toStdString();
        // A missing device is known from Qt directly; anything else is checked on the file system.
        failure_ = port_->error() == QSerialPort::DeviceNotFoundError
                       ? SerialOpenFailure::Missing
                       : ClassifyOpenFailure(Device(), port_->error() == QSerialPort::PermissionError);
        return false;
    }
    // A pty or an adapter may refuse the modem lines; the link works without.
    port_->setRequestToSend(RTSEnable);
    port_->setDataTerminalReady(DTREnable);
    return true;
}

bool SerialPort::IsOpen() const { return port_->isOpen(); }

void SerialPort::Close()
{
    if (port_->isOpen())
        port_->close();
}

void SerialPort::FlushInput()
{
    if (!port_->isOpen())
        return;
    port_->clear(QSerialPort::Input);
    // clear() empties the driver's buffer, and readAll() discards what QSerialPort had already
    // read in.
    port_->readAll();
}

int SerialPort::InBufferCount() const
{
    return port_->isOpen() ? static_cast<int>(port_->bytesAvailable()) : 0;
}

std::string SerialPort::Input()
{
    if (!port_->isOpen())
        return {};
    // With InputLen 10 and 25 bytes waiting, 10 are returned and 15 stay for the next call.
    const QByteArray got = InputLen > 0 ? port_->read(InputLen) : port_->readAll();
    return got.toStdString();
}

bool SerialPort::Output(const std::string& bytes)
{
    if (!port_->isOpen())
        return false;
    // Refuses writes between Lost and the queued close actually running.
    if (lineLost_)
        return false;
    const qint64 n = port_->write(bytes.data(), static_cast<qint64>(bytes.size()));
    // Out now, not when the event loop next runs: a key goes to the router at once.
    port_->flush();
    // A short write is treated as a lost line, not retried.
    if (n != static_cast<qint64>(bytes.size())) {
        Lost(port_->errorString().toStdString());
        return false;
    }
    return true;
}

std::string OpenFailureText(int port, const std::string& device, SerialOpenFailure failure,
                            const std::string& systemText)
{
    using F = SerialOpenFailure;
    const QString dev = QString::fromLocal8Bit(device.c_str());
    QString why;
    switch (failure) {
    case F::Missing:
        why = QString::fromUtf8("il dispositivo non esiste. Collegare l'adattatore seriale, oppure indicare il "
                                "dispositivo giusto nel file delle impostazioni ([serial] COM%1=...).")
                  .arg(port);
        break;
    case F::Busy:
        why = QString::fromUtf8("la porta è già in uso (da un altro programma o dall'aggiornamento firmware). "
                                "Chiuderlo e riprovare.");
        break;
    case F::NoPermission: {
        const QString group = QString::fromLocal8Bit(DeviceGroup(device).c_str());
        why = QString::fromUtf8("permesso negato. Aggiungere l'utente al gruppo \"%1\" e rientrare nella "
                                "sessione.")
                  .arg(group.isEmpty() ? QStringLiteral("dialout") : group);
        break;
    }
    default:
        why = QString::fromUtf8("errore del sistema (%1).").arg(QString::fromLocal8Bit(systemText.c_str()));
        break;
    }
    // For example "COM2 (/dev/ttyS1): permesso negato. …", with the device text decoded from the
    // local encoding.
    return (QStringLiteral("COM%1 (%2): ").arg(port).arg(dev) + why).toStdString();
}

} // namespace platform
