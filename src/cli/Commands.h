// The commands of marbeck-cli. Each takes its arguments (the command's own
// name first) and returns the exit status.
#pragma once

#include <QStringList>

namespace cli {
int RunAnalyze(const QStringList& args);
int RunConfig(const QStringList& args);
int RunPing(const QStringList& args);
int RunQuick(const QStringList& args);
int RunIsdnTest(const QStringList& args);
int RunIspTest(const QStringList& args);
int RunUpgrade(const QStringList& args);
} // namespace cli
