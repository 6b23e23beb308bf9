// marbeck-cli run as a user runs it: the built program, in an environment
// with no display and no Qt platform plugin to be found.
#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace cli_test {

struct CliResult {
    int exit = -1;
    QString out, err;
    bool finished = false;

    // Every stdout line that is a JSON object.
    QList<QJsonObject> Objects() const
    {
        QList<QJsonObject> list;
        for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
            const QJsonDocument d = QJsonDocument::fromJson(line.toUtf8());
            if (d.isObject())
                list << d.object();
        }
        return list;
    }
    QJsonObject Object() const
    {
        const QList<QJsonObject> l = Objects();
        return l.size() == 1 ? l.first() : QJsonObject{};
    }
};

// No DISPLAY, no WAYLAND_DISPLAY, a platform plugin asked for that would need
// a display (xcb), and a plugin path with nothing in it: a program that made a
// QGuiApplication would end at once.
inline QProcessEnvironment NoDisplayEnvironment()
{
    static QTemporaryDir emptyPlugins;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("QT_PLUGIN_PATH", emptyPlugins.path());
    env.insert("QT_QPA_PLATFORM_PLUGIN_PATH", emptyPlugins.path());
    return env;
}

inline CliResult RunCli(const QStringList& args, int timeoutMs = 60000, const QString& cwd = QString(),
                        const QProcessEnvironment& env = NoDisplayEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    if (!cwd.isEmpty())
        p.setWorkingDirectory(cwd);
    p.start(MARBECK_CLI_PATH, args);
    CliResult r;
    if (!p.waitForStarted(10000))
        return r;
    r.finished = p.waitForFinished(timeoutMs);
    if (!r.finished) {
        p.kill();
        p.waitForFinished(5000);
    }
    r.exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace cli_test
