// The VT100 screen model and what it draws.
#include "app/Module1.h"
#include "platform/QImageSurface.h"
#include "support/TestSupport.h"

#include <QFile>
#include "telnet/vt100.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using platform::TermColor;

namespace {

// Remembers every text written and in which colours; counts the rest.
struct RecordingSurface : platform::NullTermSurface {
    // One TextOut call, with the colours and bold state in force at that moment, so a test can
    // check how each piece of text was drawn.
    struct Text {
        int col, row;
        std::string text;
        TermColor fg, bg;
        bool bold;
    };
    std::vector<Text> texts;
    std::vector<std::pair<int, int>> inverted;
    std::vector<std::pair<int, int>> scrolls;
    int clears = 0;
    // bold follows the last SetFontStyle call. suspended is what Suspended reports, so a test can
    // make the screen skip drawing.
    bool bold = false, suspended = false;

    void TextOut(int col, int row, std::string_view t) override
    {
        // Colours are read from the base surface at call time, so the screen must set them before
        // each TextOut.
        texts.push_back({col, row, std::string(t), GetTextColor(), GetBkColor(), bold});
    }
    void InvertCell(int c, int r) override { inverted.emplace_back(c, r); }
    void ScrollUp(int top, int bottom) override { scrolls.emplace_back(top, bottom); }
    void Clear() override { ++clears; }
    void SetFontStyle(bool b, bool, bool) override { bold = b; }
    bool Suspended() const override { return suspended; }
};

// Each test gets a fresh Screen whose received-text and log feeds go to local strings, not
// Module1, with a silent Beep. The surface is attached before ScreenInit, so the initial clear and
// cursor land on the recording surface.
struct Vt : ::testing::Test {
    vt100::Screen s;
    RecordingSurface surf;
    std::string rx, log;

    void SetUp() override
    {
        s.AppendRx = [this](char c) { rx += c; };
        s.LogReceived = [this](const std::string& t) { log += t; };
        s.Beep = [] {};
        s.SetSurface(&surf);
        s.ScreenInit();
    }
    // Each byte goes in as unsigned char, so 0xFF and other high bytes keep their value instead of
    // turning negative.
    void Put(const std::string& bytes)
    {
        for (char c : bytes)
            s.TermPutChar((unsigned char)c);
    }
    // Fills every row with its own letter.
    void FillRows()
    {
        // Row r gets letter 'A' + r, so the 25 rows run from A to Y. Which row moved or was erased
        // can then be read from its text.
        for (int r = 0; r < vt100::Rows; ++r) {
            Put("\x1b[" + std::to_string(r + 1) + ";1H");
            Put(std::string(80, char('A' + r)));
        }
    }
    std::pair<int, int> Cursor() const { return {s.CurRow, s.CurCol}; }
};

} // namespace

// Positions are 1-based in the sequence and 0-based in the model, clamped to rows 0–24 and columns
// 0–79. For example, 5;10 gives row 4, column 9, and 99;99 gives 24;79. A zero, a missing number
// or a negative counts as the first row or column. A row number too large for an int still clamps
// to 24.
TEST_F(Vt, CursorAddressingAndClamping)
{
    struct Row {
        const char* seq;
        int row, col;
    } rows[] = {
        {"\x1b[5;10H", 4, 9},   {"\x1b[99;99H", 24, 79}, {"\x1b[H", 0, 0},       {"\x1b[0;0H", 0, 0},
        {"\x1b[3;7f", 2, 6},    {"\x1b[;12H", 0, 11},    {"\x1b[7H", 6, 0},      {"\x1b[-4;-4H", 0, 0},
        {"\x1b[99999999999999H", 24, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.seq);
        // Each case starts from the same place, so its expected cursor does not depend on the case
        // before it.
        Put("\x1b[12;40H");
        Put(r.seq);
        EXPECT_EQ(Cursor(), std::make_pair(r.row, r.col));
    }
    // Moves start at row 10, column 39. A count of 0 acts as 1, and every move stops at the edge:
    // 50A from row 10 ends at row 0. ESC D and ESC M step one row down or up, ESC E also returns
    // to column 0, and ESC followed by backspace moves one column left.
    struct Move {
        const char* seq;
        int row, col;
    } moves[] = {
        {"\x1b[A", 9, 39},   {"\x1b[0A", 9, 39}, {"\x1b[3A", 7, 39},  {"\x1b[50A", 0, 39}, {"\x1b[B", 11, 39},
        {"\x1b[50B", 24, 39}, {"\x1b[C", 10, 40}, {"\x1b[99C", 10, 79}, {"\x1b[D", 10, 38}, {"\x1b[99D", 10, 0},
        {"\x1b" "D", 11, 39},   {"\x1bM", 9, 39},   {"\x1b" "E", 11, 0},  {"\x1b\b", 10, 38},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.seq);
        Put("\x1b[11;40H");
        Put(m.seq);
        EXPECT_EQ(Cursor(), std::make_pair(m.row, m.col));
    }
    // ESC D at the last row does not scroll; ESC M at the top neither.
    FillRows();
    // The cursor goes to row 25 and takes ESC D, then goes home and takes ESC M. Neither may
    // scroll at the edge, so rows A and Y remain and no ScrollUp is recorded.
    Put("\x1b[25;1H\x1b" "D\x1b[1;1H\x1bM");
    EXPECT_EQ(s.RowText(0), std::string(80, 'A'));
    EXPECT_EQ(s.RowText(24), std::string(80, 'Y'));
    EXPECT_TRUE(surf.scrolls.empty());
}

