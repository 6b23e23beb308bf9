// The serial console and the serial-port layer against pty pairs the tests
// make: the pty's master plays the router's console port.
#include "DiagTestSupport.h"
#include "panel/Form4.h"
#include "diag/Seriale.h"
#include "platform/SerialPort.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QTest>
#include <QTextCursor>
#include <gtest/gtest.h>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

using diag_test::PtyPair;
using testing_support::MsgBoxes;
using testing_support::WaitFor;

namespace {

struct SerialConsole : ::testing::Test {
    PtyPair com1, com2;
    QPointer<Seriale> form;

    void SetUp() override
    {
        // Both pairs must exist before they are mapped; if openpty failed, the slave names would
        // be empty and every later open would fail for an unrelated reason.
        ASSERT_TRUE(com1.ok() && com2.ok()) << "openpty failed";
        // The slave ends are mapped as COM1 and COM2 before the form is created, so whatever port
        // the form opens is one of these ptys, and the test reads and writes through the matching
        // master.
        platform::SetComPortDevice(1, com1.slaveName());
        platform::SetComPortDevice(2, com2.slaveName());
        // Message boxes are recorded rather than shown; clearing the record here lets each test
        // count only the boxes it caused.
        MsgBoxes().clear();
        form = &TheForm<Seriale>();
    }
    void TearDown() override
    {
        // Unloading and then flushing DeferredDelete actually destroys the form, so the next
        // test's TheForm builds a fresh one with a closed port; the mappings are cleared
        // afterwards so later tests get the normal device lookup.
        UnloadForm<Seriale>();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        platform::SetComPortDevice(1, "");
        platform::SetComPortDevice(2, "");
    }
    // The console's visible text, which is the router output after line-end conversion, never the
    // raw bytes.
    QString Shown() const { return form->Text1->toPlainText(); }
};

} // namespace

TEST_F(SerialConsole, DesignTexts)
{
    EXPECT_EQ(form->windowTitle(), "Form3");
    EXPECT_EQ(form->Frame1->title(), " Porta seriale ");
    EXPECT_EQ(form->Comports->currentText(), "COM1");
    ASSERT_EQ(form->Comports->count(), 2);
    EXPECT_EQ(form->Comports->itemText(1), "COM2");
    EXPECT_EQ(form->COMswitch->text(), "Apri COM");
    EXPECT_EQ(form->Close->text(), "Chiudi");
    EXPECT_EQ(Shown(), "");
    // A fresh form starts with its port closed and InputLen at 0.
    EXPECT_FALSE(form->Seriale1->IsOpen());
    EXPECT_EQ(form->Seriale1->InputLen, 0);
    for (const char* name : {"Text1", "Frame1", "Comports", "COMswitch", "Close"})
        EXPECT_NE(form->findChild<QWidget*>(name), nullptr) << name;
}

// Combo index 1 is COM2: the opened port must report CommPort 2, the COM2 slave as its device and
// the line settings 9600,N,8,1, with no error box.
TEST_F(SerialConsole, Com2OpensPortTwoAtTheLineSettings)
{
    form->Comports->setCurrentIndex(1);
    form->COMswitch->click();
    ASSERT_TRUE(form->Seriale1->IsOpen()) << form->Seriale1->ErrorText();
    EXPECT_EQ(form->Seriale1->CommPort, 2);
    EXPECT_EQ(form->Seriale1->Device(), com2.slaveName());
    EXPECT_EQ(form->Seriale1->Settings(), "9600,N,8,1");
    EXPECT_TRUE(MsgBoxes().boxes.empty());
}

TEST_F(SerialConsole, Com1IsPortOne)
{
    form->COMswitch->click();
    ASSERT_TRUE(form->Seriale1->IsOpen()) << form->Seriale1->ErrorText();
    EXPECT_EQ(form->Seriale1->CommPort, 1);
    EXPECT_EQ(form->Seriale1->Device(), com1.slaveName());
}

