// The quick-configuration dialogues driven pass by pass: scripted router text
// in RxBuffer, manual countdown ticks, a manual clock. No sockets, no sleeping.
#include "FakeMenus.h"
#include "app/Module1.h"
#include "platform/Settings.h"
#include "quick/QuickDialogues.h"
#include "support/TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>
#include <map>

using namespace Module1;
using quick::Button;
using quick::ConfigPass;
using quick::Dialogue;

namespace {

// Ends in a space rather than CR, the exact form FakeMenus::Reply matches for the security path.
const std::string kSecurity =
    "configuration WAN_set-up remote_site_set-up edit_remote_site 1 Security_parameters ";
const std::string kCallSetUp = "connection_set-up ISDN_call_set-up ";
const std::string kLinkOp = "configuration WAN_set-up Link_set-up 2 link_operation ";

// A file that cannot be opened reads as "<missing>", so searches in it fail an expectation instead
// of crashing.
std::string ReadFile(const char* name)
{
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll().toStdString();
}

// Records every effect a dialogue has through its DialogueIo: commands sent, statuses, button
// states, caption and terminal unloads. It also supplies the answers the dialogue asks for.
struct World {
    std::vector<std::string> sent;
    std::vector<std::string> statuses;
    // operator[] on a missing key yields false, so a button never touched reads as disabled.
    std::map<Button, bool> enabled;
    std::string caption;
    int unloads = 0;
    bool linkDown = false;
    // Queued answers to the Link 2 question, consumed one per question.
    std::deque<int> link2Answers;
    int link2Questions = 0;
    std::string remote = "0212345678";
    std::string user = "mario.rossi", isdn = "0299999999";

    // The lambdas capture this. "w = World{}" resets the contents in place, so an Io built earlier
    // still points at the same World.
    quick::DialogueIo Io()
    {
        quick::DialogueIo io;
        io.send = [this](const std::string& b) { sent.push_back(b); };
        io.status = [this](const std::string& s) { statuses.push_back(s); };
        io.unloadTerminal = [this] { ++unloads; };
        io.linkDown = [this] { return linkDown; };
        io.enable = [this](Button b, bool on) { enabled[b] = on; };
        io.ispCaption = [this](const std::string& c) { caption = c; };
        io.askLink2 = [this] {
            ++link2Questions;
            // The Link 2 tests use 6 as yes and 7 as no; once the queue is empty every answer is
            // no.
            int a = link2Answers.empty() ? 7 : link2Answers.front();
            if (!link2Answers.empty())
                link2Answers.pop_front();
            return a;
        };
        io.remoteIsdn = [this] { return remote; };
        io.expectedUser = [this] { return user; };
        io.expectedIsdn = [this] { return isdn; };
        return io;
    }
    // Returns an empty string when no status was reported yet.
    std::string LastStatus() const { return statuses.empty() ? "" : statuses.back(); }
};

// Resets the globals the dialogues share before each test: RxBuffer, the three countdowns, the
// step words, Link2TempOn and LogEnabled. It also sets the login password FakeMenus expects by
// default.
struct DialogueTest : ::testing::Test {
    World w;
    FakeMenus router;
    std::int64_t now = 0;

    void SetUp() override
    {
        RxBuffer.clear();
        // All three countdowns start at zero, so no tick armed in an earlier test can expire here.
        StartTimer1(0); StartTimer2(0); StartTimer3(0);
        StepQuickConfig = StepQuickTest = StepIspTest = 0;
        CurStep = PrevStep = 0;
        Link2TempOn = false;
        LogEnabled = false;
        Settings::OverrideRouterLoginPassword("VELMAR");
    }
    void TearDown() override
    {
        LogClose();
        LogEnabled = false;
        Settings::OverrideRouterLoginPassword("");
    }

