/*
 * Supplies the Qt side of the small UI services: message boxes, the application beep and opening a
 * URL in the system browser. BuildMsgBox turns a MsgBoxRequest into a QMessageBox with an icon,
 * buttons and a spacer that widens it for the title. ShowMessageBox runs that box modally and maps
 * the button pressed to MsgYes, MsgNo or MsgOk. InstallDesktopServices registers the message box,
 * beep and browser functions together through SetDesktopServices.
 */
#include "platform/DesktopServices.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <QUrl>

namespace platform {

std::unique_ptr<QMessageBox> BuildMsgBox(const MsgBoxRequest& req)
{
    auto box = std::make_unique<QMessageBox>();
    box->setWindowTitle(req.title);
    box->setText(req.text);
    // An icon value not listed here leaves the box without an icon.
    switch (req.icon) {
    case MsgCritical: box->setIcon(QMessageBox::Critical); break;
    case MsgQuestion: box->setIcon(QMessageBox::Question); break;
    case MsgExclamation: box->setIcon(QMessageBox::Warning); break;
    case MsgInformation: box->setIcon(QMessageBox::Information); break;
    default: break;
    }
    // Any buttons value other than MsgYesNo gets the single OK button.
    if (req.buttons == MsgYesNo) {
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box->setDefaultButton(QMessageBox::Yes);
        box->setEscapeButton(QMessageBox::No);
    } else {
        box->setStandardButtons(QMessageBox::Ok);
        box->setDefaultButton(QMessageBox::Ok);
        box->setEscapeButton(QMessageBox::Ok);
    }
    // A message box is only as wide as its text, and the window manager cuts
    // a longer title ("Mar...Tool"): room for the title, its bold face and
    // the frame's icon and buttons.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
        QFont titleFont = box->font();
        titleFont.setBold(true);
        // Worked example: a bold title 200 px wide gives 200 * 5 / 4 + 160 = 410 px of minimum
        // width.
        const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(req.title) * 5 / 4 + 160;
        // The spacer takes a new row below the others and spans every column; its zero height and
        // fixed vertical policy widen the box without making it taller.
        grid->addItem(new QSpacerItem(titleWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    return box;
}

namespace {

int ShowMessageBox(const MsgBoxRequest& req)
{
    const std::unique_ptr<QMessageBox> box = BuildMsgBox(req);
    // exec blocks until the box is closed; the unique_ptr deletes the box on return.
    const int answer = box->exec();
    if (req.buttons == MsgYesNo)
        return answer == QMessageBox::Yes ? MsgYes : MsgNo;
    // In OK mode the answer is ignored, so closing with Escape also reports MsgOk.
    return MsgOk;
}

} // namespace

void InstallDesktopServices()
{
    // The lambdas capture nothing, so the registered functions hold no state of their own.
    SetDesktopServices({&ShowMessageBox, [] { QApplication::beep(); },
                        [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); }});
}

} // namespace platform