// Keys are not put into the box: each key goes out to the port and is swallowed, and text appears
// only when the far end echoes it; Return goes out as a single CR.
TEST_F(SerialConsole, TypingSendsTheByteAndWaitsForTheEcho)
{
    form->Comports->setCurrentIndex(1);
    form->COMswitch->click();
    ASSERT_TRUE(form->Seriale1->IsOpen());

    QTest::keyClick(form->Text1, 'A');
    EXPECT_EQ(com2.read(1, 3000), std::string(1, char(65)));
    EXPECT_EQ(Shown(), "") << "the key is cancelled; only the echo shows";

    QTest::keyClick(form->Text1, Qt::Key_Return);
    EXPECT_EQ(com2.read(1, 3000), "\r");
    // A short 100 ms read on the other master finding nothing shows that no byte was written to
    // COM1.
    EXPECT_EQ(com1.read(1, 100), "") << "nothing goes to the other port";

    // The router echoes: now it shows.
    com2.write("A\r\n");
    // The echo "A\r\n" shows as "A\n": a CR LF pair becomes one newline.
    EXPECT_TRUE(WaitFor([&] { return Shown() == "A\n"; }, 5000)) << Shown().toStdString();
}

// Arriving data is appended to what is already shown, and a trailing prompt without a line end is
// displayed at once.
TEST_F(SerialConsole, WhatTheRouterSendsIsKeptAndShown)
{
    form->Comports->setCurrentIndex(1);
    form->COMswitch->click();
    ASSERT_TRUE(form->Seriale1->IsOpen());
    com2.write("Marbeck LAN\r\n");
    ASSERT_TRUE(WaitFor([&] { return Shown().contains("Marbeck LAN"); }, 5000));
    com2.write("MAIN MENU\r\n>");
    ASSERT_TRUE(WaitFor([&] { return Shown().endsWith(">"); }, 5000));
    EXPECT_EQ(Shown(), "Marbeck LAN\nMAIN MENU\n>") << "earlier output stays";
}

TEST_F(SerialConsole, OpeningDiscardsWhatCameBefore)
{
    // These bytes wait in the pty before the port is opened; opening flushes pending input, so
    // only what arrives afterwards reaches the box.
    com1.write("stale bytes");
    form->COMswitch->click();
    ASSERT_TRUE(form->Seriale1->IsOpen());
    com1.write("fresh");
    ASSERT_TRUE(WaitFor([&] { return Shown().contains("fresh"); }, 5000));
    EXPECT_EQ(Shown(), "fresh");
}

// With a port already open, a second click keeps that port even though the combo now says COM1,
// raises no box and leaves the text alone; the keystroke afterwards must still reach com2.
TEST_F(SerialConsole, SecondApriComDoesNothing)
{
    form->Comports->setCurrentIndex(1);
    form->COMswitch->click();
    ASSERT_TRUE(form->Seriale1->IsOpen());
    com2.write("kept");
    ASSERT_TRUE(WaitFor([&] { return Shown() == "kept"; }, 5000));

    form->Comports->setCurrentIndex(0);
    form->COMswitch->click();
    EXPECT_TRUE(form->Seriale1->IsOpen());
    EXPECT_EQ(form->Seriale1->CommPort, 2) << "still the port opened first";
    EXPECT_TRUE(MsgBoxes().boxes.empty());
    EXPECT_EQ(Shown(), "kept");
    // Still talking to the same device.
    QTest::keyClick(form->Text1, 'x');
    EXPECT_EQ(com2.read(1, 3000), "x");
}

