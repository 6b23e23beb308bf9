// Qt's own buttons and dialogs speak Italian, message boxes answer Enter and
// Escape, and the error boxes say in Italian what went wrong and what to do.
#include "analyzer/Form1.h"
#include "platform/DesktopServices.h"
#include "platform/UiServices.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using platform::BuildMsgBox;
using platform::MsgBoxRequest;

namespace {
// The '&' of a keyboard shortcut is removed so "&Sì" still compares equal to "Sì", and a missing
// button reads "(none)" in the failure message instead of dereferencing null.
QString Caption(QAbstractButton* b) { return b ? b->text().remove('&') : QString("(none)"); }
} // namespace

TEST(Italian, StandardButtonsReadSiNoAndOk)
{
    auto question = BuildMsgBox({"Domanda?", "Marbeck Config Tool", platform::MsgYesNo, platform::MsgQuestion});
    EXPECT_EQ(Caption(question->button(QMessageBox::Yes)), QString::fromUtf8("Sì"));
    EXPECT_EQ(Caption(question->button(QMessageBox::No)), "No");
    auto notice = BuildMsgBox({"Avviso", "Marbeck Config Tool", platform::MsgOkOnly, platform::MsgNoIcon});
    EXPECT_EQ(Caption(notice->button(QMessageBox::Ok)), "OK");
}

TEST(Italian, EnterPressesTheFirstButtonEscapeTheLast)
{
    // For each set of buttons, the button Enter must press and the one Escape must press; with OK
    // alone both are OK.
    struct Case { int buttons; QMessageBox::StandardButton enter, escape; };
    for (const Case& c : {Case{platform::MsgYesNo, QMessageBox::Yes, QMessageBox::No},
                          Case{platform::MsgOkOnly, QMessageBox::Ok, QMessageBox::Ok}}) {
        for (auto [key, expected] : {std::pair{Qt::Key_Return, c.enter}, std::pair{Qt::Key_Escape, c.escape}}) {
            // A fresh box for each key, since the first click already records a clickedButton.
            auto box = BuildMsgBox({"Testo", "Titolo", c.buttons, platform::MsgNoIcon});
            // Enter presses the default button, so the default must be the first button of the
            // set.
            EXPECT_EQ(box->defaultButton(), box->button(c.enter));
            box->show();
            QTest::keyClick(box.get(), key);
            EXPECT_EQ(box->clickedButton(), box->button(expected)) << c.buttons << " key " << key;
        }
    }
}

TEST(Italian, MessageBoxIsWideEnoughForItsWholeTitle)
{
    for (const QString& title : {QString("Marbeck Config Tool"), QString("Telefono MSComm"),
                                 QString::fromUtf8("Un titolo molto più lungo del testo della finestra")}) {
        auto box = BuildMsgBox({"OK?", title, platform::MsgOkOnly, platform::MsgNoIcon});
        // The title is measured in bold, the wider case, so a box wide enough for that is wide
        // enough for the plain one.
        QFont bold = box->font();
        bold.setBold(true);
        // The title, the window icon and the frame's three buttons.
        EXPECT_GE(box->sizeHint().width(), QFontMetrics(bold).horizontalAdvance(title) + 120) << title.toStdString();
    }
}

TEST(Italian, AnalyzerReadErrorSaysWhyAndWhatToDoInItalian)
{
    // The temporary folder is empty, so "manca.txt" cannot exist there.
    testing_support::ScopedTempCwd cwd;
    // Cleared first, so the single box counted below comes only from this click.
    testing_support::MsgBoxes().clear();
    Form1& f = TheForm<Form1>();
    f.BrowsedFile->setText(cwd.path() + "/manca.txt");
    f.ReadFile->click();
    ASSERT_EQ(testing_support::MsgBoxes().boxes.size(), 1u);
    const QString text = testing_support::MsgBoxes().boxes[0].text;
    EXPECT_TRUE(text.contains("il file non esiste")) << text.toStdString();
    EXPECT_TRUE(text.contains("Seleziona File")) << text.toStdString();
    // The system's own English error text must not reach the user.
    EXPECT_FALSE(text.contains("No such file")) << text.toStdString();
    // Unloading and clearing again leaves the next test a fresh analyzer window and no leftover
    // boxes.
    f.Unload();
    testing_support::MsgBoxes().clear();
}