TEST_F(Vt, EraseInDisplayVariants)
{
    struct Row {
        const char* name;
        const char* at;  // where the cursor is
        const char* seq;
        // expected text of rows 0, 4 and 5 and cursor afterwards
        std::string row0, row4, row5;
        int curRow, curCol;
    };
    // With the cursor at 5;11, that is row 4, column 10: J erases from the cursor to the end,
    // keeping ten E's, and 1J erases from the start through the cursor, eleven cells. From home, J
    // clears everything. 2J also homes the cursor, and 3J is ignored.
    const std::string A(80, 'A'), E(80, 'E'), F(80, 'F'), blank(80, ' ');
    const Row rows[] = {
        {"J at row 0 col 0 clears all", "\x1b[1;1H", "\x1b[J", blank, blank, blank, 0, 0},
        {"0J at row 0 col 0 clears all", "\x1b[1;1H", "\x1b[0J", blank, blank, blank, 0, 0},
        {"J elsewhere erases to the end", "\x1b[5;11H", "\x1b[J", A, std::string(10, 'E') + std::string(70, ' '), blank, 4, 10},
        {"1J erases from the start", "\x1b[5;11H", "\x1b[1J", blank, std::string(11, ' ') + std::string(69, 'E'), F, 4, 10},
        {"2J clears all and homes", "\x1b[5;11H", "\x1b[2J", blank, blank, blank, 0, 0},
        {"3J does nothing", "\x1b[5;11H", "\x1b[3J", A, E, F, 4, 10},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        FillRows();
        Put(r.at);
        Put(r.seq);
        EXPECT_EQ(s.RowText(0), r.row0);
        EXPECT_EQ(s.RowText(4), r.row4);
        EXPECT_EQ(s.RowText(5), r.row5);
        EXPECT_EQ(Cursor(), std::make_pair(r.curRow, r.curCol));
    }
}

TEST_F(Vt, EraseInLineVariants)
{
    struct Row {
        const char* seq;
        std::string line;
    };
    const Row rows[] = {
        {"\x1b[K", std::string(10, 'C') + std::string(70, ' ')},
        {"\x1b[0K", std::string(10, 'C') + std::string(70, ' ')},
        {"\x1b[1K", std::string(11, ' ') + std::string(69, 'C')},
        {"\x1b[2K", std::string(80, ' ')},
        {"\x1b[5K", std::string(80, 'C')},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.seq);
        FillRows();
        // Red is set before erasing. The check below then shows that erased cells get attribute
        // '0', not the current colour.
        Put("\x1b[31m\x1b[3;11H");
        // The cursor is at column 10. K keeps ten cells, 1K blanks eleven including the cursor's
        // cell, 2K blanks the whole row, and the unknown 5 changes nothing.
        Put(r.seq);
        EXPECT_EQ(s.RowText(2), r.line);
        EXPECT_EQ(s.RowText(1), std::string(80, 'B'));
        EXPECT_EQ(s.RowText(3), std::string(80, 'D'));
        // Erased cells carry the blank attribute.
        for (int c = 0; c < 80; ++c)
            if (r.line[std::size_t(c)] == ' ')
                EXPECT_EQ(s.CellAttr(c, 2), '0');
        EXPECT_EQ(Cursor(), std::make_pair(2, 10));
        // SGR 0 so that the next case's FillRows draws with default attributes.
        Put("\x1b[0m");
    }
}