TEST_F(SerialConsole, MissingDeviceGivesTheBoxAndStaysClosed)
{
    // An unmapped path makes the open fail: one OK-only box appears with a fixed heading, the port
    // and device with the reason, and a hint naming the [serial] COM1= key.
    platform::SetComPortDevice(1, "/dev/marbeck-no-such-tty");
    form->COMswitch->click();
    EXPECT_FALSE(form->Seriale1->IsOpen());
    ASSERT_EQ(MsgBoxes().boxes.size(), 1u);
    const auto& box = MsgBoxes().boxes[0];
    EXPECT_TRUE(box.text.startsWith(QString::fromUtf8("COM non disponibile. La proprietà CommPort verrà impostata "
                                                      "su un'altra porta.\n\n")))
        << box.text.toStdString();
    EXPECT_TRUE(box.text.contains(QString::fromUtf8("COM1 (/dev/marbeck-no-such-tty): il dispositivo non esiste")))
        << box.text.toStdString();
    EXPECT_TRUE(box.text.contains("[serial] COM1=")) << "where to map the port";
    EXPECT_EQ(box.title, "Telefono MSComm");
    EXPECT_EQ(box.buttons, platform::MsgOkOnly);

    // The user picks the other port and tries again.
    form->Comports->setCurrentIndex(1);
    form->COMswitch->click();
    EXPECT_TRUE(form->Seriale1->IsOpen());
    EXPECT_EQ(MsgBoxes().boxes.size(), 1u);
}

TEST_F(SerialConsole, PortHeldElsewhereGivesTheBox)
{
    // A second SerialPort holding COM2 makes the form's open fail; the text names the port and its
    // device with the busy reason, and Failure() reports Busy.
    platform::SerialPort other;
    other.CommPort = 2;
    ASSERT_TRUE(other.Open()) << other.ErrorText();
    form->Comports->setCurrentIndex(1);
    form->COMswitch->click();
    EXPECT_FALSE(form->Seriale1->IsOpen());
    ASSERT_EQ(MsgBoxes().boxes.size(), 1u);
    const QString text = MsgBoxes().boxes[0].text;
    EXPECT_TRUE(text.contains(QString::fromStdString("COM2 (" + com2.slaveName() + "): ") +
                              QString::fromUtf8("la porta è già in uso")))
        << text.toStdString();
    EXPECT_EQ(form->Seriale1->Failure(), platform::SerialOpenFailure::Busy);
}

TEST(SerialPortLayer, WhyAPortDidNotOpen)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    using F = platform::SerialOpenFailure;
    // From these cases: a path that does not exist is Missing whatever the flag, while an existing
    // pty is Busy when the flag is true and Other when it is false.
    EXPECT_EQ(platform::ClassifyOpenFailure("/dev/marbeck-no-such-tty", false), F::Missing);
    EXPECT_EQ(platform::ClassifyOpenFailure("/dev/marbeck-no-such-tty", true), F::Missing);
    EXPECT_EQ(platform::ClassifyOpenFailure(pty.slaveName(), true), F::Busy);
    EXPECT_EQ(platform::ClassifyOpenFailure(pty.slaveName(), false), F::Other);
    // The superuser bypasses file permissions, so the no-permission case can only be produced for
    // other users.
    if (::geteuid() != 0) {
        // Without the superuser's bypass: a device this user may not open.
        testing_support::ScopedTempCwd cwd;
        const std::string locked = (cwd.path() + "/ttyLOCKED").toStdString();
        // Creating the file with mode 0 makes any later open of it fail for lack of permission;
        // the call both creates and closes it, and close must return 0.
        ASSERT_EQ(::close(::open(locked.c_str(), O_CREAT | O_WRONLY, 0)), 0);
        EXPECT_EQ(platform::ClassifyOpenFailure(locked, true), F::NoPermission);
    }
    // DeviceGroup gives the group that owns the device; the NoPermission text quotes it so the
    // user knows which group to join.
    EXPECT_FALSE(platform::DeviceGroup(pty.slaveName()).empty()) << "a pty belongs to a group (tty)";

    // The words of each reason, with the port and its device.
    const std::string group = platform::DeviceGroup(pty.slaveName());
    const std::vector<std::pair<F, QString>> words = {
        {F::Missing, "il dispositivo non esiste"},
        {F::Busy, QString::fromUtf8("la porta è già in uso")},
        {F::NoPermission, QString::fromStdString("permesso negato. Aggiungere l'utente al gruppo \"" + group + "\"")},
        {F::Other, "errore del sistema (Input/output error)"},
    };
    // PortFailureText(port, device, failure, system error) starts with "COM<n> (<device>): " and
    // then gives the reason; the Other text carries the system error string in parentheses.
    for (const auto& [failure, text] : words) {
        const QString shown = Seriale::PortFailureText(2, pty.slaveName(), failure, "Input/output error");
        EXPECT_TRUE(shown.startsWith(QString::fromStdString("COM2 (" + pty.slaveName() + "): ")))
            << shown.toStdString();
        EXPECT_TRUE(shown.contains(text)) << shown.toStdString();
    }
}

