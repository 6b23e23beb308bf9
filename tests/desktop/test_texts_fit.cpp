// Every box is wide enough for the longest texts the tool writes into it, at
// the desktop's font and at a font 1.25 times larger, and shows a text from
// its start with the whole text as tool tip.
#include "DesktopSupport.h"
#include "app/WindowTexts.h"
#include "tftp/TftpEngine.h"

#include <QApplication>
#include <QLineEdit>
#include <QMargins>
#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>
#include <tuple>
#include <gtest/gtest.h>

namespace {

QWidget* Open(const std::string& window)
{
    QWidget* w = OpenWindow(window);
    w->show();
    testing_support::RunEventsFor(5);
    return w;
}

// The pixels a line edit has for its text: what its style leaves inside the
// frame, less the text margins and the 2-pixel inner margin on each side.
int TextRoom(const QLineEdit* box)
{
    QStyleOptionFrame opt;
    opt.initFrom(box);
    opt.rect = box->rect();
    opt.lineWidth = box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, box);
    opt.midLineWidth = 0;
    const QRect r = box->style()->subElementRect(QStyle::SE_LineEditContents, &opt, box);
    const QMargins m = box->textMargins();
    return r.width() - m.left() - m.right() - 2 * 2;
}

// A desktop whose text is 1.25 times larger (the "large text" setting of
// the desktop, or a higher font DPI: what a user with a larger screen or
// weaker eyes meets; a scale factor of the whole window leaves the layout in
// the same logical pixels) and a desktop whose font is another family (the
// widths of letters differ: a box sized for one kind of long text can be
// short for another).
struct TextsFit : ::testing::TestWithParam<std::tuple<double, const char*>> {
    QFont original;
    void SetUp() override
    {
        original = QApplication::font();
        QFont f = original;
        const auto [scale, family] = GetParam();
        if (*family)
            f.setFamily(QString::fromLatin1(family));
        f.setPointSizeF(original.pointSizeF() * scale);
        QApplication::setFont(f);
    }
    void TearDown() override
    {
        UnloadEveryWindow();
        QApplication::setFont(original);
    }
    QLineEdit* Box(const char* window, const char* box)
    {
        auto* e = Open(window)->findChild<QLineEdit*>(box);
        EXPECT_NE(e, nullptr) << window << "." << box;
        return e;
    }
};

} // namespace

TEST_P(TextsFit, EveryBoxIsWideEnoughForItsLongestTexts)
{
    for (const BoxTexts& b : LongestBoxTexts()) {
        QLineEdit* box = Box(b.window, b.box);
        if (!box)
            continue;
        for (const QString& text : b.longest)
            EXPECT_GE(TextRoom(box), box->fontMetrics().horizontalAdvance(text))
                << b.window << "." << b.box << ": \"" << text.toStdString() << "\"";
    }
}

TEST_P(TextsFit, TheTextsSeenCutAreWhole)
{
    struct Case { const char* window; const char* box; const char* text; };
    for (const Case& c : {Case{"Quick", "lbStatISPQuick", " Verifica parametri corretta"},
                          Case{"Quick", "lbStatISPQuick", " Invio Password PAP in corso."},
                          Case{"Quick", "lbStatusISDNTest", " Connessione rifiutata dal router"},
                          Case{"Form1", "tbConn", "Single Link (64 Kbps)"},
                          // A user name as long as the router takes it.
                          Case{"Form1", "tbUserId", "assistenza.tecnica01@provider.it"},
                          Case{"Upgrade", "lbStatUPGQuick", " Programmazione e Verifica Flash... "}}) {
        QLineEdit* box = Box(c.window, c.box);
        if (!box)
            continue;
        box->setText(QString::fromUtf8(c.text));
        EXPECT_GE(TextRoom(box), box->fontMetrics().horizontalAdvance(box->text())) << c.text;
        EXPECT_EQ(box->cursorPosition(), 0) << c.text;
        EXPECT_EQ(box->toolTip(), box->text()) << c.text;
    }
}