TEST_F(Vt, NoWrapAtColumn79)
{
    // 82 characters are written from column 0. After the 80th the cursor stays at column 79, and
    // each later character overwrites that cell. The row therefore ends in Z, and the next row
    // stays blank.
    Put("\x1b[3;1H");
    Put(std::string(80, 'x') + "YZ");
    EXPECT_EQ(s.RowText(2), std::string(79, 'x') + "Z");
    EXPECT_EQ(s.RowText(3), std::string(80, ' '));
    EXPECT_EQ(Cursor(), std::make_pair(2, 79));
}

TEST_F(Vt, LineFeedOnLastRowScrollsBelowTheMargin)
{
    FillRows();
    // ESC [ 5 r sets the top of the scroll area at row 5, index 4, with the bottom at the last
    // row. A LF on row 25 scrolls only rows 4–24, reported as one ScrollUp(4, 24).
    Put("\x1b[5r\x1b[25;1H\n");
    for (int r = 0; r < 4; ++r)
        EXPECT_EQ(s.RowText(r), std::string(80, char('A' + r))) << r; // above the margin
    EXPECT_EQ(s.RowText(4), std::string(80, 'F'));                     // row 4 ('E') scrolled away
    EXPECT_EQ(s.RowText(23), std::string(80, 'Y'));
    EXPECT_EQ(s.RowText(24), std::string(80, ' '));
    EXPECT_EQ(Cursor(), std::make_pair(24, 0));
    ASSERT_EQ(surf.scrolls.size(), 1u);
    EXPECT_EQ(surf.scrolls[0], std::make_pair(4, 24));

    // Without a margin (or after ESC [ r) the whole screen scrolls.
    for (const char* reset : {"\x1b[r", "\x1b[0r", "\x1b[1r"}) {
        SCOPED_TRACE(reset);
        FillRows();
        Put(reset);
        // VT (0x0b) on the last row scrolls like LF, so row A leaves the screen.
        Put("\x1b[25;1H\x0b");
        EXPECT_EQ(s.RowText(0), std::string(80, 'B'));
        EXPECT_EQ(s.RowText(24), std::string(80, ' '));
    }
    // LF elsewhere only moves down; FF the same.
    Put("\x1b[3;5H\n\x0c");
    EXPECT_EQ(Cursor(), std::make_pair(4, 4));
    // ScreenInit restores the full scroll area.
    Put("\x1b[10r");
    s.ScreenInit();
    EXPECT_EQ(s.ScrollTopRow(), 0);
}

TEST_F(Vt, SgrColoursAttributesAndCurAttr)
{
    struct Row {
        const char* seq;
        TermColor fg, bg;
        char attr;
        bool bold;
    };
    // The default is yellow text on blue. 7 swaps the two, 8 makes the text the background colour,
    // and unknown codes such as 48 or 99 are skipped. CurAttr and the cell keep the last code
    // applied, and an empty last parameter counts as 0.
    const Row rows[] = {
        {"\x1b[1;31m", vt100::DarkRed, vt100::DarkBlue, char(31), true},
        {"\x1b[32m", vt100::DarkGreen, vt100::DarkBlue, char(32), false},
        {"\x1b[47m", vt100::Yellow, vt100::White, char(47), false},
        {"\x1b[30;43m", vt100::Black, vt100::Yellow, char(43), false},
        {"\x1b[35;46m", vt100::DarkMagenta, vt100::DarkCyan, char(46), false},
        {"\x1b[7m", vt100::DarkBlue, vt100::Yellow, char(7), false},
        {"\x1b[8m", vt100::DarkBlue, vt100::DarkBlue, char(8), false},
        {"\x1b[34;48m", vt100::DarkBlue, vt100::DarkBlue, char(34), false}, // 48 does nothing
        {"\x1b[m", vt100::Yellow, vt100::DarkBlue, char(0), false},
        {"\x1b[36;99m", vt100::DarkCyan, vt100::DarkBlue, char(36), false},
        {"\x1b[1;32;m", vt100::Yellow, vt100::DarkBlue, char(0), false}, // the empty last one is 0
        {"\x1b[;33m", vt100::Yellow, vt100::DarkBlue, char(33), false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.seq);
        // Each case starts from SGR 0 at row 3, column 3, so the Q it writes is checked at cell
        // (3, 3).
        Put("\x1b[0m\x1b[4;4H");
        Put(r.seq);
        Put("Q");
        ASSERT_FALSE(surf.texts.empty());
        const auto& t = surf.texts.back();
        EXPECT_EQ(t.text, "Q");
        EXPECT_EQ(t.fg, r.fg);
        EXPECT_EQ(t.bg, r.bg);
        EXPECT_EQ(s.CurAttr, r.attr);
        EXPECT_EQ(s.CellAttr(3, 3), r.attr);
        EXPECT_EQ(t.bold, r.bold);
    }
    // Bold set by 1 stays through colour changes until SGR 0.
    Put("\x1b[1m\x1b[33mB\x1b[32mC");
    EXPECT_TRUE(surf.texts.back().bold);
    Put("\x1b[0mD");
    EXPECT_FALSE(surf.texts.back().bold);
    // Untouched cells keep "0".
    EXPECT_EQ(s.CellAttr(70, 20), '0');
}

