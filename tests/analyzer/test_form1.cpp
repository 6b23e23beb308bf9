// The analyzer window, offscreen: buttons, the reading loop, the reset, the
// key chord, and what happens when the user acts while a file is read.
#include "AnalyzerTestSupport.h"
#include "browser/FileBrowser.h"
#include "analyzer/Form1.h"
#include "app/DebugCenter.h"
#include "panel/Form2.h"
#include "panel/Form4.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace analyzer_test;
using testing_support::MsgBoxes;

namespace {

// Deletes the windows scheduled with deleteLater now, so unloaded forms are gone before the next
// check.
void DropDeleted() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Every test gets a fresh, shown Form1 in a temporary working directory. TearDown drops the onBox
// hook, which captures test locals, unloads every window the tests open and clears the browse
// flags.
class Form1Window : public ::testing::Test {
protected:
    void SetUp() override
    {
        MsgBoxes().clear();
        MsgBoxes().onBox = nullptr;
        UnloadForm<FileBrowser>();
        UnloadForm<Form1>();
        DropDeleted();
        f = &TheForm<Form1>();
        f->Show();
    }
    void TearDown() override
    {
        MsgBoxes().onBox = nullptr;
        UnloadForm<FileBrowser>();
        UnloadForm<Form1>();
        UnloadForm<Form2>();
        DropDeleted();
        Module1::BrowseForAnalyzer = Module1::BrowseForUpg1 = false;
        Module1::BrowseForUpg2 = Module1::BrowseForUpg3 = false;
    }
    // The tests read the results right after click returns, so the whole reading happens inside
    // the click.
    void Analyse(const QString& path)
    {
        f->BrowsedFile->setText(path);
        f->ReadFile->click();
    }
    QString Fixture(const char* name) { return QString::fromStdString(FixturePath(name)); }
    // Bytes are written raw, with truncation, so a test controls line ends, NUL bytes and bytes
    // above ASCII exactly.
    QString Write(const char* name, const std::string& bytes)
    {
        const QString path = cwd.path() + "/" + name;
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes.data(), qint64(bytes.size()));
        return path;
    }
    // Checking WA_SetCursor matters because cursor() also returns a shape for a widget with no
    // cursor of its own. Only a cursor set on the window counts as busy.
    bool Busy() const { return f->testAttribute(Qt::WA_SetCursor) && f->cursor().shape() == Qt::BusyCursor; }
    // After a complete analysis, Analizza stays disabled until the window is reset, while Cancella
    // and Chiudi are enabled.
    void ExpectFinished()
    {
        EXPECT_FALSE(f->ReadFile->isEnabled());
        EXPECT_TRUE(f->buttReset->isEnabled());
        EXPECT_TRUE(f->buttExit->isEnabled());
        EXPECT_FALSE(Busy());
    }
    // The expected controls come from the analyzer's own reset lists, so a control added there is
    // checked here too. Grey boxes show PartiallyChecked, and the record's strings return to their
    // placeholders.
    void ExpectIdleAndEmpty()
    {
        EXPECT_TRUE(f->ReadFile->isEnabled());
        EXPECT_FALSE(f->buttReset->isEnabled());
        for (std::string_view c : analyzer::ResetTextControls())
            EXPECT_EQ(f->TextControl(QString::fromLatin1(c.data(), int(c.size())))->text(), "") << c;
        for (std::string_view c : analyzer::ResetGreyChecks())
            EXPECT_EQ(f->CheckControl(QString::fromLatin1(c.data(), int(c.size())))->checkState(),
                      Qt::PartiallyChecked)
                << c;
        for (std::string_view c : analyzer::ResetEmptyChecks())
            EXPECT_EQ(f->CheckControl(QString::fromLatin1(c.data(), int(c.size())))->checkState(), Qt::Unchecked)
                << c;
        for (const Module1::Str* s : {&Module1::CfgRs1PapIn, &Module1::CfgRs1ChapIn, &Module1::CfgRs1PapOut,
                                      &Module1::CfgRs1ChapOut, &Module1::CfgRs1UserName})
            EXPECT_EQ(*s, "<Not set>");
        EXPECT_EQ(Module1::CfgLanAddress, "a.b.c.d");
        EXPECT_EQ(Module1::CfgLanMask, "e.f.g.h");
        EXPECT_EQ(Module1::CfgSection, 0);
    }

