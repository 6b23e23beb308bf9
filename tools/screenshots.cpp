// Takes the guide's pictures: every window as the X server shows it.
// Run on an X display (scripts/screenshots.sh starts Xvfb):
//   marbeck-screenshots <output folder> <marbeck-sim path>
#include "browser/FileBrowser.h"
#include "analyzer/Form1.h"
#include "app/DebugCenter.h"
#include "panel/Disclaimer.h"
#include "panel/Form2.h"
#include "panel/Form4.h"
#include "app/Module1.h"
#include "panel/QuickFrad.h"
#include "platform/Settings.h"
#include "diag/PingForm.h"
#include "diag/Seriale.h"
#include "platform/UiServices.h"
#include "quick/Quick.h"
#include "telnet/frmTCPIP.h"
#include "telnet/frmTelnet.h"
#include "tftp/frmWinsock.h"
#include "upgrade/Upgrade.h"

#include <QLineEdit>
#include <QPushButton>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QFile>
#include <QThread>
#include <QWidget>
#include <cstdio>
#include <functional>

namespace {

// Waits up to ms milliseconds, running events in 20 ms slices with short sleeps between them, so
// the X server has time to map and paint windows. A single processEvents call would return before
// that.
void Settle(int ms)
{
    QDeadlineTimer d(ms);
    while (!d.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

// Grabs the screen area under the window's frame geometry, not the widget's own rendering, so the
// window manager's decorations appear in the picture. It prints whether saving worked and returns
// that result.
bool Shoot(QWidget* w, const QString& file)
{
    w->show();
    w->raise();
    Settle(400);
    QScreen* screen = w->screen();
    const QRect r = w->frameGeometry();
    const QPixmap pm = screen->grabWindow(0, r.x(), r.y(), r.width(), r.height());
    const bool ok = pm.save(file);
    std::printf("%s %s\n", ok ? "saved" : "FAILED", qPrintable(file));
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    // A home of its own: the pictures show the router the windows remember
    // (the simulator's address), and the technician's settings and state
    // files stay untouched.
    QTemporaryDir home;
    // Settings follow HOME once the XDG variables are unset, so every window reads and writes only
    // this temporary home.
    qputenv("HOME", home.path().toLocal8Bit());
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_STATE_HOME");
    QApplication app(argc, argv);
    platform::InstallItalianTranslations();
    // The output folder defaults to docs, relative to the starting directory, and is made absolute
    // before the current directory changes below.
    const QString out = QDir(argc > 1 ? argv[1] : "docs").absolutePath();
    QDir().mkpath(out);
    // The file lists show a technician's folder, not the build tree.
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    // Three 1024-byte files give the file lists something to show.
    for (const char* name : {"config.txt", "mlan-boot-2.01.bin", "mlan-op-4.12.03.bin"}) {
        QFile f(name);
        if (f.open(QIODevice::WriteOnly))
            f.write(QByteArray(1024, '\0'));
    }
    // Every message box is answered with OK at once, so no modal dialog stops the run.
    platform::SetMsgBoxHandler([](const platform::MsgBoxRequest&) { return int(platform::MsgOk); });

    // The simulator stands in for the router, on a loopback address only.
    const QString router = "127.0.9.1";
    const QString simPath = argc > 2 ? argv[2] : MARBECK_SIM_PATH;
    QProcess sim;
    sim.start(simPath, {"--address", router});
    // Waits up to 5 s for the simulator's first output; the run goes on even if none comes.
    sim.waitForReadyRead(5000);
    Settings::OverrideRouterLoginPassword("VELMAR");
    Settings::SetRouterAddress(router.toStdString());

    struct Shot { const char* file; std::function<QWidget*()> open; };
    // Shots are taken in this order, and some depend on it: the terminal shot unloads the
    // connection dialog left by the shot before it.
    const Shot shots[] = {
        {"control-panel.png", [] { return static_cast<QWidget*>(&TheForm<Form4>()); }},
        {"help.png", [] { return static_cast<QWidget*>(&TheForm<Form2>()); }},
        {"disclaimer.png", [] { return static_cast<QWidget*>(&TheForm<Disclaimer>()); }},
        {"debug-center.png", [] { return static_cast<QWidget*>(&TheForm<DebugCenter>()); }},
        {"quick-frad.png", [] { return static_cast<QWidget*>(&TheForm<QuickFrad>()); }},
        {"quick.png", [&] {
             Quick& q = TheForm<Quick>();
             q.tbIPQuick->setText(router);
             q.tbUserIdQuick->setText("tecnico01");
             q.tbISDNNoQuick->setText("0212345678");
             return static_cast<QWidget*>(&q);
         }},
        {"analyzer.png", [] {
             Form1& a = TheForm<Form1>();
             a.BrowsedFile->setText(QStringLiteral(MARBECK_SOURCE_DIR "/tests/analyzer/fixtures/full.txt"));
             a.show();
             a.ReadFile->click();
             return static_cast<QWidget*>(&a);
         }},
        {"file-browser.png", [] { return static_cast<QWidget*>(&TheForm<FileBrowser>()); }},
        {"tftp.png", [&] {
             // The flag is set before the TFTP window is created, and the Get of config.txt is
             // given 1.5 s against the simulator so the picture shows a transfer.
             Module1::TftpActive = true;
             frmWinsock& t = TheForm<frmWinsock>();
             t.jpAddr->setText(router);
             t.tbFileloc->setText(QDir::currentPath() + "/config.txt");
             t.cmdGet->click();
             Settle(1500);
             return static_cast<QWidget*>(&t);
         }},
        {"upgrade.png", [&] {
             Upgrade& u = TheForm<Upgrade>();
             u.tbUpgIPQuick->setText(router);
             return static_cast<QWidget*>(&u);
         }},
        {"ping.png", [] {
             PingForm& p = TheForm<PingForm>();
             p.PingIPaddr->setText("127.0.0.1");
             p.repeater->setText("2");
             p.show();
             p.Ping_start->click();
             Settle(2500);
             return static_cast<QWidget*>(&p);
         }},
        {"serial-console.png", [] { return static_cast<QWidget*>(&TheForm<Seriale>()); }},
        {"connection-dialog.png", [] {
             frmTelnetVars::HostAddress = "127.0.9.1";
             frmTelnetVars::HostPort = 23;
             return static_cast<QWidget*>(&TheForm<frmTCPIP>());
         }},
        {"terminal.png", [&] {
             UnloadForm<frmTCPIP>();
             Module1::TelnetHost = router.toStdString();
             Module1::TelnetInteractive = true;
             frmTelnet& t = TheForm<frmTelnet>();
             Settle(1500);
             // Sends the login password followed by a carriage return to the simulator, so the
             // terminal picture shows a logged-in session.
             frmTelnet::Send(Settings::RouterLoginPassword() + "\r");
             Settle(1500);
             return static_cast<QWidget*>(&t);
         }},
    };
    bool ok = true;
    for (const Shot& s : shots) {
        QWidget* w = s.open();
        // Shoot runs first, so every shot is still taken after a failure, and ok stays false once
        // any shot fails.
        ok = Shoot(w, out + "/" + s.file) && ok;
        // Every Form except the control panel is hidden after its shot, so it does not cover the
        // next window; the control panel stays open.
        if (auto* f = qobject_cast<Form*>(w); f && !qobject_cast<Form4*>(w))
            f->hide();
    }
    sim.terminate();
    sim.waitForFinished(3000);
    // The exit code is 0 only if every picture was saved.
    return ok ? 0 : 1;
}
