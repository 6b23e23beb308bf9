// --routers FILE: the same command for every router of a list, each router
// in a process of its own (the tool's shared state is one per process), at
// most `parallel` at once. Each child prints its one result (a line or a
// JSON object), which is passed on as it comes; a closing summary follows.
// A router that fails never stops the others.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace cli {

struct RouterJob {
    QString router;
    QStringList args; // the child's arguments (without the program)
};

// The option every command with --routers adds: -j N.
inline constexpr int kDefaultParallel = 4;

// Runs the jobs, prints each result and the summary; ExitOk when every
// router succeeded, else ExitSomeFailed.
int RunForRouters(const QString& command, const QList<RouterJob>& jobs, int parallel, bool json);

// --routers FILE -j N: reads the list and runs, for each router, this program
// with childArgs(router) (plus --json when asked). An empty optional when -j
// is no number from 1 to 64 (a usage error); ExitLocal when the list cannot
// be read.
std::optional<int> RunForRouterList(const QString& command, const QString& listFile, const QString& parallel,
                                    bool json, const std::function<QStringList(const QString&)>& childArgs);

// True in a child started by RunForRouters (it prints no progress).
bool IsRouterChild();

} // namespace cli