TEST_F(Vt, ClearAfterABackgroundMakesItTheDefault)
{
    // A clear made while a background is set turns that background into the default. After 41 and
    // 2J, SGR 0 brings back red, not blue. The white text set with the first clear stays the
    // default text colour.
    Put("\x1b[44;37m\x1b[2J");
    EXPECT_EQ(s.DefaultBg, vt100::DarkBlue);
    Put("\x1b[41m\x1b[2J\x1b[0mX");
    EXPECT_EQ(s.DefaultBg, vt100::DarkRed);
    EXPECT_EQ(s.DefaultFg, vt100::White);
    EXPECT_EQ(surf.texts.back().bg, vt100::DarkRed);
}

TEST_F(Vt, ByteInsideAnEscapeIsNotIac)
{
    EXPECT_EQ(s.TermPutChar(27), 0);
    EXPECT_EQ(s.TermPutChar('['), 0);
    // 255 inside an escape is swallowed as part of it, and the escape stays active. Only once the
    // escape has ended does 255 give a non-zero result. rx gets nothing either way.
    EXPECT_EQ(s.TermPutChar(255), 0);
    EXPECT_TRUE(s.EscActive);
    EXPECT_EQ(s.TermPutChar('H'), 0);
    EXPECT_FALSE(s.EscActive);
    EXPECT_EQ(s.TermPutChar(255), 6);
    EXPECT_EQ(rx, "");
}

TEST_F(Vt, CharacterSetAndLineSizeSelectionsChangeNothing)
{
    Put("\x1b[6;6Hab");
    // Each of these is read to its end without changing a cell. 'c' written after ESC ( B still
    // lands at column 7, after "ab" at columns 5 and 6.
    for (const char* seq : {"\x1b(B", "\x1b)0", "\x1b#8", "\x1b" "c", "\x1bZ", "\x1b[5i", "\x1b[?1l"}) {
        SCOPED_TRACE(seq);
        Put("\x1b[6;8H");
        const auto before = s.ScreenLines;
        Put(seq);
        EXPECT_EQ(s.ScreenLines, before);
        EXPECT_FALSE(s.EscActive);
    }
    Put("\x1b[6;8H\x1b(Bc");
    EXPECT_EQ(s.RowText(5).substr(5, 3), "abc");
}

TEST_F(Vt, TabStops)
{
    // No stops set: a tab goes to column 0.
    Put("\x1b[2;30H\t");
    EXPECT_EQ(s.CurCol, 0);
    // ESC H sets a stop at the cursor column, here 8 and then 16. A tab goes to the next stop to
    // its right; with no such stop, or none at all, it goes to column 0. ESC [ 3 g clears the
    // stops, and TabCount stops growing at 21 however many more are set.
    Put("\x1b[1;9H\x1bH\x1b[1;17H\x1bH\x1b[1;3H\t");
    EXPECT_EQ(s.CurCol, 8);
    Put("\t");
    EXPECT_EQ(s.CurCol, 16);
    Put("\t");
    EXPECT_EQ(s.CurCol, 0); // past the last stop: TabStops(20), still 0
    Put("\x1b[3g\x1b[1;3H\t");
    EXPECT_EQ(s.CurCol, 0);
    EXPECT_EQ(s.TabCount, 2); // never reset
    // Stops beyond the 21st are ignored.
    for (int i = 0; i < 30; ++i)
        Put("\x1bH");
    EXPECT_EQ(s.TabCount, 21);
}

TEST_F(Vt, SaveAndRestoreCursor)
{
    // All nine pairings of the three save forms with the three restore forms must return to row 6,
    // column 8.
    for (const char* save : {"\x1b" "7", "\x1b[s", "\x1b[l"})
        for (const char* restore : {"\x1b" "8", "\x1b[u", "\x1b[h"}) {
            SCOPED_TRACE(std::string(save + 1) + (restore + 1));
            Put("\x1b[7;9H");
            Put(save);
            Put("\x1b[20;70H");
            Put(restore);
            EXPECT_EQ(Cursor(), std::make_pair(6, 8));
        }
}