    // One pass, then the router answers what was sent in it; every pass
    // stands for 100 ms: the clock moves and the countdowns tick once.
    void Pass(Dialogue& d, bool tick = true)
    {
        // Only commands sent during this pass get replies. The replies land in RxBuffer after the
        // pass, so the dialogue reads them on the next one.
        const std::size_t before = w.sent.size();
        d.Pass(now);
        for (std::size_t i = before; i < w.sent.size(); ++i)
            RxBuffer += router.Reply(w.sent[i]);
        // With tick false, a pass runs without the clock or the countdowns moving.
        if (tick) {
            TickCountdowns();
            now += 100;
        }
    }
    // Passes until pred() or maxPasses.
    bool RunUntil(Dialogue& d, const std::function<bool()>& pred, int maxPasses = 3000)
    {
        // pred is checked before each pass, so a condition already true costs no pass. At 100 ms a
        // pass, 3000 passes are 300 simulated seconds.
        for (int i = 0; i < maxPasses; ++i) {
            if (pred())
                return true;
            Pass(d);
        }
        return pred();
    }
    bool RunToEnd(Dialogue& d, int maxPasses = 3000)
    {
        return RunUntil(d, [&] { return d.Done(); }, maxPasses);
    }
    std::vector<std::string> SentFrom(std::size_t i) const
    {
        // Commands sent from index i on, taken from a mark made before a user action.
        return {w.sent.begin() + std::ptrdiff_t(i), w.sent.end()};
    }
};

// ---- text search ----------------------------------------------------------

TEST(InStr, CaseSensitiveOneBasedWithStart)
{
    // Each row gives a 1-based start, the text, the needle and the expected 1-based position,
    // where 0 means not found.
    struct Row { std::size_t start; const char* hay; const char* needle; int want; };
    const Row rows[] = {
        {1, "abc MAIN menu", "MAIN", 5},
        {1, "abc Main menu", "MAIN", 0},   // case matters
        {6, "abc MAIN menu", "MAIN", 0},   // search starts after it
        {5, "abc MAIN menu", "MAIN", 5},
        {1, "", ">", 0},
        {20, "short", "s", 0},             // start beyond the end
        {1, "x Disconnect", " Disconnect", 2},
        {1, "Force disconnect", " Disconnect", 0},
    };
    // For example, from start 5 "MAIN" in "abc MAIN menu" is found at 5, while from start 6 it is
    // past the match and gives 0.
    for (const Row& r : rows)
        EXPECT_EQ(quick::InStr(r.start, r.hay, r.needle), r.want) << r.hay << " / " << r.needle;
}

// ---- the send and verify passes --------------------------------------------

struct ConfigCase {
    // Whether the pass sends the default values instead of the given user, secret and number.
    bool defaults;
    std::vector<std::string> want;
};

TEST_F(DialogueTest, SendPassSendsEveryCommandInOrderForBothModes)
{
    // Both modes send the same commands in the same order. Defaults send a fixed user name and
    // "none" for PAP, CHAP and the ISDN number.
    const ConfigCase cases[] = {
        {false, {"VELMAR\r", kSecurity, "Outgoing_user_name ", "mario.rossi\r",
                 "Outgoing_PAP_password ", "segreto\r", "Outgoing_CHAP_secret ", "segreto\r", "\t",
                 kCallSetUp, "ISDN_number ", "0299999999\r"}},
        {true, {"VELMAR\r", kSecurity, "Outgoing_user_name ", "LLIOKAE3\r",
                "Outgoing_PAP_password ", "none\r", "Outgoing_CHAP_secret ", "none\r", "\t",
                kCallSetUp, "ISDN_number ", "none\r"}},
    };
    for (const ConfigCase& c : cases) {
        // Only the sent list is cleared between cases. The router keeps its values, but each case
        // overwrites all of them.
        w.sent.clear();
        // The login prompt is already there, so the password goes out as soon as the connection is
        // reported.
        RxBuffer = "Marbeck LAN\rpassword:";
        ConfigPass pass(ConfigPass::Sending, c.defaults,
                        ConfigPass::SendValues(c.defaults, "mario.rossi", "segreto", "0299999999"),
                        w.Io());
        pass.Start();
        // Step 2 stands for the connection being up. Until then the pass stays at step 1.
        StepQuickConfig = 2; // the terminal's connect event
        ASSERT_TRUE(RunToEnd(pass));
        EXPECT_EQ(w.sent, c.want);
        EXPECT_EQ(router.user, c.defaults ? "LLIOKAE3" : "mario.rossi");
        // With defaults, the "none" sent for the secrets makes the router store them empty.
        EXPECT_EQ(router.pap, c.defaults ? "" : "segreto");
        EXPECT_EQ(router.chap, router.pap);
    }
}

TEST_F(DialogueTest, LoginPasswordComesFromTheSetting)
{
    Settings::OverrideRouterLoginPassword("ALTRA99");
    // The router is given the same password, so the login succeeds and the pass runs to its end.
    router.password = "ALTRA99";
    RxBuffer = "password:";
    ConfigPass pass(ConfigPass::Sending, true, ConfigPass::SendValues(true, "", "", ""), w.Io());
    pass.Start();
    StepQuickConfig = 2;
    ASSERT_TRUE(RunToEnd(pass));
    ASSERT_FALSE(w.sent.empty());
    EXPECT_EQ(w.sent.front(), "ALTRA99\r");
}

TEST_F(DialogueTest, EveryCommandWaitsForItsTextThenHalfASecondOfQuiet)
{
    RxBuffer = "password:";
    ConfigPass pass(ConfigPass::Sending, true, ConfigPass::SendValues(true, "", "", ""), w.Io());
    pass.Start();
    StepQuickConfig = 2;
    // Runs until the login and the security path have gone out.
    ASSERT_TRUE(RunUntil(pass, [&] { return w.sent.size() == 2; })); // login, security path
    // The echo of the path alone is no screen title: the dialogue waits.
    RxBuffer = kSecurity;
    // Passes without ticks or replies: the step stays at 22, waiting for the screen, and nothing
    // is sent.
    for (int i = 0; i < 20; ++i)
        pass.Pass(now);
    EXPECT_EQ(StepQuickConfig, 22);
    EXPECT_EQ(w.sent.size(), 2u);
    // Title and prompt: then five ticks of quiet before the next command.
    RxBuffer += router.Security();
    // Two passes with title and prompt present bring the step to 20, the quiet wait.
    pass.Pass(now);
    pass.Pass(now);
    EXPECT_EQ(StepQuickConfig, 20);
    // Four ticks are not enough: nothing is sent after any of them.
    for (int tick = 0; tick < 4; ++tick) {
        TickCountdowns();
        pass.Pass(now);
        EXPECT_EQ(w.sent.size(), 2u) << "sent before the pause ended, tick " << tick;
    }
    // The fifth tick ends the pause. One pass moves through "Wait T2" to step 10, and the next
    // sends the keyword.
    TickCountdowns();
    pass.Pass(now); // "Wait T2" -> step 10
    pass.Pass(now);
    ASSERT_EQ(w.sent.size(), 3u);
    EXPECT_EQ(w.sent.back(), "Outgoing_user_name ");
    // The keyword's echo does not hold "Enter :"; a case-shifted prompt is no prompt.
    RxBuffer = "Outgoing_user_name \r enter :";
    for (int i = 0; i < 20; ++i)
        pass.Pass(now);
    EXPECT_EQ(StepQuickConfig, 999);
}

TEST_F(DialogueTest, MainMenuIsMatchedCaseSensitively)
{
    RxBuffer = "password:";
    ConfigPass pass(ConfigPass::Sending, true, ConfigPass::SendValues(true, "", "", ""), w.Io());
    pass.Start();
    StepQuickConfig = 2;
    // Three passes without router replies bring the step from 2 to 8, the wait for the main menu
    // after the login.
    for (int i = 0; i < 3; ++i)
        pass.Pass(now);
    ASSERT_EQ(StepQuickConfig, 8);
    // Mixed-case "Main" does not match, so step 8 holds through five passes.
    RxBuffer += "Main menu >";
    for (int i = 0; i < 5; ++i)
        pass.Pass(now);
    EXPECT_EQ(StepQuickConfig, 8);
    RxBuffer += "MAIN";
    pass.Pass(now);
    EXPECT_EQ(StepQuickConfig, 9);
}

// The same router object serves both passes, so the verify reads back what the send pass stored.
TEST_F(DialogueTest, VerifyPassReadsBackWhatTheSendPassWrote)
{
    RxBuffer = "password:";
    ConfigPass send(ConfigPass::Sending, false,
                    ConfigPass::SendValues(false, "mario.rossi", "segreto", "0299999999"), w.Io());
    send.Start();
    StepQuickConfig = 2;
    ASSERT_TRUE(RunToEnd(send));
    w.sent.clear();
    // The buffer is reset to a fresh prompt for the second login.
    RxBuffer = "password:";
    ConfigPass verify(ConfigPass::Verifying, false, {}, w.Io());
    verify.Start();
    StepQuickConfig = 2;
    ASSERT_TRUE(RunToEnd(verify));
    EXPECT_TRUE(verify.Verified());
    EXPECT_EQ(w.LastStatus(), " Verifica parametri corretta");
    EXPECT_TRUE(w.enabled[Button::QuickTestISP]);
    // It sends nothing but the login, the two paths and TAB.
    EXPECT_EQ(w.sent, (std::vector<std::string>{"VELMAR\r", kSecurity, "\t", kCallSetUp}));
    // One terminal unload per pass, two passes in all.
    EXPECT_EQ(w.unloads, 2);
}

// FieldValue takes the text after the label, skipping spaces and an optional colon. A single inner
// space stays in the value, while a run of spaces before the next label ends it, and trailing
// spaces are dropped.
TEST(FieldValue, TheWholeFieldBehindTheLabel)
{
    const std::string label = "Outgoing user name";
    struct Row { const char* row; const char* field; };
    for (const Row& r : std::vector<Row>{
             {"    Outgoing user name    : mario.rossi", "mario.rossi"},
             {"    Outgoing user name    : mario.rossi2         ", "mario.rossi2"},
             {"    Outgoing user name: mario rossi   Incoming user name : none", "mario rossi"},
             {"    Outgoing user name    :", ""},
             {"    Outgoing user name  mario", "mario"},
             {"    Outgoing user name", ""},
         }) {
        const std::string row = r.row;
        // The position passed is just past the end of the label in the row.
        EXPECT_EQ(quick::FieldValue(row, row.find(label) + label.size()), r.field) << r.row;
    }
    // FieldShows wants an exact match, except that an expected "*" is met by one or more stars
    // only. "none", "" and "*x" therefore fail it.
    struct Match { const char* field; const char* expected; bool shows; };
    for (const Match& m : std::vector<Match>{
             {"mario.rossi", "mario.rossi", true}, {"mario.rossi2", "mario.rossi", false},
             {"mario.ross", "mario.rossi", false}, {"*", "*", true}, {"********", "*", true},
             {"none", "*", false}, {"", "*", false}, {"*x", "*", false}, {"none", "none", true},
             {"nonesuch", "none", false}}) {
        EXPECT_EQ(quick::FieldShows(m.field, m.expected), m.shows) << m.field << " / " << m.expected;
    }
}

TEST_F(DialogueTest, VerifyReadsTheValueFromTheScreenRowOfItsLabel)
{
    // RxBuffer runs the labels together (the router placed the values by
    // cursor positioning afterwards); the screen has each value on its row.
    router.user = "mario.rossi";
    router.pap = router.chap = "x";
    std::vector<std::string> screen(25, std::string(80, ' '));
    // Writes the text from column 4 of the given row, over the spaces.
    auto put = [&](int r, const std::string& text) { screen[std::size_t(r)].replace(4, text.size(), text); };
    put(2, "Outgoing user name    : mario.rossi");
    put(3, "Outgoing PAP password : *");
    put(4, "Outgoing CHAP secret  : *");
    put(5, "ISDN number           : 0299999999");
    w.isdn = "0299999999";
    quick::DialogueIo io = w.Io();
    io.screenRows = [&] { return screen; };
    RxBuffer = "password:";
    ConfigPass verify(ConfigPass::Verifying, false, {}, io);
    verify.Start();
    StepQuickConfig = 2;
    ASSERT_TRUE(RunToEnd(verify));
    EXPECT_TRUE(verify.Verified()) << w.LastStatus();
    // The same router storing one character more fails on the screen as well.
    SetUp();
    w = World{};
    put(2, "Outgoing user name    : mario.rossi2");
    io = w.Io();
    io.screenRows = [&] { return screen; };
    // Custom limits, used for the second verify only: verifyFieldMs is 2000.
    quick::Limits limits;
    limits.verifyFieldMs = 2000;
    RxBuffer = "password:";
    ConfigPass again(ConfigPass::Verifying, false, {}, io, limits);
    again.Start();
    StepQuickConfig = 2;
    ASSERT_TRUE(RunToEnd(again));
    EXPECT_FALSE(again.Verified());
    EXPECT_EQ(w.LastStatus(), " Verifica User Id fallita!");
}

TEST_F(DialogueTest, VerifyOfDefaultsExpectsNoneEverywhere)
{
    // Defaults verify against the fixed user name, and the empty ISDN number shows as "none".
    router.user = "LLIOKAE3";
    router.isdn.clear();
    RxBuffer = "password:";
    ConfigPass verify(ConfigPass::Verifying, true, {}, w.Io());
    verify.Start();
    StepQuickConfig = 2;
    ASSERT_TRUE(RunToEnd(verify));
    EXPECT_TRUE(verify.Verified());
}

TEST_F(DialogueTest, VerifyWithAWrongStoredValueEndsNamingTheField)
{
    // Each row spoils one stored value and names the failure status expected.
    struct Row { const char* field; std::function<void(FakeMenus&)> spoil; const char* want; };
    const Row rows[] = {
        {"user", [](FakeMenus& r) { r.forceUser = "mario.ross1"; }, " Verifica User Id fallita!"},
        {"pap", [](FakeMenus& r) { r.pap.clear(); }, " Verifica Password PAP fallita!"},
        {"chap", [](FakeMenus& r) { r.chap.clear(); }, " Verifica Password CHAP fallita!"},
        {"isdn", [](FakeMenus& r) { r.isdn = "0211111111"; }, " Verifica Numero ISDN fallita!"},
        // The value sent followed by more characters is not the value sent.
        {"user longer", [](FakeMenus& r) { r.forceUser = "mario.rossi2"; }, " Verifica User Id fallita!"},
        {"isdn longer", [](FakeMenus& r) { r.isdn = "02999999992"; }, " Verifica Numero ISDN fallita!"},
    };
    for (const Row& r : rows) {
        // Each row starts from fresh globals, router and World, so no spoiled value carries over
        // to the next row.
        SetUp();
        router = FakeMenus{};
        router.user = "mario.rossi";
        // Non-empty secrets show as "*", which is what the verify expects of them.
        router.pap = router.chap = "x";
        router.isdn = "0299999999";
        r.spoil(router);
        w = World{};
        RxBuffer = "password:";
        ConfigPass verify(ConfigPass::Verifying, false, {}, w.Io());
        verify.Start();
        StepQuickConfig = 2;
        ASSERT_TRUE(RunToEnd(verify)) << r.field;
        EXPECT_FALSE(verify.Verified()) << r.field;
        EXPECT_EQ(w.LastStatus(), r.want) << r.field;
        // A failed verify unloads the terminal once, and the ISP test button stays disabled.
        EXPECT_EQ(w.unloads, 1) << r.field;
        EXPECT_FALSE(w.enabled[Button::QuickTestISP]) << r.field;
    }
}

TEST_F(DialogueTest, ConnectionTimeoutAfterFiftyTicks)
{
    // No connect event is ever given, so the step word stays at 1 while countdown 1 runs.
    ConfigPass pass(ConfigPass::Sending, true, ConfigPass::SendValues(true, "", "", ""), w.Io());
    pass.Start();
    // The first pass must not give up: the connection gets its 5 s.
    for (int tick = 0; tick < 49; ++tick) {
        pass.Pass(now);
        TickCountdowns();
    }
    pass.Pass(now);
    EXPECT_EQ(StepQuickConfig, 1);
    // The fiftieth tick expires the countdown. Two passes then give up, with no command sent.
    TickCountdowns();
    pass.Pass(now);
    pass.Pass(now);
    EXPECT_TRUE(pass.Done());
    EXPECT_EQ(w.LastStatus(), " Timeout! Accesso al router fallito");
    EXPECT_EQ(w.unloads, 1);
    EXPECT_TRUE(w.sent.empty());
}

TEST_F(DialogueTest, RefusedOrClosedConnectionEndsAtOnce)
{
    {
        ConfigPass pass(ConfigPass::Sending, true, ConfigPass::SendValues(true, "", "", ""), w.Io());
        pass.Start();
        pass.Pass(now);
        // linkDown is polled on each pass; turning it true ends the pass on the next one.
        w.linkDown = true; // the terminal's error event: refused
        pass.Pass(now);
        EXPECT_TRUE(pass.Done());
        EXPECT_EQ(w.LastStatus(), " Connessione rifiutata dal router");
    }
    w = World{};
    {
        quick::IspTest isp(w.Io());
        isp.Start();
        StepIspTest = 2;
        RxBuffer = "password:";
        // Runs until step 8: logged in and waiting for the main menu.
        RunUntil(isp, [&] { return StepIspTest == 8; });
        w.linkDown = true; // the router hung up
        Pass(isp);
        EXPECT_EQ(w.LastStatus(), " Connessione chiusa dal router");
        // Within 5 passes the ISP test restores its caption and the write button and unloads the
        // terminal.
        ASSERT_TRUE(RunToEnd(isp, 5));
        EXPECT_EQ(w.caption, "Prova ISP");
        EXPECT_TRUE(w.enabled[Button::QuickWrite]);
        EXPECT_EQ(w.unloads, 1);
    }
}

// The router asks for its password again: every dialogue ends on the next
// pass, saying which setting to check, its log closed and its terminal gone.
TEST_F(DialogueTest, RefusedLoginPasswordEndsEveryDialogueAtOnce)
{
    // The log file is written in a temporary working directory.
    testing_support::ScopedTempCwd cwd;
    router.password = "VELMAR";
    router.asksAgain = true;
    // The setting differs from the router's password, so the login is answered with the prompt
    // again.
    Settings::OverrideRouterLoginPassword("WRONG1");
    struct Row {
        const char* name;
        std::function<std::unique_ptr<Dialogue>(World&)> make;
        // The global step word each dialogue uses. Setting it to 2 stands for the connection
        // coming up.
        I16* stepWord;
    };
    const std::vector<Row> rows = {
        {"send", [](World& w) {
             auto p = std::make_unique<ConfigPass>(ConfigPass::Sending, false,
                                                   ConfigPass::SendValues(false, "u", "p", "1"), w.Io());
             p->Start();
             return std::unique_ptr<Dialogue>(std::move(p));
         }, &StepQuickConfig},
        {"verify", [](World& w) {
             auto p = std::make_unique<ConfigPass>(ConfigPass::Verifying, true,
                                                   ConfigPass::SendValues(true, "", "", ""), w.Io());
             p->Start();
             return std::unique_ptr<Dialogue>(std::move(p));
         }, &StepQuickConfig},
        {"isdn", [](World& w) {
             auto t = std::make_unique<quick::IsdnCallTest>(w.Io());
             t->Start();
             return std::unique_ptr<Dialogue>(std::move(t));
         }, &StepQuickTest},
        {"isp", [](World& w) {
             auto t = std::make_unique<quick::IspTest>(w.Io());
             t->Start();
             return std::unique_ptr<Dialogue>(std::move(t));
         }, &StepIspTest},
    };
    for (const Row& r : rows) {
        w = World{};
        LogEnabled = true;
        // The log is opened before each dialogue, so LogFileNum 0 afterwards shows that the
        // dialogue closed it.
        LogOpen();
        std::unique_ptr<Dialogue> d = r.make(w);
        *r.stepWord = 2; // connected
        RxBuffer = "\r Marbeck LAN\r\r password:";
        // The only command expected is the wrong password, within 10 passes.
        ASSERT_TRUE(RunUntil(*d, [&] { return !w.sent.empty(); }, 10)) << r.name;
        EXPECT_EQ(w.sent, std::vector<std::string>{"WRONG1\r"}) << r.name;
        // The reply to the password is already in RxBuffer: one pass ends it.
        Pass(*d);
        // At most 2 more passes to finish.
        EXPECT_TRUE(RunToEnd(*d, 2)) << r.name;
        EXPECT_TRUE(d->LoginWasRefused()) << r.name;
        EXPECT_EQ(w.LastStatus(), " Password di accesso errata (impostazione loginPassword)") << r.name;
        EXPECT_EQ(w.sent.size(), 1u) << r.name; // nothing more was typed
        EXPECT_EQ(w.unloads, 1) << r.name;
        EXPECT_EQ(LogFileNum, 0) << r.name;
        EXPECT_TRUE(LogEnabled) << r.name; // not left muted
        // Each kind of dialogue gives its own buttons back when it ends.
        if (std::string(r.name) == "isdn") {
            EXPECT_TRUE(w.enabled[Button::QuickTest]);
        }
        if (std::string(r.name) == "isp") {
            EXPECT_EQ(w.caption, "Prova ISP");
            for (Button b : {Button::QuickWrite, Button::QuickReset, Button::QuickTestISP})
                EXPECT_TRUE(w.enabled[b]);
        }
    }
}

TEST_F(DialogueTest, MainMenuAfterTheLoginIsNotARefusal)
{
    // The first prompt stays in RxBuffer, and a main menu that mentions a
    // password after "MAIN" is no refusal either.
    ConfigPass pass(ConfigPass::Sending, true, ConfigPass::SendValues(true, "", "", ""), w.Io());
    pass.Start();
    StepQuickConfig = 2;
    RxBuffer = "password:";
    // Runs until step 8, with the first password prompt still in RxBuffer.
    ASSERT_TRUE(RunUntil(pass, [&] { return StepQuickConfig == 8; }));
    RxBuffer += "\r MAIN MENU\r change password: 5\r >";
    // Reaching step 22 within 5 passes means the login was taken as accepted.
    ASSERT_TRUE(RunUntil(pass, [&] { return StepQuickConfig == 22; }, 5));
    EXPECT_FALSE(pass.LoginWasRefused());
}

TEST_F(DialogueTest, SilentRouterEndsTheDialogueAfterTheLimit)
{
    quick::Limits limits;
    // Limits the wait for the router's answer to 3000 ms, so 30 to 32 passes at 100 ms each.
    limits.routerAnswerMs = 3000;
    ConfigPass pass(ConfigPass::Sending, true, ConfigPass::SendValues(true, "", "", ""), w.Io(),
                    limits);
    pass.Start();
    StepQuickConfig = 2;
    RxBuffer = "password:";
    // Changed after the fact: the login then matches no reply rule and gets only its echo.
    router.password = "nobody"; // no answer to the login
    ASSERT_TRUE(RunUntil(pass, [&] { return StepQuickConfig == 8; }));
    const std::int64_t t0 = now;
    ASSERT_TRUE(RunToEnd(pass, 100));
    EXPECT_GE(now - t0, 3000);
    EXPECT_LE(now - t0, 3200);
    EXPECT_EQ(w.LastStatus(), " Nessuna risposta dal router");
    EXPECT_EQ(w.unloads, 1);
}

TEST_F(DialogueTest, LogRecordsMaskSecretsAndTheirEcho)
{
    testing_support::ScopedTempCwd cwd;
    // A fixed clock makes the log's closing line predictable.
    LogClock = [] { std::tm t{}; t.tm_year = 126; t.tm_mon = 11; t.tm_mday = 12; t.tm_hour = 10; return t; };
    LogEnabled = true;
    LogOpen();
    RxBuffer = "password:";
    ConfigPass pass(ConfigPass::Sending, false,
                    ConfigPass::SendValues(false, "mario.rossi", "segreto", "0299999999"), w.Io());
    pass.Start();
    StepQuickConfig = 2;
    // The terminal writes what it receives to the log: a router that echoes
    // the password in the clear.
    router.echo = true;
    for (int i = 0; i < 3000 && !pass.Done(); ++i) {
        const std::size_t before = w.sent.size();
        pass.Pass(now);
        for (std::size_t k = before; k < w.sent.size(); ++k) {
            std::string reply = router.Reply(w.sent[k]);
            // Simulates a router that echoes the secret and the login in the clear.
            if (w.sent[k] == "segreto\r" || w.sent[k] == "VELMAR\r")
                reply = w.sent[k] + reply; // an echo in the clear
            RxBuffer += reply;
            // Received text is logged the way the terminal logs it.
            LogText(false, reply);
        }
        TickCountdowns();
    }
    LogClock = nullptr;
    ASSERT_TRUE(pass.Done());
    EXPECT_TRUE(LogEnabled); // back on after the muted echo
    const std::string log = ReadFile("LOG.TXT");
    EXPECT_EQ(log.find("segreto"), std::string::npos) << log;
    EXPECT_EQ(log.find("VELMAR"), std::string::npos);
    // The sent secret appears in the log only as a row of stars.
    EXPECT_NE(log.find("\r\nTX-> ********\r<-END\r\n"), std::string::npos);
    EXPECT_NE(log.find("\r\nTX-> mario.rossi\r<-END\r\n"), std::string::npos);
    // TAB and the pause are logged by name as pseudo-commands.
    EXPECT_NE(log.find("\r\nTX-> TAB<-END\r\n"), std::string::npos);
    EXPECT_NE(log.find("\r\nTX-> Wait T2<-END\r\n"), std::string::npos);
    // 34 is the length of the expected closing line, so finding it at size-34 proves it is the
    // file's last line.
    EXPECT_EQ(log.rfind("Chiusura il 12-12-2026, 10:00:00\r\n"), log.size() - 34);
}

TEST_F(DialogueTest, AbortClosesLogUnloadsTerminalAndRestoresLogging)
{
    LogEnabled = true;
    RxBuffer = "password:";
    ConfigPass pass(ConfigPass::Sending, false,
                    ConfigPass::SendValues(false, "u", "segreto", "1"), w.Io());
    pass.Start();
    StepQuickConfig = 2;
    // Runs until the secret has gone out, the moment the log is muted.
    ASSERT_TRUE(RunUntil(pass, [&] { return !w.sent.empty() && w.sent.back() == "segreto\r"; }));
    EXPECT_FALSE(LogEnabled); // the echo is muted
    pass.Abort();
    EXPECT_TRUE(pass.Done());
    EXPECT_TRUE(LogEnabled);
    EXPECT_EQ(LogFileNum, 0);
    EXPECT_EQ(w.unloads, 1);
    // A second Abort does nothing more: the unload count stays at 1.
    pass.Abort();
    EXPECT_EQ(w.unloads, 1);
}

// ---- ISDN call test ----------------------------------------------------------

struct IsdnTest : DialogueTest {
    // Owned by the fixture and rebuilt by each Begin.
    std::unique_ptr<quick::IsdnCallTest> test;
    void Begin()
    {
        test = std::make_unique<quick::IsdnCallTest>(w.Io());
        test->Start();
        // Step 2 stands for the connection being up.
        StepQuickTest = 2;
        RxBuffer = "Marbeck LAN\r password:";
    }
    bool RunToStep(I16 step) { return RunUntil(*test, [&] { return StepQuickTest == step; }); }
};

TEST_F(IsdnTest, Link2EnabledGoesStraightToTheCallAndFarEndClears)
{
    Begin();
    // Step 11 is reached with the call up; Link 2 was enabled, so no question was asked.
    ASSERT_TRUE(RunToStep(11));
    EXPECT_EQ(w.link2Questions, 0);
    EXPECT_EQ(w.sent, (std::vector<std::string>{"VELMAR\r", "configuration WAN_set-up Link_set-up 2\r",
                                                "=\r", "Quick start\r", "Direct dial\r",
                                                "0212345678\r"}));
    EXPECT_EQ(w.LastStatus(), " Connesso");
    EXPECT_TRUE(w.enabled[Button::QuickDisc]);
    // The far end's Disconnect line, appended as the router would print it.
    RxBuffer += "\r 10:00:05 Disconnect 0212345678";
    ASSERT_TRUE(RunToEnd(*test, 10));
    EXPECT_EQ(w.LastStatus(), " Disconnesso dal remoto");
    EXPECT_FALSE(w.enabled[Button::QuickDisc]);
    EXPECT_TRUE(w.enabled[Button::QuickTest]);
    EXPECT_EQ(w.unloads, 1);
}

TEST_F(IsdnTest, Link2DisabledYesSwitchesItOnAndDisconnettiSwitchesItOff)
{
    router.link2 = false;
    // 6 answers yes: Link 2 is switched on for the call, and Link2TempOn records it.
    w.link2Answers = {6};
    Begin();
    ASSERT_TRUE(RunToStep(11));
    EXPECT_EQ(w.link2Questions, 1);
    EXPECT_TRUE(router.link2);
    EXPECT_TRUE(Link2TempOn);
    const std::size_t mark = w.sent.size();
    // Setting step 12 directly stands for the user pressing "Disconnetti".
    StepQuickTest = 12; // "Disconnetti"
    ASSERT_TRUE(RunToEnd(*test));
    EXPECT_EQ(SentFrom(mark), (std::vector<std::string>{"Force disconnect\r", "all\r", "=\r", kLinkOp,
                                                         "yes\r", "=\r"}));
    EXPECT_FALSE(router.link2);
    EXPECT_FALSE(Link2TempOn);
    EXPECT_EQ(w.LastStatus(), " Disconnesso");
    EXPECT_TRUE(w.enabled[Button::QuickTest]);
    EXPECT_FALSE(w.enabled[Button::QuickDisc]);
    // The first six commands show Link 2 being switched on before the call.
    EXPECT_EQ(std::vector<std::string>(w.sent.begin(), w.sent.begin() + 6),
              (std::vector<std::string>{"VELMAR\r", "configuration WAN_set-up Link_set-up 2\r", "=\r",
                                        kLinkOp, "yes\r", "=\r"}));
}

TEST_F(IsdnTest, Link2DisabledNoStillCallsAndLeavesLink2Alone)
{
    router.link2 = false;
    // 7 answers no: the call still goes out, and the disconnect leaves Link 2 untouched.
    w.link2Answers = {7};
    Begin();
    ASSERT_TRUE(RunToStep(11));
    EXPECT_FALSE(router.link2);
    EXPECT_FALSE(Link2TempOn);
    const std::size_t mark = w.sent.size();
    StepQuickTest = 12;
    ASSERT_TRUE(RunToEnd(*test));
    EXPECT_EQ(SentFrom(mark), (std::vector<std::string>{"Force disconnect\r", "all\r", "=\r"}));
    EXPECT_EQ(w.LastStatus(), " Disconnesso");
}

TEST_F(IsdnTest, LinkQuestionTextAndTitle)
{
    EXPECT_EQ(quick::Link2QuestionText().find("Abilitare Link 2?\r\r- Se si"), 0u);
    EXPECT_NE(quick::Link2QuestionText().find("\r  \xC3\xA8 necessario abilitare il Link2,\r"),
              std::string::npos);
    EXPECT_STREQ(quick::kLink2QuestionTitle, "Link 2 Disabilitato");
}

TEST_F(IsdnTest, CallOutcomes)
{
    struct Row { const char* up; const char* end; const char* want; };
    // Either a Connected line or a PPP attached line brings the call up. Deactivated and
    // Disconnect end it with different statuses.
    const Row rows[] = {
        {"\r Connected 0212345678", "\r 10:00:09 Deactivated", " Disattivazione borchia locale!"},
        {"\r PPP attached to remote site 1", "\r 10:00:09 Disconnect", " Disconnesso dal remoto"},
    };
    for (const Row& r : rows) {
        SetUp();
        w = World{};
        router = FakeMenus{};
        router.answer = false;
        Begin();
        // Step 10 waits for the call to come up.
        ASSERT_TRUE(RunToStep(10));
        RxBuffer += r.up;
        ASSERT_TRUE(RunToStep(11));
        EXPECT_EQ(w.LastStatus(), " Connesso");
        RxBuffer += r.end;
        ASSERT_TRUE(RunToEnd(*test, 20));
        EXPECT_EQ(w.LastStatus(), r.want);
    }
}

TEST_F(IsdnTest, NoAnswerTimesOutAfterEighteenSeconds)
{
    router.answer = false;
    Begin();
    ASSERT_TRUE(RunToStep(10));
    const std::int64_t t0 = now;
    ASSERT_TRUE(RunToEnd(*test));
    // 18 s at 100 ms a pass is about 180 passes.
    EXPECT_NEAR(double(now - t0), 18000.0, 300.0);
    EXPECT_EQ(w.LastStatus(), " Timeout scaduto, nessuna connessione");
    EXPECT_TRUE(w.enabled[Button::QuickTest]);
    EXPECT_EQ(w.unloads, 1);
}

TEST_F(IsdnTest, StepChangesAreTracedInTheLog)
{
    testing_support::ScopedTempCwd cwd;
    LogEnabled = true;
    LogOpen();
    Begin();
    ASSERT_TRUE(RunToStep(10));
    RxBuffer += "Connected";
    RunUntil(*test, [&] { return StepQuickTest == 11; });
    StepQuickTest = 12;
    ASSERT_TRUE(RunToEnd(*test));
    const std::string log = ReadFile("LOG.TXT");
    std::string got;
    // Collects each DBG record from its start marker through "<-DBGEND\r\n", whose 10 characters
    // are added to the end position.
    for (std::size_t p = log.find("\r\nDBG->"); p != std::string::npos; p = log.find("\r\nDBG->", p + 1))
        got += log.substr(p, log.find("<-DBGEND\r\n", p) + 10 - p);
    // The trace must start with steps 2 and 4 in that order, and step 998 must appear later.
    EXPECT_EQ(got.find("\r\nDBG->QuickTest_Click: 2:<-DBGEND\r\n\r\nDBG->QuickTest_Click: 4:<-DBGEND\r\n"), 0u) << got;
    EXPECT_NE(got.find("\r\nDBG->QuickTest_Click: 998:<-DBGEND\r\n"), std::string::npos);
    // The ISDN test writes only step traces, so neither commands nor the password reach the log.
    EXPECT_EQ(log.find("TX->"), std::string::npos); // the ISDN test logs no commands
    EXPECT_EQ(log.find("VELMAR"), std::string::npos);
}

// ---- ISP test ------------------------------------------------------------------

struct IspFixture : DialogueTest {
    std::unique_ptr<quick::IspTest> test;
    void Begin()
    {
        test = std::make_unique<quick::IspTest>(w.Io());
        test->Start();
        StepIspTest = 2;
        RxBuffer = "password:";
    }
    bool RunToStep(I16 step) { return RunUntil(*test, [&] { return StepIspTest == step; }); }
};

TEST_F(IspFixture, StartDisablesTheFourButtons)
{
    Begin();
    for (Button b : {Button::QuickWrite, Button::QuickReset, Button::QuickTest, Button::QuickTestISP})
        EXPECT_FALSE(w.enabled[b]);
    ASSERT_TRUE(RunToStep(12));
    // The ISP test sends the login, the remote-site path, Manual_call and site 1, then waits at
    // step 12.
    EXPECT_EQ(w.sent, (std::vector<std::string>{"VELMAR\r", "configuration WAN_set-up remote_site_set-up ",
                                                "Manual_call ", "1\r"}));
}

TEST_F(IspFixture, AuthenticatedThenClearedByTheFarEnd)
{
    Begin();
    ASSERT_TRUE(RunToStep(12));
    // Connected followed by PPP attached means authenticated, step 14.
    RxBuffer += "\r Connected 0800\r PPP attached to remote site 1";
    ASSERT_TRUE(RunToStep(14));
    EXPECT_EQ(w.LastStatus(), " Autenticazione positiva. Profilo OK!");
    EXPECT_EQ(w.caption, "Sconnetti");
    EXPECT_TRUE(w.enabled[Button::QuickTestISP]);
    RxBuffer += "\r 10:01:00 Disconnect 1";
    ASSERT_TRUE(RunToEnd(*test, 10));
    EXPECT_EQ(w.LastStatus(), " Disconnesso dal remoto");
    EXPECT_EQ(w.caption, "Prova ISP");
    for (Button b : {Button::QuickWrite, Button::QuickReset, Button::QuickTest, Button::QuickTestISP})
        EXPECT_TRUE(w.enabled[b]);
}

TEST_F(IspFixture, ConnectedButNeverAuthenticatedGivesTheLoginTenSeconds)
{
    Begin();
    ASSERT_TRUE(RunToStep(12));
    // Connected alone gives step 13, authenticated not yet.
    RxBuffer += "\r Connected 0800";
    ASSERT_TRUE(RunToStep(13));
    EXPECT_EQ(w.LastStatus(), " Connesso ma non autenticato, attendere...");
    EXPECT_EQ(w.caption, "Sconnetti");
    const std::int64_t t0 = now;
    // Ten seconds later the step word drops to 0 with an error. Finishing takes at most 5 more
    // passes.
    ASSERT_TRUE(RunUntil(*test, [&] { return StepIspTest == 0; }));
    EXPECT_NEAR(double(now - t0), 10000.0, 300.0);
    EXPECT_EQ(w.LastStatus(), " Errore!");
    ASSERT_TRUE(RunToEnd(*test, 5));
    EXPECT_EQ(w.caption, "Prova ISP");
}

TEST_F(IspFixture, NeverAnsweredGivesErrorAfterThirtySeconds)
{
    Begin();
    ASSERT_TRUE(RunToStep(12));
    const std::int64_t t0 = now;
    ASSERT_TRUE(RunToEnd(*test));
    // countdown 2 was armed when "1" went out, 0.5 s and a pass before step 12
    EXPECT_NEAR(double(now - t0), 29400.0, 300.0);
    EXPECT_EQ(w.LastStatus(), " Errore!");
}

TEST_F(IspFixture, SconnettiWhileWaitingForTheLoginEndsTheCall)
{
    Begin();
    ASSERT_TRUE(RunToStep(12));
    RxBuffer += "\r Connected 0800";
    ASSERT_TRUE(RunToStep(13));
    const std::size_t mark = w.sent.size();
    // Step 15 stands for the user pressing "Sconnetti" while the login is still awaited.
    StepIspTest = 15; // "Sconnetti"
    ASSERT_TRUE(RunToEnd(*test));
    EXPECT_EQ(SentFrom(mark), (std::vector<std::string>{"Force disconnect\r", "1\r"}));
    EXPECT_EQ(w.LastStatus(), " Disconnesso");
    EXPECT_EQ(w.caption, "Prova ISP");
}

} // namespace