    testing_support::ScopedTempCwd cwd;
    Form1* f = nullptr;
};

TEST_F(Form1Window, DesignAndLoadState)
{
    // The texts compared are the window's design texts, spelling included.
    EXPECT_EQ(f->windowTitle(), QString::fromUtf8(" Marbeck LAN - Config.txt Analizer"));
    EXPECT_EQ(f->ReadFile->text(), "Analizza");
    EXPECT_EQ(f->buttReset->text(), "Cancella");
    EXPECT_EQ(f->buttExit->text(), "Chiudi");
    EXPECT_EQ(f->Command1->text(), "Seleziona File");
    // Every control is found by its name.
    for (const char* name : {"BrowsedFile", "Frame1", "frLAN", "frWAN", "frSettings", "lbAuth", "Label15",
                             "lbmsbrowse", "tbinsecur", "chkcli", "lbADefRoute"})
        EXPECT_NE(f->findChild<QWidget*>(name), nullptr) << name;
    EXPECT_EQ(f->findChild<QLabel*>("lbinact")->text(), QString::fromUtf8("Timer Inattività"));
    EXPECT_EQ(f->findChild<QLabel*>("Label15")->text(), "verso  Remote site");
    // The load's reset replaces the design texts "23" and "disabilitata".
    EXPECT_EQ(f->tbTelnetport->text(), "");
    EXPECT_EQ(f->tbinsecur->text(), "");
    ExpectIdleAndEmpty();
}

// Without a path, Analizza opens the browser for the analyzer instead of reading. OK then fills
// the path only: the flag is cleared, the browser is unloaded and no section is parsed.
TEST_F(Form1Window, AnalizzaWithoutAFileOpensTheBrowserAndOkFillsThePath)
{
    f->ReadFile->click();
    FileBrowser* b = FormIfLoaded<FileBrowser>();
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->isVisible());
    EXPECT_TRUE(Module1::BrowseForAnalyzer);
    EXPECT_TRUE(f->ReadFile->isEnabled()); // nothing was analysed
    EXPECT_EQ(Module1::CfgSection, 0);

    b->tbFBFileloc->setText("/srv/router/config.txt");
    b->btFileBrowser->click();
    EXPECT_EQ(f->BrowsedFile->text(), "/srv/router/config.txt");
    EXPECT_FALSE(Module1::BrowseForAnalyzer);
    EXPECT_EQ(FormIfLoaded<FileBrowser>(), nullptr);
}

// full.txt is read with no message box and ends in the finished state.
TEST_F(Form1Window, FullAnalysisFillsTheWindowAndFinishes)
{
    Analyse(Fixture("full.txt"));
    EXPECT_EQ(f->tbDevName->text(), "MARBECK-UFFICIO");
    EXPECT_EQ(f->tbOpcode->text(), "4.12.03 Marbeck LAN");
    EXPECT_EQ(f->tbSubnet->text(), "255.255.255.0 (24)");
    EXPECT_EQ(f->tbinact->text(), "120");
    EXPECT_EQ(f->tbipaddr1->text(), "10.0.0.0 (8) ");
    EXPECT_EQ(f->chkiprout->checkState(), Qt::Checked);
    EXPECT_EQ(f->chkbrg->checkState(), Qt::Unchecked);
    EXPECT_EQ(f->chkmsbrowse->checkState(), Qt::Checked);
    EXPECT_TRUE(MsgBoxes().boxes.empty());
    ExpectFinished();
}

// The log is opened before the reading, and Chiudi must close it. LOG.TXT is checked in the
// temporary working directory.
TEST_F(Form1Window, TheOpenDebugLogDoesNotDisturbTheReading)
{
    Module1::LogEnabled = true;
    Module1::LogOpen();
    Analyse(Fixture("full.txt"));
    EXPECT_EQ(f->tbDevName->text(), "MARBECK-UFFICIO");
    ExpectFinished();
    // Closing the window closes the log.
    f->buttExit->click();
    QFile log(cwd.path() + "/LOG.TXT");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_TRUE(text.startsWith("Apertura il "));
    EXPECT_TRUE(text.contains("Chiusura il "));
    Module1::LogEnabled = false;
}