TEST_F(Vt, OverlongEscapeIsAbandoned)
{
    // ESC [ followed by fifteen digits is abandoned before any final byte. The next byte is
    // therefore plain text at home.
    Put("\x1b[" + std::string(15, '1'));
    EXPECT_FALSE(s.EscActive);
    Put("m");
    EXPECT_EQ(s.RowText(0).substr(0, 1), "m"); // the final letter became text
}

TEST_F(Vt, ReceivedTextGoesToRxBufferAndTheLog)
{
    // BEL, NUL and BS reach neither feed. rx gets CR without LF, the log keeps CR LF, and the SGR
    // inside the word is dropped from both.
    Put("pass\x1b[1mword:\r\n\x07\x00\x08");
    EXPECT_EQ(rx, "password:\r");
    EXPECT_EQ(log, "password:\r\n");
}

TEST_F(Vt, DefaultFeedIsModule1RxBuffer)
{
    // A Screen with no feeds of its own appends to Module1::RxBuffer, which also drops the LF.
    vt100::Screen fresh;
    Module1::RxBuffer.clear();
    for (char c : std::string("MAIN\r\n>"))
        fresh.TermPutChar((unsigned char)c);
    EXPECT_EQ(Module1::RxBuffer, "MAIN\r>");
    Module1::RxBuffer.clear();
}

TEST_F(Vt, CursorHoldBlinkAndRepaint)
{
    surf.inverted.clear();
    ASSERT_TRUE(s.CursorShown);
    // Holding hides the cursor. Releasing it draws the cursor at the new position, so the
    // inversions record home first, to take it off, then row 2, column 2.
    s.CursorHold(true);
    EXPECT_FALSE(s.CursorShown);
    Put("\x1b[3;3H");
    s.CursorHold(false);
    EXPECT_TRUE(s.CursorShown);
    // Off where it was drawn (0,0), on where it is now.
    EXPECT_EQ(surf.inverted, (std::vector<std::pair<int, int>>{{0, 0}, {2, 2}}));
    s.CursorBlink();
    EXPECT_FALSE(s.CursorShown);
    s.CursorBlink();
    EXPECT_TRUE(s.CursorShown);

    // Repaint: runs of equal attributes, each in its own colours; the stream's
    // colours are as before afterwards.
    Put("\x1b[1;1H\x1b[31mRR\x1b[42mGG\x1b[0m  ");
    // Magenta on cyan is in force before the repaint. The checks afterwards show the repaint puts
    // the stream's colours and CurAttr back.
    Put("\x1b[35;46m");
    surf.texts.clear();
    s.ScreenRepaint();
    // At least one TextOut per row, 25 rows.
    ASSERT_GE(surf.texts.size(), 25u);
    EXPECT_EQ(surf.texts[0].text, "RR");
    EXPECT_EQ(surf.texts[0].fg, vt100::DarkRed);
    EXPECT_EQ(surf.texts[1].text, "GG");
    EXPECT_EQ(surf.texts[1].bg, vt100::DarkGreen);
    // SGR 0 and the untouched rest of the row look the same: one run.
    EXPECT_EQ(surf.texts[2].text, std::string(76, ' '));
    EXPECT_EQ(surf.texts[2].bg, vt100::DarkBlue);
    EXPECT_EQ(surf.GetTextColor(), vt100::DarkMagenta);
    EXPECT_EQ(surf.GetBkColor(), vt100::DarkCyan);
    EXPECT_EQ(s.CurAttr, char(46));
    EXPECT_TRUE(s.CursorShown);
}

// Each cell keeps every attribute the stream gave it, not only the last SGR
// parameter: " MLAN " in bold white on blue stays so when drawn again.
TEST_F(Vt, RepaintKeepsEveryAttributeOfACell)
{
    // " MLAN " fills columns 0–5 in bold white on blue, and 'u' is at column 6, underlined and
    // red. Both keep their style after SGR 0, so the repaint draws them as first written.
    Put("\x1b[1;1H\x1b[1;37;44m MLAN \x1b[0m\x1b[4;31mu\x1b[0m");
    surf.texts.clear();
    s.ScreenRepaint();
    ASSERT_GE(surf.texts.size(), 3u);
    EXPECT_EQ(surf.texts[0].text, " MLAN ");
    EXPECT_EQ(surf.texts[0].fg, vt100::White);
    EXPECT_EQ(surf.texts[0].bg, vt100::DarkBlue);
    EXPECT_TRUE(surf.texts[0].bold);
    EXPECT_EQ(surf.texts[1].text, "u");
    EXPECT_EQ(surf.texts[1].fg, vt100::DarkRed);
    EXPECT_FALSE(surf.texts[1].bold);
    const vt100::CellStyle m = s.CellStyleAt(1, 0);
    EXPECT_EQ(m.fg, vt100::White);
    EXPECT_EQ(m.flags, vt100::CellStyle::Bold);
    EXPECT_EQ(s.CellStyleAt(6, 0).flags, vt100::CellStyle::Underline);
}

