#include "platform/Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <optional>

namespace Settings {

namespace {
std::optional<std::string> overridePassword;

QString Key(const std::string& key)
{
    return QString::fromStdString(key);
}
} // namespace

std::string FilePath()
{
    // GenericConfigLocation is $XDG_CONFIG_HOME, or ~/.config when unset.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return (base + QStringLiteral("/Marbeck/marbeck-config.conf")).toStdString();
}

std::string Value(const std::string& key, const std::string& defaultValue)
{
    QSettings s(QString::fromStdString(FilePath()), QSettings::IniFormat);
    const QVariant v = s.value(Key(key));
    if (!v.isValid())
        return defaultValue;
    return v.toString().trimmed().toStdString();
}

bool SetValue(const std::string& key, const std::string& value)
{
    const QString path = QString::fromStdString(FilePath());
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSettings s(path, QSettings::IniFormat);
    s.setValue(Key(key), QString::fromStdString(value));
    s.sync();
    return s.status() == QSettings::NoError;
}

std::string RouterAddress()
{
    const std::string address = Value("router/address");
    return address.empty() ? std::string("192.168.1.1") : address;
}

void SetRouterAddress(const std::string& address)
{
    const QString trimmed = QString::fromStdString(address).trimmed();
    if (trimmed.isEmpty() || trimmed.toStdString() == Value("router/address"))
        return;
    SetValue("router/address", trimmed.toStdString());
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
