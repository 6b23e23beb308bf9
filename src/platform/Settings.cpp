#include "platform/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <cstdio>
#include <optional>
#include <sys/stat.h>

namespace Settings {

namespace {
std::optional<std::string> overridePassword;

QString Key(const std::string& key)
{
    return QString::fromStdString(key);
}

// What the state file holds: the router last confirmed, and the settings
// file's [router] address at that moment (how a later edit of it is told).
struct Remembered {
    std::string address;
    std::string settingsAddress;
    bool operator==(const Remembered&) const = default;
};

std::optional<Remembered> ReadState();

// Confirmed in this run but not kept: the state file (of that path) could
// not be written.
struct Unsaved {
    std::string stateFile;
    Remembered remembered;
};
std::optional<Unsaved> unsaved;

// What this run remembers: what it could not keep, else the state file.
std::optional<Remembered> Current()
{
    if (unsaved && unsaved->stateFile == StateFilePath())
        return unsaved->remembered;
    return ReadState();
}

std::optional<Remembered> ReadState()
{
    QFile f(QString::fromStdString(StateFilePath()));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    Remembered r;
    bool inRouter = false;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        if (line.startsWith('[')) {
            inRouter = line == "[router]";
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (!inRouter || eq < 0)
            continue;
        const QByteArray key = line.left(eq).trimmed();
        const std::string value = line.mid(eq + 1).trimmed().toStdString();
        if (key == "address")
            r.address = value;
        else if (key == "settingsAddress")
            r.settingsAddress = value;
    }
    if (r.address.empty())
        return std::nullopt;
    return r;
}

// Replaces the state file whole (a reader sees the old file or the new one,
// never half of one), private to its owner. False, with the reason, when it
// cannot be written.
bool WriteState(const Remembered& r, QString& error)
{
    const QString path = QString::fromStdString(StateFilePath());
    const QString dir = QFileInfo(path).absolutePath();
    if (!QFileInfo(dir).isDir()) {
        if (!QDir().mkpath(dir)) {
            error = QStringLiteral("cartella non creata");
            return false;
        }
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        error = f.errorString();
        return false;
    }
    ::fchmod(f.handle(), 0600);
    f.write("# The router marbeck-config last talked to. The tool rewrites this file;\n"
            "# settings go in marbeck-config.conf.\n"
            "[router]\n");
    f.write("address=" + QByteArray::fromStdString(r.address) + "\n");
    f.write("settingsAddress=" + QByteArray::fromStdString(r.settingsAddress) + "\n");
    if (!f.commit()) {
        error = f.errorString();
        return false;
    }
    return true;
}

// An address is one line.
std::string OneLine(const std::string& s)
{
    QString t = QString::fromStdString(s);
    t.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return t.trimmed().toStdString();
}
} // namespace

std::string FilePath()
{
    // GenericConfigLocation is $XDG_CONFIG_HOME, or ~/.config when unset.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return (base + QStringLiteral("/Marbeck/marbeck-config.conf")).toStdString();
}

std::string StateFilePath()
{
    // $XDG_STATE_HOME when it is an absolute path, else ~/.local/state.
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return (base + QStringLiteral("/Marbeck/state.conf")).toStdString();
}

std::string Value(const std::string& key, const std::string& defaultValue)
{
    QSettings s(QString::fromStdString(FilePath()), QSettings::IniFormat);
    const QVariant v = s.value(Key(key));
    if (!v.isValid())
        return defaultValue;
    return v.toString().trimmed().toStdString();
}

std::string RouterAddress()
{
    const std::string fromSettings = Value("router/address");
    const std::optional<Remembered> r = Current();
    // A remembered router gives way only to an address the technician wrote
    // after it was remembered.
    if (r && (fromSettings.empty() || r->settingsAddress == fromSettings))
        return r->address;
    return fromSettings.empty() ? std::string("192.168.1.1") : fromSettings;
}

void SetRouterAddress(const std::string& address)
{
    const std::string trimmed = OneLine(address);
    if (trimmed.empty())
        return;
    const Remembered now{trimmed, Value("router/address")};
    if (Current() == now)
        return;
    QString error;
    const std::string stateFile = StateFilePath();
    if (WriteState(now, error)) {
        unsaved.reset();
        return;
    }
    static std::string told; // said once for each state file
    if (told != stateFile) {
        told = stateFile;
        std::fprintf(stderr, "Router %s non memorizzato in %s (%s): vale fino alla chiusura del programma.\n",
                     trimmed.c_str(), StateFilePath().c_str(), error.toLocal8Bit().constData());
    }
    unsaved = Unsaved{stateFile, now};
}

std::string RouterLoginPassword()
{
    if (overridePassword)
        return *overridePassword;
    // The routers speak single bytes: the password goes on the wire as Latin-1.
    QSettings s(QString::fromStdString(FilePath()), QSettings::IniFormat);
    return s.value("router/loginPassword", "VELMAR").toString().trimmed().toLatin1().toStdString();
}

void OverrideRouterLoginPassword(const std::string& password)
{
    if (password.empty())
        overridePassword.reset();
    else
        overridePassword = password;
}

std::string ComPortDevice(int port)
{
    return Value("serial/COM" + std::to_string(port));
}

} // namespace Settings
