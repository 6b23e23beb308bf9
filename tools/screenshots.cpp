// Takes the guide's pictures: every window as the X server shows it.
// Run on an X display (scripts/screenshots.sh starts Xvfb):
//   marbeck-screenshots <output folder> <marbeck-sim path>
#include "app/DebugCenter.h"
#include "app/Form2.h"
#include "app/Form4.h"
#include "app/Module1.h"
#include "app/QuickFrad.h"
#include "platform/UiServices.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <cstdio>
#include <functional>

namespace {

void Settle(int ms)
{
    QDeadlineTimer d(ms);
    while (!d.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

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
    QApplication app(argc, argv);
    const QString out = argc > 1 ? argv[1] : "docs";
    QDir().mkpath(out);
    platform::SetMsgBoxHandler([](const platform::MsgBoxRequest&) { return int(platform::MsgOk); });

    struct Shot { const char* file; std::function<QWidget*()> open; };
    const Shot shots[] = {
        {"control-panel.png", [] { return static_cast<QWidget*>(&TheForm<Form4>()); }},
        {"help.png", [] { return static_cast<QWidget*>(&TheForm<Form2>()); }},
        {"debug-center.png", [] { return static_cast<QWidget*>(&TheForm<DebugCenter>()); }},
        {"quick-frad.png", [] { return static_cast<QWidget*>(&TheForm<QuickFrad>()); }},
    };
    bool ok = true;
    for (const Shot& s : shots) {
        QWidget* w = s.open();
        ok = Shoot(w, out + "/" + s.file) && ok;
        if (auto* f = qobject_cast<Form*>(w); f && !qobject_cast<Form4*>(w))
            f->hide();
    }
    return ok ? 0 : 1;
}