// Every field of the analyzer shows whole the longest value the router's
// menus take: the table above has a row for each, and those rows ask for at
// least that much.
TEST_P(TextsFit, EveryAnalyzerFieldHasItsLongestValue)
{
    struct Least { const char* box; int characters; };
    // Names, user names, passwords and secrets: 32 characters; numbers: 20 digits.
    const Least least[] = {
        {"tbDevName", 32}, {"tbtermtype", 32}, {"tbrs1", 32}, {"tbipaddrs", 32},
        {"tbUserId", 32}, {"tbPAPout", 32}, {"tbCHAPout", 32}, {"tbPAPin", 32}, {"tbCHAPin", 32},
        {"tbprefix1", 20}, {"tbdirnum1", 20}, {"tbprefix2", 20}, {"tbdirnum2", 20}, {"tbISDN1", 20},
        {"tbTelnetport", 5}, {"tbIpAddr", 15}, {"tbinact", 3},
    };
    QWidget* analyzer = Open("Form1");
    for (QLineEdit* box : analyzer->findChildren<QLineEdit*>()) {
        const std::string name = box->objectName().toStdString();
        const auto row = std::find_if(LongestBoxTexts().begin(), LongestBoxTexts().end(), [&](const BoxTexts& b) {
            return std::string(b.window) == "Form1" && name == b.box;
        });
        ASSERT_NE(row, LongestBoxTexts().end()) << "Form1." << name << " has no longest value";
        for (const Least& l : least) {
            if (name != l.box)
                continue;
            int longest = 0;
            for (const QString& t : row->longest)
                longest = std::max(longest, int(t.size()));
            EXPECT_GE(longest, l.characters) << "Form1." << name;
        }
    }
}

// The smallest screen a technician's laptop has: 1280x1024, less a desktop
// panel along one edge. The analyzer, frame and title bar included, fits
// what is left at its own size and at its smallest, with every field above
// still wide enough for its longest value.
TEST_P(TextsFit, TheAnalyzerFitsTheSmallestScreen)
{
    const QSize screen(1280, 1024);
    const int panel = 40;
    const QRect room(QPoint(0, 0), screen - QSize(0, panel));
    QWidget* analyzer = Open("Form1");
    // The frame the window manager draws; where none is drawn (offscreen, a
    // bare X server) a usual one: a border of 4 pixels and a title bar of 30.
    QMargins frame(analyzer->geometry().left() - analyzer->frameGeometry().left(),
                   analyzer->geometry().top() - analyzer->frameGeometry().top(),
                   analyzer->frameGeometry().right() - analyzer->geometry().right(),
                   analyzer->frameGeometry().bottom() - analyzer->geometry().bottom());
    if (frame.isNull())
        frame = QMargins(4, 30 + 4, 4, 4);
    const QSize shown = analyzer->size().grownBy(frame);
    const QSize least = analyzer->minimumSizeHint().grownBy(frame);
    EXPECT_LE(shown.width(), room.width()) << "shown at " << analyzer->width() << "x" << analyzer->height();
    EXPECT_LE(shown.height(), room.height()) << "shown at " << analyzer->width() << "x" << analyzer->height();
    EXPECT_LE(least.width(), room.width());
    EXPECT_LE(least.height(), room.height());
}

TEST_P(TextsFit, ATextLongerThanItsBoxShowsItsStartAndIsWholeInTheToolTip)
{
    QLineEdit* status = Box("Quick", "lbStatISPQuick");
    ASSERT_NE(status, nullptr);
    const QString text = QString(" Verifica parametri corretta").repeated(4);
    status->setText(text);
    EXPECT_EQ(status->cursorPosition(), 0);
    EXPECT_EQ(status->toolTip(), text);
    EXPECT_TRUE(status->isReadOnly());
}

TEST_P(TextsFit, ALongPathShowsItsFileName)
{
    QLineEdit* path = Box("Upgrade", "BrowsedFileboot");
    ASSERT_NE(path, nullptr);
    const QString text = "/home/tecnico/" + QString("cartella/").repeated(12) + "mlan-boot-2.01.bin";
    path->setText(text);
    EXPECT_EQ(path->cursorPosition(), text.size());
    EXPECT_EQ(path->toolTip(), text);
}

TEST_P(TextsFit, TheTftpStatusShowsEveryTextOfItsEngine)
{
    QLineEdit* status = Box("frmWinsock", "ws1stat");
    ASSERT_NE(status, nullptr);
    const tftp::TftpTexts t;
    const std::string n = "10065"; // an error number as long as the socket's
    for (const std::string& text :
         {t.connecting, t.connectError + n + t.errorNumberEnd, t.readSendError + n + t.errorNumberEnd,
          t.writeSendError + n + t.errorNumberEnd, t.accepted, t.sending, t.receiving, t.received, t.sent,
          t.timeout, t.aborted, t.socketError, t.connected,
          t.serverError + "File not found" + t.serverErrorOp + "1", t.busy, t.localFileError, t.nameTooLong,
          t.fileTooLarge, t.unreachable + n + t.errorNumberEnd})
        EXPECT_GE(TextRoom(status), status->fontMetrics().horizontalAdvance(QString::fromUtf8(text.c_str())))
            << "\"" << text << "\"";
}

INSTANTIATE_TEST_SUITE_P(FontScale, TextsFit,
                         ::testing::Combine(::testing::Values(1.0, 1.25), ::testing::Values("", "DejaVu Sans Mono")));