TEST_F(Vt, NothingDrawnWhileSuspendedButBuffersKept)
{
    // While Suspended reports true no TextOut happens, but the cell buffer is still updated. 2J
    // wipes "hidden", leaving only "kept" at row 4, column 4.
    surf.suspended = true;
    surf.texts.clear();
    Put("\x1b[2;2Hhidden\x1b[2J\x1b[5;5Hkept");
    EXPECT_TRUE(surf.texts.empty());
    EXPECT_EQ(s.RowText(4).substr(4, 4), "kept");
}

TEST(QImageSurfaceTest, DrawsCellsInColourInvertsAndScrolls)
{
    platform::QImageSurface img;
    vt100::Screen s;
    s.AppendRx = [](char) {};
    s.LogReceived = [](const std::string&) {};
    s.SetSurface(&img);
    s.ScreenInit();
    // The image is 80 by 25 cells of the surface's cell size. The cursor is drawn by XOR of the
    // cell's background with 0xFFFFFF.
    EXPECT_EQ(img.Image().width(), 80 * img.CharW());
    EXPECT_EQ(img.Image().height(), 25 * img.CharH());
    EXPECT_EQ(img.CellBackground(10, 10), vt100::DarkBlue);
    // The cursor at (0,0) is the inverted background.
    EXPECT_EQ(img.CellBackground(0, 0), vt100::DarkBlue ^ 0xFFFFFF);
    for (char c : std::string("\x1b[3;5H\x1b[42mX\x1b[0m"))
        s.TermPutChar((unsigned char)c);
    EXPECT_EQ(img.CellBackground(4, 2), vt100::DarkGreen);
    // Scroll: row 2's cell moves up to row 1.
    for (char c : std::string("\x1b[25;1H\n"))
        s.TermPutChar((unsigned char)c);
    EXPECT_EQ(img.CellBackground(4, 1), vt100::DarkGreen);
    EXPECT_EQ(img.CellBackground(4, 2), vt100::DarkBlue);
    s.SetSurface(nullptr);
}

// With LogEnabled and LogOpen, a Screen with default feeds writes the received text to LOG.TXT in
// the working directory. The escapes are left out of it.
TEST(Vt100Feed, ReceivedTextLandsInTheDebugLog)
{
    testing_support::ScopedTempCwd cwd;
    vt100::Screen s;
    s.Beep = [] {};
    Module1::LogEnabled = true;
    Module1::LogOpen();
    for (char c : std::string("\x1b[2Jpass\x1b[1mword:\r\n\xff"))
        s.TermPutChar((unsigned char)c);
    Module1::LogClose();
    Module1::LogEnabled = false;
    Module1::RxBuffer.clear();
    QFile f("LOG.TXT");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray log = f.readAll();
    EXPECT_TRUE(log.contains("password:\r\n")) << log.toStdString();
    EXPECT_FALSE(log.contains("[1m"));
}

namespace {

// A stream with everything that changes cells: colours, styles, erases,
// clears, a margin and scrolling, text at the last column.
std::string BusyStream()
{
    std::string s;
    // Six screens are drawn. Each is cleared and gets a title, then 14 items in changing colours,
    // every third underlined and erased to the line end, then 30 lines scrolling below a margin at
    // row 5, then text from column 69 that runs past the last column.
    for (int t = 0; t < 6; ++t) {
        s += "\x1b[0m\x1b[2J\x1b[H\x1b[1;37;44m MLAN \x1b[0m\x1b[1;30H MENU " + std::to_string(t);
        for (int i = 0; i < 14; ++i)
            s += "\x1b[" + std::to_string(3 + i) + ";" + std::to_string(2 + i) + "H\x1b[3" + std::to_string(i % 8) +
                 ";4" + std::to_string((i + t) % 8) + "m" + (i % 3 == 0 ? "\x1b[4m" : "") + "item " +
                 std::to_string(i) + "\x1b[K\x1b[0m";
        s += "\x1b[5r\x1b[25;1H";
        for (int l = 0; l < 30; ++l)
            s += "\x1b[3" + std::to_string(l % 8) + "m line " + std::to_string(l) + "\r\n";
        s += "\x1b[r\x1b[0m\x1b[12;70Hend of the row is here";
    }
    return s;
}

// A screen drawing into a real image, with its feeds muted. With frames true, drawing waits for
// Render; with false, each byte is drawn as it arrives.
struct Drawn {
    platform::QImageSurface img;
    vt100::Screen s;
    explicit Drawn(bool frames)
    {
        s.AppendRx = [](char) {};
        s.LogReceived = [](const std::string&) {};
        s.Beep = [] {};
        s.SetFrameDrawing(frames);
        s.SetSurface(&img);
        s.ScreenInit();
    }
};

} // namespace