// The single byte 0xE0 must show as "à", so bytes above ASCII are read as Latin-1 rather than
// UTF-8.
TEST_F(Form1Window, BytesAboveAsciiShowAsLatin1)
{
    Analyse(Write("latin.txt", "configuration access\r\n"
                               "configuration access_set-up device_set-up device_name \"Citt\xe0\"\r\n"
                               "console end_load\r\n"));
    EXPECT_EQ(f->tbDevName->text(), QString::fromUtf8("Città"));
    ExpectFinished();
}

TEST_F(Form1Window, CancellaResetsTheWindow)
{
    Analyse(Fixture("full.txt"));
    f->buttReset->click();
    ExpectIdleAndEmpty();
    EXPECT_FALSE(Busy());
}

// The short file states only the device name, so every field full.txt had filled must return empty
// or grey after the reset.
TEST_F(Form1Window, AShortFileAfterALongOneShowsOnlyItsOwnSettings)
{
    const QString shortFile = Write("short.txt", "configuration access_set-up device_set-up device_name \"CORTO\"\n"
                                                 "console end_load\n");
    // After a finished analysis and "Cancella", as the window asks.
    Analyse(Fixture("full.txt"));
    f->buttReset->click();
    Analyse(shortFile);
    EXPECT_EQ(f->tbDevName->text(), "CORTO");
    EXPECT_EQ(f->tbIpAddr->text(), "");
    EXPECT_EQ(f->tbUserId->text(), "");
    EXPECT_EQ(f->chkiprout->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(Module1::CfgRs1UserName, "<Not set>");
    ExpectFinished();

    // After an analysis that never met its end marker "Analizza" stays
    // available; the next file still starts from a clean record.
    f->buttReset->click();
    // noend.txt never reaches its end marker, so Analizza stays enabled. The following file is
    // read without Cancella, yet nothing from noend.txt may remain.
    Analyse(Fixture("noend.txt"));
    EXPECT_TRUE(f->ReadFile->isEnabled());
    EXPECT_EQ(f->chkmsbrowse->checkState(), Qt::Checked);
    Analyse(shortFile);
    EXPECT_EQ(f->tbDevName->text(), "CORTO");
    EXPECT_EQ(f->tbOpcode->text(), "");
    EXPECT_EQ(f->chkmsbrowse->checkState(), Qt::Unchecked);
    ExpectFinished();
}

// The three cases are the fixture without a marker, a file cut in the middle of a line, and a
// marker that comes only after a LAN_set-up line. Each must end with a single "Errore" box.
TEST_F(Form1Window, WithoutTheEndMarkerTheAnalysisEndsWithAMessage)
{
    const std::string cutMidLine = "configuration access\r\n"
                                   "configuration access_set-up device_set-up device_name \"TAGLIATO\"\r\n"
                                   "configuration access_set-up device_set-up termin";
    const std::string markerOutsideAccess = "configuration access\r\n"
                                            "configuration access_set-up device_set-up device_name \"FUORI\"\r\n"
                                            "configuration LAN_set-up  IP_set-up IP_address \"10.0.0.1\" 8\r\n"
                                            "console end_load\r\n";
    const std::vector<std::pair<QString, QString>> cases = {
        {Fixture("noend.txt"), "SENZAFINE"},
        {Write("cut.txt", cutMidLine), "TAGLIATO"},
        {Write("outside.txt", markerOutsideAccess), "FUORI"},
    };
    for (const auto& [path, device] : cases) {
        SCOPED_TRACE(path.toStdString());
        f->buttReset->click();
        MsgBoxes().clear();
        std::vector<bool> busyAtBox;
        // Records, at the moment each box appears, whether the busy pointer is showing. The
        // expected {false} means the pointer is restored before the message is shown.
        MsgBoxes().onBox = [&](const platform::MsgBoxRequest&) { busyAtBox.push_back(Busy()); };
        Analyse(path);
        EXPECT_EQ(f->tbDevName->text(), device) << "what was read stays shown";
        ASSERT_EQ(MsgBoxes().boxes.size(), 1u);
        const platform::MsgBoxRequest& box = MsgBoxes().boxes[0];
        EXPECT_TRUE(box.text.contains(path)) << box.text.toStdString();
        EXPECT_TRUE(box.text.contains("\"console end_load\"")) << box.text.toStdString();
        EXPECT_TRUE(box.text.contains(QString::fromUtf8("è incompleto"))) << box.text.toStdString();
        EXPECT_EQ(box.title, "Errore");
        EXPECT_EQ(box.icon, platform::MsgExclamation);
        EXPECT_EQ(busyAtBox, std::vector<bool>{false}) << "the normal pointer, already with the message";
        EXPECT_FALSE(Busy());
        EXPECT_TRUE(f->ReadFile->isEnabled()) << "another file may be analysed";
        EXPECT_TRUE(f->buttReset->isEnabled()) << "and this one cleared";
        EXPECT_FALSE(f->IsAnalysing());
    }
    MsgBoxes().onBox = nullptr;
}

// 151 is odd, so (i*151+7)%256 runs through all 256 values once per 256 bytes: 4096 bytes hold 16
// NULs. 0x80 + (i*37)%0x7F always falls between 0x80 and 0xFE, so the second file has no NUL at
// all. The explicit length 41 (22 + 1 + 18) keeps the embedded NUL, which the const char*
// constructor would cut off at.
TEST_F(Form1Window, EmptyOrBinaryFilesAreRefusedWithAMessage)
{
    std::string firmware(4096, '\0');
    for (std::size_t i = 0; i < firmware.size(); ++i)
        firmware[i] = char((i * 151 + 7) % 256); // NUL bytes among the rest
    std::string noNul;
    for (int i = 0; i < 3000; ++i)
        noNul += char(0x80 + (i * 37) % 0x7F); // no NUL, nearly all above ASCII
    noNul.insert(0, "configuration access\r\n");
    const std::vector<std::pair<QString, const char*>> cases = {
        {Write("empty.txt", ""), "vuoto"},
        {Write("boot.bin", firmware), "non è un file di testo"},
        {Write("garbage.txt", noNul), "non è un file di testo"},
        {Write("nul.txt", std::string("configuration access\r\n\0console end_load\r\n", 41)),
         "non è un file di testo"},
    };
    Analyse(Fixture("full.txt"));
    const QString before = f->tbDevName->text();
    for (const auto& [path, why] : cases) {
        SCOPED_TRACE(path.toStdString());
        MsgBoxes().clear();
        std::vector<bool> busyAtBox;
        MsgBoxes().onBox = [&](const platform::MsgBoxRequest&) { busyAtBox.push_back(Busy()); };
        f->buttReset->click();
        // Each case starts from a finished analysis of full.txt. ReadFile is then re-enabled by
        // hand, so a refused file that reached parsing would overwrite tbDevName.
        Analyse(Fixture("full.txt"));
        f->buttReset->click();
        Analyse(Fixture("full.txt"));
        ASSERT_TRUE(MsgBoxes().boxes.empty());
        // Back to "Analizza" on the same window: a refused file changes no field.
        f->ReadFile->setEnabled(true);
        Analyse(path);
        ASSERT_EQ(MsgBoxes().boxes.size(), 1u) << "one box, no \"Unknown State\" per line";
        const platform::MsgBoxRequest& box = MsgBoxes().boxes[0];
        EXPECT_TRUE(box.text.contains(path)) << box.text.toStdString();
        EXPECT_TRUE(box.text.contains(QString::fromUtf8(why), Qt::CaseInsensitive)) << box.text.toStdString();
        EXPECT_EQ(box.title, "Errore");
        EXPECT_EQ(busyAtBox, std::vector<bool>{false});
        EXPECT_FALSE(Busy());
        EXPECT_EQ(f->tbDevName->text(), before);
        // CfgSection must equal what the good file left, proving the refused file never reached
        // the parser.
        EXPECT_EQ(Module1::CfgSection, 1000) << "the record of the last good file stays";
    }
    MsgBoxes().onBox = nullptr;
}

// A click, a double-click and a space each leave the state as the file set it, and no box can take
// focus.
TEST_F(Form1Window, CheckBoxesShowTheFileAndIgnoreTheUser)
{
    Analyse(Fixture("full.txt"));
    for (const char* name : {"chkmsbrowse", "chkiprout", "chkTelnet", "chklink2", "chkcli"}) {
        QCheckBox* c = f->CheckControl(name);
        ASSERT_NE(c, nullptr) << name;
        const Qt::CheckState shown = c->checkState();
        QTest::mouseClick(c, Qt::LeftButton);
        QTest::mouseDClick(c, Qt::LeftButton);
        QTest::keyClick(c, Qt::Key_Space);
        EXPECT_EQ(c->checkState(), shown) << name;
        EXPECT_EQ(c->focusPolicy(), Qt::NoFocus) << name;
    }
    // The grey "not stated" of a reset box cannot be clicked away either.
    f->buttReset->click();
    QTest::mouseClick(f->chkbrg, Qt::LeftButton);
    EXPECT_EQ(f->chkbrg->checkState(), Qt::PartiallyChecked);
}

// variant.txt produces three "Unknown State" boxes, and each one appears while the busy pointer is
// still shown, unlike the end-of-file message.
TEST_F(Form1Window, UnknownStateBoxPerLineWhileTheBusyPointerShows)
{
    std::vector<bool> busyAtBox;
    MsgBoxes().onBox = [&](const platform::MsgBoxRequest&) { busyAtBox.push_back(Busy()); };
    Analyse(Fixture("variant.txt"));
    ASSERT_EQ(MsgBoxes().boxes.size(), 3u);
    for (const auto& b : MsgBoxes().boxes) {
        EXPECT_EQ(b.text, "Unknown State");
        EXPECT_EQ(b.title, "Error");
        EXPECT_EQ(b.icon, platform::MsgCritical);
        EXPECT_EQ(b.buttons, platform::MsgOkOnly);
    }
    EXPECT_EQ(busyAtBox, std::vector<bool>(3, true));
    ExpectFinished();
}

// Neither a missing file nor a directory may change what the last analysis showed. Each gets one
// box naming the path and leaves Analizza enabled.
TEST_F(Form1Window, UnreadableFileIsReportedAndChangesNothing)
{
    Analyse(Fixture("noend.txt"));
    MsgBoxes().clear();
    const QString missing = cwd.path() + "/manca.txt";
    const QString folder = cwd.path();
    for (const QString& path : {missing, folder}) {
        MsgBoxes().clear();
        Analyse(path);
        ASSERT_EQ(MsgBoxes().boxes.size(), 1u) << path.toStdString();
        EXPECT_TRUE(MsgBoxes().boxes[0].text.contains(path)) << MsgBoxes().boxes[0].text.toStdString();
        EXPECT_EQ(f->tbDevName->text(), "SENZAFINE");
        EXPECT_EQ(f->chkmsbrowse->checkState(), Qt::Checked);
        EXPECT_TRUE(f->ReadFile->isEnabled());
        EXPECT_FALSE(Busy());
    }
    // And the window goes on working.
    f->buttReset->click();
    Analyse(Fixture("full.txt"));
    ExpectFinished();
}

// The onBox hook acts during the reading loop: a second click, then Chiudi, then a close through
// the window frame.
TEST_F(Form1Window, ClicksDuringTheReadingLoop)
{
    // A second "Analizza" while the first runs is ignored.
    MsgBoxes().onBox = [&](const platform::MsgBoxRequest&) { f->ReadFile->click(); };
    Analyse(Fixture("variant.txt"));
    EXPECT_EQ(MsgBoxes().boxes.size(), 3u);
    ExpectFinished();

    // "Chiudi" hides the window; the analysis finishes behind it.
    f->buttReset->click();
    MsgBoxes().clear();
    MsgBoxes().onBox = [&](const platform::MsgBoxRequest&) { f->buttExit->click(); };
    Analyse(Fixture("variant.txt"));
    EXPECT_EQ(MsgBoxes().boxes.size(), 3u);
    EXPECT_FALSE(f->isVisible());
    EXPECT_EQ(f->tbDevName->text(), "PRIMO");
    ExpectFinished();
    f->buttReset->click();
    f->Show();

    // Closing the window by its frame stops the loop; nothing touches it after.
    MsgBoxes().clear();
    // QPointer becomes null once the window is deleted. Only one box appears because the close
    // stops the loop at its first box.
    QPointer<Form1> gone(f);
    MsgBoxes().onBox = [&](const platform::MsgBoxRequest&) {
        if (gone)
            gone->close();
    };
    Analyse(Fixture("variant.txt"));
    EXPECT_EQ(MsgBoxes().boxes.size(), 1u);
    EXPECT_EQ(FormIfLoaded<Form1>(), nullptr);
    DropDeleted();
    EXPECT_TRUE(gone.isNull());
    // The next opening starts idle with empty fields.
    f = &TheForm<Form1>();
    ExpectIdleAndEmpty();
}

// 100000 remote-site lines give the 30 ms timer a chance to close the window mid-read. Because the
// close stops the reading, the device name FINE and the end marker are never reached.
TEST_F(Form1Window, EventsRunWhileALongFileIsRead)
{
    // A long remote-site section: the window must answer while it is read,
    // here a close by the window frame a little after the start.
    std::string bytes = "configuration access\r\n";
    const std::string line =
        "configuration WAN_set-up remote_site_set-up edit_remote_site 1 Security_parameters Outgoing_user_name \"u";
    for (int i = 0; i < 100000; ++i)
        bytes += line + std::to_string(i) + "\"\r\n";
    bytes += "configuration access_set-up device_set-up device_name \"FINE\"\r\nconsole end_load\r\n";
    const QString path = Write("long.txt", bytes);
    QPointer<Form1> self(f);
    QTimer::singleShot(30, f, [self] {
        if (self)
            self->close();
    });
    Analyse(path);
    EXPECT_TRUE(self.isNull() || !self->IsLoaded());
    EXPECT_NE(Module1::CfgSection, 1000);
    EXPECT_NE(Module1::CfgDeviceName, "FINE");
    // The window may be deleted, so f is cleared to keep TearDown and later code from using it.
    f = nullptr;
}

// Chiudi hides without unloading. Form4's button shows the same instance, with its fields kept.
TEST_F(Form1Window, ChiudiHidesAndThePanelShowsTheSameFields)
{
    Analyse(Fixture("full.txt"));
    f->buttExit->click();
    EXPECT_FALSE(f->isVisible());
    EXPECT_EQ(FormIfLoaded<Form1>(), f);
    TheForm<Form4>().Command1->click();
    EXPECT_EQ(&TheForm<Form1>(), f);
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(f->tbDevName->text(), "MARBECK-UFFICIO");
}

// ResetConfig clears the loaded window. When the window is not loaded, it loads it hidden, in its
// reset state.
TEST_F(Form1Window, ResetConfigReachesTheWindowLoadedOrNot)
{
    Analyse(Fixture("full.txt"));
    ResetConfig();
    EXPECT_EQ(f->tbDevName->text(), "");
    EXPECT_EQ(f->chkbrg->checkState(), Qt::PartiallyChecked);

    // Not loaded: ResetConfig loads it, hidden, in its reset state.
    UnloadForm<Form1>();
    DropDeleted();
    ASSERT_EQ(FormIfLoaded<Form1>(), nullptr);
    ResetConfig();
    f = FormIfLoaded<Form1>();
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(f->isVisible());
    ExpectIdleAndEmpty();
}

// Only Shift+Ctrl+Alt+D released in tbDevName opens Form2. Any missing modifier, another key, or
// another control leaves it closed.
TEST_F(Form1Window, HiddenKeyChordInTheDeviceNameOpensHelp)
{
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        bool opens;
    };
    const Qt::KeyboardModifiers all = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
    const std::vector<Case> cases = {
        {Qt::Key_D, all, true},
        {Qt::Key_D, Qt::ShiftModifier | Qt::ControlModifier, false},
        {Qt::Key_D, Qt::ControlModifier | Qt::AltModifier, false},
        {Qt::Key_D, Qt::ShiftModifier | Qt::AltModifier, false},
        {Qt::Key_D, Qt::NoModifier, false},
        {Qt::Key_E, all, false},
    };
    for (const Case& c : cases) {
        UnloadForm<Form2>();
        DropDeleted();
        QTest::keyRelease(f->tbDevName, c.key, c.mods);
        Form2* help = FormIfLoaded<Form2>();
        EXPECT_EQ(help != nullptr, c.opens) << c.key << " " << int(c.mods);
        if (help) {
            EXPECT_TRUE(help->isVisible());
        }
    }
    // The chord elsewhere in the window does nothing.
    UnloadForm<Form2>();
    DropDeleted();
    QTest::keyRelease(f->tbBoot, Qt::Key_D, all);
    EXPECT_EQ(FormIfLoaded<Form2>(), nullptr);
}

} // namespace
