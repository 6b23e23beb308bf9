// The maker's addresses shown by the help, debug and disclaimer windows.
#pragma once

#include <QString>

namespace SiteInfo {
inline const QString WebSite = QStringLiteral("https://www.feltrion.example/");
inline const QString SupportMail = QStringLiteral("supporto@feltrion.example");
} // namespace SiteInfo