namespace {

TEST_F(DialogueTest, CallTestsGiveUpOnASilentRouterButNotOnACallThatIsUp)
{
    quick::Limits limits;
    // The router's answer is awaited for at most 2000 ms.
    limits.routerAnswerMs = 2000;
    // ISDN test: the Link 2 screen never comes.
    {
        quick::IsdnCallTest test(w.Io(), limits);
        test.Start();
        StepQuickTest = 2;
        RxBuffer = "password:";
        router.link2 = true;
        // Step 17 waits for the Link 2 screen. Clearing the buffer loses the screen, so the limit
        // expires.
        ASSERT_TRUE(RunUntil(test, [&] { return StepQuickTest == 17; }));
        RxBuffer.clear(); // as if the screen were lost
        const std::int64_t t0 = now;
        ASSERT_TRUE(RunToEnd(test, 100));
        EXPECT_NEAR(double(now - t0), 2000.0, 300.0);
        EXPECT_EQ(w.LastStatus(), " Nessuna risposta dal router");
        EXPECT_TRUE(w.enabled[Button::QuickTest]);
        EXPECT_EQ(w.unloads, 1);
    }
    // A call that is up waits for as long as it lasts: the user ends it.
    w = World{};
    {
        quick::IsdnCallTest test(w.Io(), limits);
        test.Start();
        StepQuickTest = 2;
        RxBuffer = "password:";
        ASSERT_TRUE(RunUntil(test, [&] { return StepQuickTest == 11; }));
        // 600 passes are 60 simulated seconds, well past the 2000 ms limit, yet the call that is
        // up keeps step 11.
        for (int i = 0; i < 600; ++i)
            Pass(test);
        EXPECT_EQ(StepQuickTest, 11);
    }
    // ISP test: the remote-site screen never comes; the buttons come back.
    w = World{};
    {
        quick::IspTest test(w.Io(), limits);
        test.Start();
        StepIspTest = 2;
        RxBuffer = "password:";
        // Step 20 waits for the remote-site screen; clearing the buffer loses it.
        ASSERT_TRUE(RunUntil(test, [&] { return StepIspTest == 20; }));
        RxBuffer.clear();
        ASSERT_TRUE(RunToEnd(test, 100));
        EXPECT_EQ(w.LastStatus(), " Nessuna risposta dal router");
        EXPECT_EQ(w.caption, "Prova ISP");
        EXPECT_TRUE(w.enabled[Button::QuickTestISP]);
        EXPECT_EQ(w.unloads, 1);
    }
}

} // namespace

namespace {

TEST(MenuValue, ControlCharactersNeverReachTheRouter)
{
    // Control characters are dropped and printable ones kept. CR goes from the user name, TAB and
    // ESC from the secret (the '[' after ESC stays), and LF from the number.
    const auto v = ConfigPass::SendValues(false, "mario\r=\r", "se\tgr\x1b[eto", "02\n12");
    EXPECT_EQ(v.user, "mario=");
    EXPECT_EQ(v.pap, "segr[eto");
    EXPECT_EQ(v.chap, v.pap);
    EXPECT_EQ(v.isdn, "0212");
    // Bytes above 0x7F pass unchanged, so Latin-1 letters reach the router.
    EXPECT_EQ(quick::MenuValue("\xE8 ok"), "\xE8 ok"); // Latin-1 letters stay
}

} // namespace
