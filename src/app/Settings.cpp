/*
 * Returns the router login password, preferring a test override and otherwise reading the
 * user-scope INI settings, where a missing key yields a built-in default.
 */
#include "app/Settings.h"

#include <QSettings>
#include <QStandardPaths>
#include <optional>

namespace Settings {

namespace {
std::optional<std::string> overridePassword;
}

std::string RouterLoginPassword()
{
    if (overridePassword)
        return *overridePassword;
    QSettings s(QSettings::IniFormat, QSettings::UserScope, "Marbeck", "marbeck-config");
    return s.value("router/loginPassword", "VELMAR").toString().toLatin1().toStdString();
}

void OverrideRouterLoginPassword(const std::string& password)
{
    // An empty password clears the override, so later lookups read the settings file again.
    if (password.empty())
        overridePassword.reset();
    else
        overridePassword = password;
}

} // namespace Settings