// Frames drawn now and then while the bytes come give the same pixels as one
// drawing from scratch at the end, and as drawing every byte as it comes.
TEST(FrameDrawing, SamePixelsAsDrawingFromScratchAndByByte)
{
    const std::string stream = BusyStream();
    // frames renders every 1, 7, 300 or 5000 bytes, scratch renders only once at the end, and
    // bytes draws as each one comes.
    for (std::size_t every : {1u, 7u, 300u, 5000u}) {
        SCOPED_TRACE(every);
        Drawn frames(true), scratch(true), bytes(false);
        for (std::size_t i = 0; i < stream.size(); ++i) {
            for (Drawn* d : {&frames, &scratch, &bytes})
                d->s.TermPutChar((unsigned char)stream[i]);
            if (i % every == 0)
                frames.s.Render();
        }
        // The cursor is compared on its own below; the cells first.
        for (Drawn* d : {&frames, &scratch, &bytes})
            d->s.CursorHold(true);
        frames.s.Render();
        // Right after a render nothing is due.
        EXPECT_FALSE(frames.s.FrameDue());
        scratch.s.Render();
        EXPECT_TRUE(frames.img.Image() == scratch.img.Image());
        EXPECT_TRUE(frames.img.Image() == bytes.img.Image());
        // The cursor is then shown on frames and bytes, blinked on if the release left it off, and
        // its cell compared alone.
        for (Drawn* d : {&frames, &bytes}) {
            d->s.CursorHold(false);
            if (!d->s.CursorShown)
                d->s.CursorBlink();
        }
        frames.s.Render();
        const int col = frames.s.CurCol, row = frames.s.CurRow;
        EXPECT_EQ(frames.img.CellBackground(col, row), bytes.img.CellBackground(col, row));
    }
}

TEST(FrameDrawing, NothingIsDrawnBetweenFramesAndTheCursorFollows)
{
    // Between renders the image stays as it was. Render returns true when it drew and false when
    // nothing was due, and a blink is a change that makes a frame due.
    Drawn d(true);
    d.s.Render();
    const QImage before = d.img.Image();
    for (char c : std::string("\x1b[5;5H\x1b[42mX"))
        d.s.TermPutChar((unsigned char)c);
    EXPECT_TRUE(d.img.Image() == before); // the model changed, the pixels not yet
    EXPECT_TRUE(d.s.FrameDue());
    EXPECT_TRUE(d.s.Render());
    EXPECT_EQ(d.img.CellBackground(4, 4), vt100::DarkGreen);
    EXPECT_EQ(d.img.CellBackground(5, 4), vt100::DarkBlue ^ 0xFFFFFF); // the cursor, after the X
    EXPECT_EQ(d.img.CellBackground(0, 0), vt100::DarkBlue);            // no longer at home
    d.s.CursorBlink();
    EXPECT_TRUE(d.s.Render());
    EXPECT_EQ(d.img.CellBackground(5, 4), vt100::DarkBlue);
    EXPECT_FALSE(d.s.Render()); // nothing due
}