TEST_F(SerialConsole, PasteGoesToTheRouterAsTypedKeys)
{
    form->Comports->setCurrentIndex(1);
    form->COMswitch->click();
    ASSERT_TRUE(form->Seriale1->IsOpen());
    // Both shortcuts must send the same bytes: CR LF and a lone LF each become one CR, the euro
    // sign, which has no Latin-1 byte, becomes "?", and è goes as its single Latin-1 byte 0xE8.
    QGuiApplication::clipboard()->setText(QString::fromUtf8("show\r\nconfig\nx\u20ac\u00e8"));
    const std::string expected = "show\rconfig\rx?\xe8";
    QTest::keyClick(form->Text1, Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(com2.read(expected.size(), 3000), expected);
    QTest::keyClick(form->Text1, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(com2.read(expected.size(), 3000), expected);
    EXPECT_EQ(Shown(), "") << "only the router's echo shows";
    // A short read finding nothing left shows that neither shortcut sent the text twice.
    EXPECT_EQ(com2.read(1, 100), "") << "each paste sent once";

    // Closed, the box is an ordinary text box: a paste lands in it.
    form->Close->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    form = &TheForm<Seriale>();
    QGuiApplication::clipboard()->setText("abc");
    QTest::keyClick(form->Text1, Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(Shown(), "abc");
    EXPECT_EQ(com2.read(1, 100), "");
}

// The mouse pastes too: the middle button (the X selection) and the
// right-click menu's "Incolla" send to the router, not into the box.
TEST_F(SerialConsole, MousePasteGoesToTheRouterAsTypedKeys)
{
    form->Comports->setCurrentIndex(1);
    form->COMswitch->click();
    ASSERT_TRUE(form->Seriale1->IsOpen());
    QClipboard* cb = QGuiApplication::clipboard();
    // Where there is no X selection, the clipboard is used instead, so the middle click still has
    // text to paste.
    cb->setText("show\n", cb->supportsSelection() ? QClipboard::Selection : QClipboard::Clipboard);
    QTest::mouseClick(form->Text1->viewport(), Qt::MiddleButton);
    EXPECT_EQ(com2.read(5, 3000), "show\r");

    cb->setText("config\n");
    // ContextMenu returns a new menu that the caller owns, hence the unique_ptr; its paste action
    // is found by its text and triggered directly.
    std::unique_ptr<QMenu> menu(form->ContextMenu(QPoint(5, 5)));
    QAction* paste = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == "Incolla")
            paste = a;
    ASSERT_NE(paste, nullptr);
    paste->trigger();
    EXPECT_EQ(com2.read(7, 3000), "config\r");
    EXPECT_EQ(Shown(), "") << "only the router's echo shows";
    EXPECT_EQ(com2.read(1, 100), "") << "each paste sent once";
}

TEST_F(SerialConsole, ASelectionSurvivesArrivingData)
{
    form->Comports->setCurrentIndex(1);
    form->COMswitch->click();
    ASSERT_TRUE(form->Seriale1->IsOpen());
    std::string all = "Marbeck LAN\r\nMAIN MENU\r\n";
    com2.write(all);
    ASSERT_TRUE(WaitFor([&] { return Shown().endsWith("MAIN MENU\n"); }, 5000));
    QTextCursor sel = form->Text1->textCursor();
    sel.setPosition(Shown().indexOf("MAIN"));
    // The added 9 is the length of "MAIN MENU", so the selection covers exactly those words.
    sel.setPosition(Shown().indexOf("MAIN") + 9, QTextCursor::KeepAnchor);
    form->Text1->setTextCursor(sel);
    ASSERT_EQ(form->Text1->textCursor().selectedText(), "MAIN MENU");

    com2.write("1. Configuration\r\n");
    all += "1. Configuration\r\n";
    ASSERT_TRUE(WaitFor([&] { return Shown().endsWith("Configuration\n"); }, 5000));
    // New output arriving must not move or clear the user's selection.
    EXPECT_EQ(form->Text1->textCursor().selectedText(), "MAIN MENU");

    // Past the kept tail: the oldest lines go, the selection stays on the
    // same text, and the box shows exactly the kept tail (a CR LF pair may
    // be cut anywhere, also between its two bytes).
    int round = 0;
    std::string selected;
    // Writing goes on until the total is 8 KiB past kKeptBytes, so the oldest bytes must have been
    // dropped. Each line carries a control byte and a stray CR, so the trim point falls at varied
    // places, also inside a CR LF pair, and each round ends with a "fine N" line to wait on.
    while (all.size() < Seriale::kKeptBytes + 8 * 1024) {
        std::string piece;
        for (int i = 0; i < 30; ++i)
            piece += "riga " + std::to_string(round) + "." + std::to_string(i) + " \x01\r\n\r";
        piece += "fine " + std::to_string(round) + "\r\n";
        com2.write(piece);
        all += piece;
        const QString end = QString::fromStdString("fine " + std::to_string(round) + "\n");
        ASSERT_TRUE(WaitFor([&] { return Shown().endsWith(end); }, 5000)) << round;
        // The selection is made once the total is within 4096 bytes of kKeptBytes, on a line of
        // the newest round (lastIndexOf picks that round's copy); later rounds push out only older
        // lines.
        if (selected.empty() && all.size() > Seriale::kKeptBytes - 4096) {
            // Select a line of this round: it stays within the tail, while
            // the rounds to come push the oldest lines out.
            selected = "riga " + std::to_string(round) + ".29";
            QTextCursor c = form->Text1->textCursor();
            const int at = int(Shown().lastIndexOf(QString::fromStdString(selected)));
            c.setPosition(at);
            c.setPosition(at + int(selected.size()), QTextCursor::KeepAnchor);
            form->Text1->setTextCursor(c);
        }
        ++round;
    }
    EXPECT_EQ(form->Text1->textCursor().selectedText(), QString::fromStdString(selected));
    // The expected text trims the raw bytes to the last kKeptBytes and only then converts them, so
    // the box must show exactly that conversion, even when the cut splits a CR LF pair.
    const std::string tail = all.substr(all.size() - Seriale::kKeptBytes);
    EXPECT_EQ(Shown(), Seriale::ConsoleText(tail));

    // Without a selection the view follows the output again.
    QTextCursor none = form->Text1->textCursor();
    none.clearSelection();
    form->Text1->setTextCursor(none);
    com2.write("ultima\r\n");
    ASSERT_TRUE(WaitFor([&] { return Shown().endsWith("ultima\n"); }, 5000));
    // With no selection, new output puts the cursor at the end of the text, so the view follows
    // it.
    EXPECT_EQ(form->Text1->textCursor().position(), Shown().size());
}

// While no port is open, keys are ordinary typing and nothing goes to either pty.
TEST_F(SerialConsole, KeysWhileClosedStayInTheTextBox)
{
    QTest::keyClicks(form->Text1, "ab");
    EXPECT_EQ(Shown(), "ab");
    EXPECT_EQ(com1.read(1, 100), "");
    EXPECT_EQ(com2.read(1, 100), "");
}

TEST_F(SerialConsole, ChiudiClosesThePortAndTheNextOpeningStartsAfresh)
{
    form->Comports->setCurrentIndex(1);
    form->COMswitch->click();
    ASSERT_TRUE(form->Seriale1->IsOpen());
    com2.write("hello");
    ASSERT_TRUE(WaitFor([&] { return Shown() == "hello"; }, 5000));
    // Chiudi deletes the form, so the QPointer becomes null and FormIfLoaded finds nothing; a new
    // form starts empty, closed and on COM1.
    form->Close->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(form, nullptr);
    EXPECT_EQ(FormIfLoaded<Seriale>(), nullptr);

    form = &TheForm<Seriale>();
    EXPECT_FALSE(form->Seriale1->IsOpen());
    EXPECT_EQ(Shown(), "");
    EXPECT_EQ(form->Comports->currentIndex(), 0);
    // The device was let go: it opens again.
    form->Comports->setCurrentIndex(1);
    // Opening COM2 again succeeds only if the first form released the device.
    form->COMswitch->click();
    EXPECT_TRUE(form->Seriale1->IsOpen()) << form->Seriale1->ErrorText();
}

TEST(SerialConsoleText, KeepsABoundedTail)
{
    std::string kept;
    // KeepTail appends and keeps only the last limit bytes: "abc" then "def" with limit 5 gives
    // "bcdef"; twelve 'z' with limit 5 leaves "zzzzz".
    Seriale::KeepTail(kept, "abc", 5);
    Seriale::KeepTail(kept, "def", 5);
    EXPECT_EQ(kept, "bcdef");
    Seriale::KeepTail(kept, std::string(12, 'z'), 5);
    EXPECT_EQ(kept, "zzzzz");
    std::string big;
    // Without a limit it keeps kKeptBytes: one hundred 1000-byte chunks exceed it, and the last
    // byte comes from chunk 99, 'a' plus 21.
    for (int i = 0; i < 100; ++i)
        Seriale::KeepTail(big, std::string(1000, char('a' + i % 26)));
    EXPECT_EQ(big.size(), Seriale::kKeptBytes);
    EXPECT_EQ(big.back(), char('a' + 99 % 26));
}

TEST(SerialConsoleText, LineEndsAndBytes)
{
    // CR LF, a lone CR and a lone LF each become one newline, NUL bytes are dropped, and a byte
    // above 127 becomes the character with the same code point, as in Latin-1.
    const std::vector<std::pair<std::string, QString>> table = {
        {"a\r\nb", "a\nb"},
        {"a\rb", "a\nb"},
        {"a\nb", "a\nb"},
        {"a\r", "a\n"},
        {std::string("a\0b", 3), "ab"},
        {"\xe8", QString(QChar(0xE8))},
        {"\r\n\r\n", "\n\n"},
    };
    for (const auto& [bytes, text] : table)
        EXPECT_EQ(Seriale::ConsoleText(bytes), text) << bytes;
}

TEST(SerialConsolePanel, ConsoleButtonStaysDisabledButItsHandlerOpensTheWindow)
{
    PtyPair pty;
    Form4& panel = TheForm<Form4>();
    // The panel's console button is disabled, yet calling its click handler directly still loads
    // and shows the console; the form is then unloaded and deleted so it does not carry over into
    // later tests.
    EXPECT_FALSE(panel.Command7->isEnabled());
    panel.Command7_Click();
    Seriale* f = FormIfLoaded<Seriale>();
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->isVisible());
    f->Unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// ---- the serial-port layer the upgrade shares ------------------------------------

TEST(SerialPortLayer, LineSettings)
{
    platform::SerialPort p;
    // From these cases: baud must be numeric, parity N, E or o is accepted but X is not, 9 data
    // bits and 3 stop bits are refused, 1.5 stop bits is accepted, and a missing field or empty
    // text is refused.
    const std::vector<std::pair<const char*, bool>> table = {
        {"9600,N,8,1", true},  {"19200,E,7,2", true}, {"1200,o,8,1.5", true}, {"9600,N,8", false},
        {"9600,X,8,1", false}, {"fast,N,8,1", false}, {"9600,N,9,1", false},  {"9600,N,8,3", false},
        {"", false},
    };
    for (const auto& [text, ok] : table) {
        EXPECT_EQ(p.SetSettings(text), ok) << text;
        // An accepted text comes back from Settings exactly as given, lowercase parity included.
        if (ok)
            EXPECT_EQ(p.Settings(), text);
    }
    // The last accepted text was "1200,o,8,1.5"; every refused text after it left the settings
    // untouched.
    EXPECT_EQ(p.Settings(), "1200,o,8,1.5") << "a refused text changes nothing";
}

TEST(SerialPortLayer, DeviceMapping)
{
    // Overrides and environment variables are cleared and the home is a temporary one, so only the
    // settings file and the built-in default are in play: COM1 is /dev/ttyS0 and COM2 is
    // /dev/ttyS1.
    platform::SetComPortDevice(1, "");
    platform::SetComPortDevice(2, "");
    qunsetenv("MARBECK_COM1");
    qunsetenv("MARBECK_COM2");
    testing_support::ScopedHome home;
    EXPECT_EQ(platform::ComPortDevice(1), "/dev/ttyS0");
    EXPECT_EQ(platform::ComPortDevice(2), "/dev/ttyS1");
    // The file as the README shows it, comments and all.
    home.writeSettings("[serial]\nCOM1=/dev/ttyUSB0        ; a USB serial adapter as COM1\n"
                       "COM2=/dev/ttyACM0\n");
    // The value is read without the padding and the ';' comment that follow it.
    EXPECT_EQ(platform::ComPortDevice(1), "/dev/ttyUSB0");
    EXPECT_EQ(platform::ComPortDevice(2), "/dev/ttyACM0");
    qputenv("MARBECK_COM2", "/dev/ttyUSB1");
    EXPECT_EQ(platform::ComPortDevice(2), "/dev/ttyUSB1") << "the environment wins over the file";
    // Order seen here: a SetComPortDevice override beats the environment, which beats the settings
    // file.
    platform::SetComPortDevice(2, "/dev/pts/99");
    EXPECT_EQ(platform::ComPortDevice(2), "/dev/pts/99");
    platform::SetComPortDevice(2, "");
    qunsetenv("MARBECK_COM2");
}

TEST(SerialPortLayer, ReadWriteFlushAndEvents)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    // Port 3 maps to a third pty, so the layer is tested without the form; Output on a closed port
    // returns false.
    platform::SetComPortDevice(3, pty.slaveName());
    platform::SerialPort p;
    p.CommPort = 3;
    p.RTSEnable = p.DTREnable = true;
    EXPECT_FALSE(p.Output("x")) << "closed";
    ASSERT_TRUE(p.Open()) << p.ErrorText();
    p.FlushInput();
    int events = 0, otherEvents = 0;
    std::string rx;
    // OnComm receives an event code; on comEvReceive the handler drains the port with Input(), and
    // any other code counts as unexpected.
    p.OnComm = [&](int e) {
        if (e == platform::SerialPort::comEvReceive) {
            ++events;
            rx += p.Input();
        } else {
            ++otherEvents;
        }
    };
    // Binary data with NUL, 0xFF and 0x80 passes both ways unchanged; the length arguments keep
    // the embedded NUL in the strings.
    EXPECT_TRUE(p.Output(std::string("Configuration\r\0\xff", 16)));
    EXPECT_EQ(pty.read(16, 3000), std::string("Configuration\r\0\xff", 16));
    pty.write(std::string("Load mode\0\x80>", 12));
    ASSERT_TRUE(WaitFor([&] { return rx.size() == 12; }, 5000));
    EXPECT_EQ(rx, std::string("Load mode\0\x80>", 12));
    EXPECT_GE(events, 1);
    EXPECT_EQ(otherEvents, 0);

    // InputLen limits one read; FlushInput drops what is waiting.
    p.OnComm = nullptr;
    pty.write("0123456789");
    ASSERT_TRUE(WaitFor([&] { return p.InBufferCount() == 10; }, 5000));
    // InputLen 4 makes Input return at most 4 of the 10 waiting bytes; FlushInput then drops the
    // other 6.
    p.InputLen = 4;
    EXPECT_EQ(p.Input(), "0123");
    p.FlushInput();
    EXPECT_EQ(p.InBufferCount(), 0);
    EXPECT_EQ(p.Input(), "");
    p.Close();
    EXPECT_FALSE(p.IsOpen());
    // The third mapping is cleared so later tests get the normal device lookup for that port.
    platform::SetComPortDevice(3, "");
}
