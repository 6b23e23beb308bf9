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
#include <QTest>
#include <gtest/gtest.h>

using diag_test::PtyPair;
using testing_support::MsgBoxes;
using testing_support::WaitFor;

namespace {

struct SerialConsole : ::testing::Test {
    PtyPair com1, com2;
    QPointer<Seriale> form;

    void SetUp() override
    {
        ASSERT_TRUE(com1.ok() && com2.ok()) << "openpty failed";
        platform::SetComPortDevice(1, com1.slaveName());
        platform::SetComPortDevice(2, com2.slaveName());
        MsgBoxes().clear();
        form = &TheForm<Seriale>();
    }
    void TearDown() override
    {
        UnloadForm<Seriale>();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        platform::SetComPortDevice(1, "");
        platform::SetComPortDevice(2, "");
    }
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
    EXPECT_FALSE(form->Seriale1->IsOpen());
    EXPECT_EQ(form->Seriale1->InputLen, 0);
    for (const char* name : {"Text1", "Frame1", "Comports", "COMswitch", "Close"})
        EXPECT_NE(form->findChild<QWidget*>(name), nullptr) << name;
}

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
    EXPECT_EQ(com1.read(1, 100), "") << "nothing goes to the other port";

    // The router echoes: now it shows.
    com2.write("A\r\n");
    EXPECT_TRUE(WaitFor([&] { return Shown() == "A\n"; }, 5000)) << Shown().toStdString();
}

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
    com1.write("stale bytes");
    form->COMswitch->click();
    ASSERT_TRUE(form->Seriale1->IsOpen());
    com1.write("fresh");
    ASSERT_TRUE(WaitFor([&] { return Shown().contains("fresh"); }, 5000));
    EXPECT_EQ(Shown(), "fresh");
}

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
    platform::SetComPortDevice(1, "/dev/marbeck-no-such-tty");
    form->COMswitch->click();
    EXPECT_FALSE(form->Seriale1->IsOpen());
    ASSERT_EQ(MsgBoxes().boxes.size(), 1u);
    const auto& box = MsgBoxes().boxes[0];
    EXPECT_EQ(box.text, QString::fromUtf8("COM non disponibile. La proprietà CommPort verrà impostata su "
                                          "un'altra porta."));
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
    platform::SerialPort other;
    other.CommPort = 2;
    ASSERT_TRUE(other.Open()) << other.ErrorText();
    form->Comports->setCurrentIndex(1);
    form->COMswitch->click();
    EXPECT_FALSE(form->Seriale1->IsOpen());
    EXPECT_EQ(MsgBoxes().boxes.size(), 1u);
}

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
    form->COMswitch->click();
    EXPECT_TRUE(form->Seriale1->IsOpen()) << form->Seriale1->ErrorText();
}

TEST(SerialConsoleText, KeepsABoundedTail)
{
    std::string kept;
    Seriale::KeepTail(kept, "abc", 5);
    Seriale::KeepTail(kept, "def", 5);
    EXPECT_EQ(kept, "bcdef");
    Seriale::KeepTail(kept, std::string(12, 'z'), 5);
    EXPECT_EQ(kept, "zzzzz");
    std::string big;
    for (int i = 0; i < 100; ++i)
        Seriale::KeepTail(big, std::string(1000, char('a' + i % 26)));
    EXPECT_EQ(big.size(), Seriale::kKeptBytes);
    EXPECT_EQ(big.back(), char('a' + 99 % 26));
}

TEST(SerialConsoleText, LineEndsAndBytes)
{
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
    const std::vector<std::pair<const char*, bool>> table = {
        {"9600,N,8,1", true},  {"19200,E,7,2", true}, {"1200,o,8,1.5", true}, {"9600,N,8", false},
        {"9600,X,8,1", false}, {"fast,N,8,1", false}, {"9600,N,9,1", false},  {"9600,N,8,3", false},
        {"", false},
    };
    for (const auto& [text, ok] : table) {
        EXPECT_EQ(p.SetSettings(text), ok) << text;
        if (ok)
            EXPECT_EQ(p.Settings(), text);
    }
    EXPECT_EQ(p.Settings(), "1200,o,8,1.5") << "a refused text changes nothing";
}

TEST(SerialPortLayer, DeviceMapping)
{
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
    EXPECT_EQ(platform::ComPortDevice(1), "/dev/ttyUSB0");
    EXPECT_EQ(platform::ComPortDevice(2), "/dev/ttyACM0");
    qputenv("MARBECK_COM2", "/dev/ttyUSB1");
    EXPECT_EQ(platform::ComPortDevice(2), "/dev/ttyUSB1") << "the environment wins over the file";
    platform::SetComPortDevice(2, "/dev/pts/99");
    EXPECT_EQ(platform::ComPortDevice(2), "/dev/pts/99");
    platform::SetComPortDevice(2, "");
    qunsetenv("MARBECK_COM2");
}

TEST(SerialPortLayer, ReadWriteFlushAndEvents)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    platform::SetComPortDevice(3, pty.slaveName());
    platform::SerialPort p;
    p.CommPort = 3;
    p.RTSEnable = p.DTREnable = true;
    EXPECT_FALSE(p.Output("x")) << "closed";
    ASSERT_TRUE(p.Open()) << p.ErrorText();
    p.FlushInput();
    int events = 0, otherEvents = 0;
    std::string rx;
    p.OnComm = [&](int e) {
        if (e == platform::SerialPort::comEvReceive) {
            ++events;
            rx += p.Input();
        } else {
            ++otherEvents;
        }
    };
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
    p.InputLen = 4;
    EXPECT_EQ(p.Input(), "0123");
    p.FlushInput();
    EXPECT_EQ(p.InBufferCount(), 0);
    EXPECT_EQ(p.Input(), "");
    p.Close();
    EXPECT_FALSE(p.IsOpen());
    platform::SetComPortDevice(3, "");
}