TEST(Scrollback, KeepsTheRowsThatScrollOffAndShowsThemOnRequest)
{
    Drawn d(true);
    std::string s;
    for (int l = 0; l < 2100; ++l)
        s += "line " + std::to_string(l) + "\r\n";
    for (char c : s)
        d.s.TermPutChar((unsigned char)c);
    ASSERT_GE(d.s.ScrollbackSize(), 2000u);
    // The live screen: line 2076 on top, the cursor on the empty last row.
    EXPECT_EQ(d.s.ViewRowText(0).substr(0, 9), "line 2076");
    d.s.SetViewOffset(2000);
    EXPECT_EQ(d.s.ViewOffset(), 2000);
    EXPECT_EQ(d.s.ViewRowText(0).substr(0, 8), "line 76 ");
    d.s.Render();
    // New lines while looking back do not move what is shown.
    for (char c : std::string("more\r\n"))
        d.s.TermPutChar((unsigned char)c);
    // While the view is offset, new lines grow the scrollback, but the shown text stays put.
    EXPECT_EQ(d.s.ViewRowText(0).substr(0, 8), "line 76 ");
    d.s.SetViewOffset(0);
    // Back on the live view, the newest line is on row 23 with the cursor row below it.
    EXPECT_EQ(d.s.ViewRowText(23).substr(0, 4), "more");
    // Bounded: never more than the limit, the oldest go first.
    for (int l = 0; l < 1000; ++l)
        for (char c : std::string("x\r\n"))
            d.s.TermPutChar((unsigned char)c);
    // 1000 more lines push the count past ScrollbackLimit, where it then stays exactly.
    EXPECT_EQ(d.s.ScrollbackSize(), vt100::Screen::ScrollbackLimit);
}

TEST(Selection, TextOfTheSelectedCellsAcrossRowsAndScrollback)
{
    Drawn d(true);
    for (char c : std::string("first row   \r\nsecond row\r\nthird"))
        d.s.TermPutChar((unsigned char)c);
    // Selection points are (line, column) in ViewLine's numbering, which reaches into the
    // scrollback.
    const std::int64_t top = d.s.ViewLine(0);
    // The ends are sorted, and both end cells are included: line top from column 6 gives "row",
    // and line top+1 through column 3 gives "seco". Trailing blanks of a row are dropped, and rows
    // are joined with '\n'.
    d.s.SetSelection({top + 1, 3}, {top, 6}); // given backwards
    EXPECT_EQ(d.s.SelectedText(), "row\nseco");
    d.s.SetSelection({top, 0}, {top + 2, 79});
    EXPECT_EQ(d.s.SelectedText(), "first row\nsecond row\nthird");
    // Selected cells are drawn inverted.
    d.s.Render();
    // Row 1, column 40 lies inside the selection, though blank, so it is drawn inverted.
    EXPECT_EQ(d.img.CellBackground(40, 1), vt100::DarkBlue ^ 0xFFFFFF);
    d.s.ClearSelection();
    d.s.Render();
    EXPECT_EQ(d.img.CellBackground(40, 1), vt100::DarkBlue);
    EXPECT_EQ(d.s.SelectedText(), "");
}

// What a session capture reads for what the router sent: the text as lines,
// as the screen showed it; a plain stream of lines stays as it came.
TEST_F(Vt, ACaptureReadsAsTheScreenShowedIt)
{
    struct Case {
        const char* what;
        std::string in;
        std::string captured;
    };
    // The tap writes text by screen position. Each row moved down adds a CR LF, blanks fill up to
    // a text's column, and a move up or a CR followed by more text starts a new line.
    const Case cases[] = {
        {"a menu drawn by cursor positioning",
         "\x1b[2J\x1b[1;1HMenu A\x1b[3;5HItem B\x1b[4;5HItem C",
         "Menu A\r\n\r\n    Item B\r\n    Item C"},
        {"a plain stream of lines, an empty one among them", "line1\r\nline2\r\n\r\nline4\r\n",
         "line1\r\nline2\r\n\r\nline4\r\n"},
        {"colours and telnet-free escapes leave only the text", "\x1b[1;32mMain\x1b[0m menu\r\nok\r\n",
         "Main menu\r\nok\r\n"},
        {"a progress counter written again after CR", "50%\r60%\r\n", "50%\r\n60%\r\n"},
        {"a line feed alone goes down a row, the column kept", "abc\ndef", "abc\r\n   def"},
        {"two texts on one row, apart", "\x1b[1;1HA\x1b[1;10HB", "A        B"},
        {"the cursor placed back on the same row adds nothing", "abc\x1b[1;1Hxy", "abcxy"},
        {"a menu drawn upwards: each text its own line", "\x1b[5;1Hlow\x1b[2;1Hhigh", "low\r\nhigh"},
        {"scrolling at the last row starts a new line", "\x1b[25;1Hone\ntwo", "one\r\n   two"},
    };
    for (const Case& c : cases) {
        s.ScreenInit();
        std::string captured;
        s.StartTextTap(&captured);
        Put(c.in);
        // The tap is detached before captured goes out of scope.
        s.TextTap = nullptr;
        EXPECT_EQ(captured, c.captured) << c.what;
    }
}
