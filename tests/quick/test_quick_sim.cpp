// The whole Quick window against marbeck-sim on loopback addresses 127.0.3.x:
// the terminal connects, the dialogues type into the simulated router's menus.
#include "panel/Form4.h"
#include "analyzer/Form1.h"
#include "app/Module1.h"
#include "platform/Settings.h"
#include "quick/Quick.h"
#include "support/TestSupport.h"
#include "telnet/frmTelnet.h"
#include "telnet/vt100.h"

#include <QElapsedTimer>
#include <algorithm>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Module1;
using testing_support::SimProcess;

namespace {

const QString kRouter = "127.0.3.1";

// Resolves the name against the current working directory. A file that cannot be opened yields a
// marker text, so the find-based checks fail instead of reading nothing.
std::string ReadFile(const QString& name)
{
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll().toStdString();
}

// Fixture for every test: a working directory object, the simulated router process, the Quick
// form, and two lists that record each text the ISDN and ISP status fields take, in order. The
// lists matter because a dialogue passes through statuses that are overwritten before the click
// returns, so only they show the intermediate states.
struct QuickSim : ::testing::Test {
    testing_support::ScopedTempCwd cwd;
    SimProcess sim;
    Quick* q = nullptr;
    QStringList isdnStatuses, ispStatuses;

    void SetUp() override
    {
        // The flag and the handler are global and shared across tests, so they are reset here and
        // again in TearDown. TearDown installs nullptr in place of this empty handler.
        ProgramEnding = false;
        SetEndProgramHandler([] {});
        // The application logs in with this password. The refused-login test expects the simulator
        // to report exactly this value, and several tests check that it never reaches LOG.TXT.
        Settings::OverrideRouterLoginPassword("VELMAR");
        // DialogueLimits is static, and some tests lower verifyFieldMs to 2500, so every test
        // starts again from the default limits.
        Quick::DialogueLimits = quick::Limits{};
        testing_support::MsgBoxes().clear();
        // Any message box the test did not queue an answer for gets No. Tests that expect the Link
        // 2 question fill MsgBoxes().answers instead.
        testing_support::MsgBoxes().defaultAnswer = platform::MsgNo;
        q = &TheForm<Quick>();
        TelnetHidden = true;
        LogEnabled = false;
        // The Link 2 test checks that this flag is false again after the call, so it must start
        // false.
        Link2TempOn = false;
        // Never the design default 192.168.1.1.
        q->tbIPQuick->setText(kRouter);
        // Appends every new status text to the capture lists, including statuses that last only a
        // moment.
        QObject::connect(q->lbStatusISDNTest, &QLineEdit::textChanged,
                         [this](const QString& s) { isdnStatuses << s; });
        QObject::connect(q->lbStatISPQuick, &QLineEdit::textChanged,
                         [this](const QString& s) { ispStatuses << s; });
    }
    // The forms are unloaded first, then events run for 20 ms so anything they queued is handled
    // before the log is closed and the simulator is stopped.
    void TearDown() override
    {
        UnloadForm<Quick>();
        UnloadForm<frmTelnet>();
        testing_support::RunEventsFor(20);
        LogClose();
        LogEnabled = false;
        LogClock = nullptr;
        sim.stop();
        ProgramEnding = false;
        SetEndProgramHandler(nullptr);
        Settings::OverrideRouterLoginPassword("");
        QuickPassword.clear();
        testing_support::MsgBoxes().clear();
        testing_support::MsgBoxes().defaultAnswer = platform::MsgOk;
    }
    // Every simulator run gets the extra argument pair --call-step-ms 200. Because ASSERT_TRUE
    // sits in a void helper, a failed start only returns from this helper, not from the test.
    void StartSim(const QStringList& args = {})
    {
        QStringList all = args;
        all << "--call-step-ms" << "200";
        ASSERT_TRUE(sim.start(kRouter, all));
    }
    // The password is typed with key events and not set with setText. keyClicks appends to the
    // existing text, so a loop that fills the fields twice must clear the password in between. The
    // assert checks that these three fields enable QuickWrite.
    void FillFields()
    {
        q->tbUserIdQuick->setText("mario.rossi");
        QTest::keyClicks(q->tbPasswordQuick, "segreto");
        q->tbISDNNoQuick->setText("0299999999");
        ASSERT_TRUE(q->QuickWrite->isEnabled());
    }
    // Runs `act` once `when` holds, checked every 50 ms from inside the
    // running dialogue's event pump (at most 60 s).
    void When(std::function<bool()> when, std::function<void()> act)
    {
        // The timer is parented to q, so it dies with the form. It must be armed before the click,
        // because the click only returns when the whole dialogue has ended, and the timer fires
        // from the dialogue's own event pump.
        auto* t = new QTimer(q);
        // The tick count is shared because the lambda is copied into the connection. 1200 ticks of
        // 50 ms give the 60 s ceiling, after which the timer stops without acting.
        auto fires = std::make_shared<int>(0);
        QObject::connect(t, &QTimer::timeout, [t, fires, when, act] {
            if (++*fires > 1200) {
                t->stop();
                return;
            }
            if (when()) {
                t->stop();
                act();
            }
        });
        t->start(50);
    }
};

// Checks the full send-and-verify path of QuickWrite, the commands the simulator received, and
// what the reopened log holds. The click is synchronous, so the elapsed time covers both passes.
TEST_F(QuickSim, InviaWritesAndVerifiesThenProvaIspIsAvailable)
{
    StartSim();
    FillFields();
    LogEnabled = true;
    QElapsedTimer clock;
    clock.start();
    q->QuickWrite->click();
    const qint64 ms = clock.elapsed();
    EXPECT_EQ(q->lbStatISPQuick->text(), " Verifica parametri corretta");
    EXPECT_TRUE(q->QuickTestISP->isEnabled());
    EXPECT_EQ(FormIfLoaded<frmTelnet>(), nullptr);
    const QString out = sim.output();
    EXPECT_TRUE(out.contains("menu set user mario.rossi")) << out.toStdString();
    EXPECT_TRUE(out.contains("menu set pap set"));
    EXPECT_TRUE(out.contains("menu set chap set"));
    EXPECT_TRUE(out.contains("menu set isdn 0299999999"));
    // One login for the send pass and one for the verify pass.
    EXPECT_EQ(out.count("telnet login ok"), 2);
    // The log holds the verify pass (it is reopened for it): framed, masked.
    const std::string log = ReadFile("LOG.TXT");
    // Offset 0 means the opening line starts the file, with nothing written before it.
    EXPECT_EQ(log.find("Apertura il "), 0u);
    EXPECT_NE(log.find("\r\nTX-> **** VERIFYING ****<-END\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\r\nTX-> ********\r<-END\r\n"), std::string::npos);
    EXPECT_NE(log.find("\r\nTX-> TAB<-END\r\n"), std::string::npos);
    EXPECT_NE(log.find("\r\nTX-> Wait T2<-END\r\n"), std::string::npos);
    EXPECT_NE(log.find("Outgoing user name    : mario.rossi"), std::string::npos);
    EXPECT_EQ(log.find("VELMAR"), std::string::npos);
    EXPECT_EQ(log.find("segreto"), std::string::npos);
    RecordProperty("invia_ms", int(ms));
    std::printf("[ quick    ] Invia (send + verify) took %lld ms\n", (long long)ms);
}

// No fields are filled here: QuickReset sends a default value for each setting, and the checks
// below name each one.
TEST_F(QuickSim, InviaDefaultWritesTheDefaultSet)
{
    StartSim();
    q->QuickReset->click();
    EXPECT_EQ(q->lbStatISPQuick->text(), " Verifica parametri corretta");
    const QString out = sim.output();
    EXPECT_TRUE(out.contains("menu set user LLIOKAE3"));
    EXPECT_TRUE(out.contains("menu set pap none"));
    EXPECT_TRUE(out.contains("menu set chap none"));
    EXPECT_TRUE(out.contains("menu set isdn none"));
}

TEST_F(QuickSim, InviaCopesWithTheRouterTextCutIntoPieces)
{
    // --split-writes with a fixed seed, so the way the text is cut into pieces is the same on
    // every run.
    StartSim({"--split-writes", "--seed", "7"});
    FillFields();
    q->QuickWrite->click();
    EXPECT_EQ(q->lbStatISPQuick->text(), " Verifica parametri corretta");
}

TEST_F(QuickSim, WrongStoredValueFailsTheVerifyNamingTheField)
{
    // Shortens the verify wait for this failing case. SetUp restores the default before the next
    // test.
    Quick::DialogueLimits.verifyFieldMs = 2500;
    StartSim({"--store-wrong"});
    FillFields();
    q->QuickWrite->click();
    EXPECT_EQ(q->lbStatISPQuick->text(), " Verifica User Id fallita!");
    EXPECT_FALSE(q->QuickTestISP->isEnabled());
    EXPECT_EQ(FormIfLoaded<frmTelnet>(), nullptr);
}

// The simulator puts the stored values after the labels, and the verify pass must still read them.
TEST_F(QuickSim, VerifyReadsValuesPlacedBehindTheLabelsAfterwards)
{
    StartSim({"--values-after-labels"});
    FillFields();
    QElapsedTimer clock;
    clock.start();
    q->QuickWrite->click();
    EXPECT_EQ(q->lbStatISPQuick->text(), " Verifica parametri corretta");
    EXPECT_TRUE(q->QuickTestISP->isEnabled());
    std::printf("[ quick    ] Invia, values placed after the labels: %lld ms\n", (long long)clock.elapsed());
}

TEST_F(QuickSim, StoredValueLongerThanTheOneSentFailsTheVerify)
{
    Quick::DialogueLimits.verifyFieldMs = 2500;
    // Runs once with the default layout and once with values after the labels. The empty string is
    // tested with *layout, so only the second run adds an argument.
    for (const char* layout : {"", "--values-after-labels"}) {
        QStringList args{"--store-longer"};
        if (*layout)
            args << layout;
        StartSim(args);
        FillFields();
        q->QuickWrite->click();
        // The simulator stores one extra character, so the sent value is a prefix of the stored
        // one, and the verify must still report the User Id field as failed.
        EXPECT_TRUE(sim.output().contains("menu set user mario.rossi2")) << layout;
        EXPECT_EQ(q->lbStatISPQuick->text(), " Verifica User Id fallita!") << layout;
        EXPECT_FALSE(q->QuickTestISP->isEnabled()) << layout;
        // The simulator is stopped and the typed password cleared so the next iteration can start
        // the simulator and type the password again from scratch.
        sim.stop();
        q->tbPasswordQuick->clear();
    }
}

// The analyzer opened, and its "Cancella" pressed, while "Invia" runs: the
// reset leaves the dialogue's countdowns and muted log alone.
TEST_F(QuickSim, AnalyzerOpenedDuringInviaLeavesItRunning)
{
    StartSim();
    FillFields();
    LogEnabled = true;
    int opened = 0;
    // Shows the analyzer and presses its reset. The counter proves that both moments below were
    // actually reached during the dialogue.
    auto openAnalyzer = [&] {
        Form1& a = TheForm<Form1>();
        a.Show();
        a.buttReset->click();
        ++opened;
    };
    // Once while a command's quiet time runs, once while the echo of a
    // secret is kept out of the log.
    When([&] { return StepQuickConfig == 20; }, [&] {
        openAnalyzer();
        When([&] { return q->lbStatISPQuick->text() == " Invio Password CHAP in corso..."; }, openAnalyzer);
    });
    // A dialogue whose countdown was reset would wait for ever: close the
    // window after a minute (the dialogue then ends, and the test fails).
    QPointer<Quick> qp(q);
    // QPointer guards against the form already being gone when the minute runs out. Closing it
    // ends a dialogue that would otherwise never return.
    QTimer::singleShot(60000, q, [qp] {
        if (qp)
            qp->close();
    });
    q->QuickWrite->click();
    // After the one-minute close, the form is expected to be no longer loaded, so this assert
    // fails the test.
    ASSERT_TRUE(qp && qp->IsLoaded());
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(q->lbStatISPQuick->text(), " Verifica parametri corretta");
    // The muted log must stay muted while the secret's echo arrives, even with the analyzer reset
    // in between.
    EXPECT_EQ(ReadFile("LOG.TXT").find("segreto"), std::string::npos);
    UnloadForm<Form1>();
}

TEST_F(QuickSim, IsdnCallAnsweredThenDisconnetti)
{
    StartSim();
    // QuickTest dials this number. The click returns only when the call has ended.
    q->tbRemoteISDN->setText("0212345678");
    // Hangs up as soon as the status reports the connection. The button is checked to be enabled
    // first.
    When([&] { return q->lbStatusISDNTest->text() == " Connesso"; },
         [&] {
             EXPECT_TRUE(q->QuickDisc->isEnabled());
             q->QuickDisc->click();
         });
    q->QuickTest->click();
    EXPECT_TRUE(isdnStatuses.contains(" Connesso"));
    EXPECT_TRUE(isdnStatuses.contains(" In connessione verso 0212345678"));
    EXPECT_EQ(q->lbStatusISDNTest->text(), " Disconnesso");
    EXPECT_TRUE(q->QuickTest->isEnabled());
    EXPECT_FALSE(q->QuickDisc->isEnabled());
    EXPECT_TRUE(testing_support::MsgBoxes().boxes.empty()); // Link 2 was on: no question
    EXPECT_TRUE(sim.output().contains("menu call force-disconnect"));
}

TEST_F(QuickSim, InviaDuringACallTestDoesNotDisturbIt)
{
    StartSim();
    q->tbRemoteISDN->setText("0212345678");
    When([&] { return q->lbStatusISDNTest->text() == " Connesso"; },
         [&] {
             q->QuickReset->click(); // ignored: the call test holds the connection
             q->QuickDisc->click();
         });
    q->QuickTest->click();
    EXPECT_EQ(q->lbStatusISDNTest->text(), " Disconnesso");
    EXPECT_EQ(q->lbStatISPQuick->text(), " Disconnesso");
    // A single login shows that QuickReset opened no second session while the call test held the
    // connection.
    EXPECT_EQ(sim.output().count("telnet login ok"), 1);
}

TEST_F(QuickSim, Link2DisabledYesIsSwitchedOnForTheCallAndOffAfterIt)
{
    StartSim({"--link2-disabled"});
    // Queues Yes as the answer to the single Link 2 question this test expects.
    testing_support::MsgBoxes().answers = {platform::MsgYes};
    q->tbRemoteISDN->setText("0212345678");
    When([&] { return q->lbStatusISDNTest->text() == " Connesso"; }, [&] { q->QuickDisc->click(); });
    q->QuickTest->click();
    ASSERT_EQ(testing_support::MsgBoxes().boxes.size(), 1u);
    const auto& box = testing_support::MsgBoxes().boxes[0];
    EXPECT_EQ(box.title, "Link 2 Disabilitato");
    EXPECT_EQ(box.buttons, platform::MsgYesNo);
    EXPECT_EQ(box.icon, platform::MsgExclamation);
    EXPECT_TRUE(box.text.startsWith("Abilitare Link 2?\r\r"));
    const QString out = sim.output();
    const int on = out.indexOf("menu link 2 enabled");
    const int dial = out.indexOf("menu call dial 0212345678");
    const int off = out.indexOf("menu link 2 disabled");
    // The link must be enabled before the dial and disabled only after it. indexOf returns -1 when
    // a command is missing, and that fails the on >= 0 check.
    EXPECT_TRUE(on >= 0 && dial > on && off > dial) << out.toStdString();
    EXPECT_FALSE(Link2TempOn);
    EXPECT_EQ(q->lbStatusISDNTest->text(), " Disconnesso");
}

TEST_F(QuickSim, Link2DisabledNoStillCalls)
{
    // With farclear the remote side ends the call, so no When is needed to hang up.
    StartSim({"--link2-disabled", "--call", "farclear"});
    testing_support::MsgBoxes().answers = {platform::MsgNo};
    q->tbRemoteISDN->setText("0212345678");
    q->QuickTest->click();
    EXPECT_EQ(testing_support::MsgBoxes().boxes.size(), 1u);
    // Answering No leaves Link 2 alone: no link command reaches the simulator at all.
    EXPECT_FALSE(sim.output().contains("menu link 2"));
    EXPECT_TRUE(sim.output().contains("menu call dial 0212345678"));
    EXPECT_EQ(q->lbStatusISDNTest->text(), " Disconnesso dal remoto");
}

TEST_F(QuickSim, IsdnCallEndings)
{
    // Each row pairs a simulator call scenario with the final status it must produce. The
    // simulator is stopped and the status list cleared after each row so the next row starts
    // fresh.
    struct Row { const char* scenario; const char* want; };
    for (const Row& r : {Row{"farclear", " Disconnesso dal remoto"},
                         Row{"deactivated", " Disattivazione borchia locale!"}}) {
        StartSim({"--call", r.scenario});
        q->tbRemoteISDN->setText("0212345678");
        q->QuickTest->click();
        EXPECT_TRUE(isdnStatuses.contains(" Connesso")) << r.scenario;
        EXPECT_EQ(q->lbStatusISDNTest->text(), QString(r.want));
        EXPECT_TRUE(q->QuickTest->isEnabled());
        EXPECT_EQ(FormIfLoaded<frmTelnet>(), nullptr);
        sim.stop();
        isdnStatuses.clear();
    }
}

// With noanswer the dialogue must end on its own timeout and enable the button again.
TEST_F(QuickSim, IsdnCallNeverAnsweredTimesOut)
{
    StartSim({"--call", "noanswer"});
    q->tbRemoteISDN->setText("0212345678");
    q->QuickTest->click();
    EXPECT_EQ(q->lbStatusISDNTest->text(), " Timeout scaduto, nessuna connessione");
    EXPECT_TRUE(q->QuickTest->isEnabled());
}

TEST_F(QuickSim, IspTestAuthenticatedThenSconnetti)
{
    StartSim();
    // Outside this test, the button is enabled only by a successful verify (compare the Invia
    // tests), so it is enabled by hand here.
    q->QuickTestISP->setEnabled(true);
    // While connected the button reads "Sconnetti", and clicking it again hangs up. Afterwards it
    // must read "Prova ISP" again.
    When([&] { return q->QuickTestISP->text() == "Sconnetti"; }, [&] { q->QuickTestISP->click(); });
    q->QuickTestISP->click();
    EXPECT_TRUE(ispStatuses.contains(" Autenticazione positiva. Profilo OK!"));
    EXPECT_EQ(q->lbStatISPQuick->text(), " Disconnesso");
    EXPECT_EQ(q->QuickTestISP->text(), "Prova ISP");
    EXPECT_TRUE(q->QuickTestISP->isEnabled());
    EXPECT_TRUE(q->QuickReset->isEnabled());
    EXPECT_TRUE(sim.output().contains("menu call force-disconnect"));
}

TEST_F(QuickSim, IspTestNeverAuthenticatedIsAnError)
{
    StartSim({"--call", "unauthenticated"});
    q->QuickTestISP->setEnabled(true);
    q->QuickTestISP->click();
    EXPECT_TRUE(ispStatuses.contains(" Connesso ma non autenticato, attendere..."));
    EXPECT_EQ(q->lbStatISPQuick->text(), " Errore!");
    EXPECT_EQ(q->QuickTestISP->text(), "Prova ISP");
}

TEST_F(QuickSim, RefusedConnectionEndsAtOnce)
{
    // Nothing listens on this address: the connection is refused.
    q->tbIPQuick->setText("127.0.3.2");
    q->tbRemoteISDN->setText("0212345678");
    QElapsedTimer clock;
    clock.start();
    q->QuickTest->click();
    // A refused connection must end the dialogue in under 4 s, not wait out a timeout.
    EXPECT_LT(clock.elapsed(), 4000);
    EXPECT_EQ(q->lbStatusISDNTest->text(), " Connessione rifiutata dal router");
    EXPECT_TRUE(q->QuickTest->isEnabled());
}

// A router whose password is not the one set: every dialogue ends as soon as
// the router asks for the password again, naming the setting to check.
TEST_F(QuickSim, RefusedLoginPasswordEndsEveryDialogueAtOnce)
{
    StartSim({"--password", "ALTRA9"});
    LogEnabled = true;
    FillFields();
    q->tbRemoteISDN->setText("0212345678");
    const QString refused = " Password di accesso errata (impostazione loginPassword)";
    // When the router's second "password:" reached RxBuffer, and when the
    // status said so, on one clock.
    QElapsedTimer clock;
    clock.start();
    std::string received;
    qint64 refusedAt = -1, statusAt = -1;
    vt100::Screen& screen = vt100::TheScreen();
    // The original hook is kept and restored after the loop. The replacement captures locals by
    // reference, so it must not outlive this test.
    const auto original = screen.AppendRx;
    screen.AppendRx = [&](char c) {
        original(c);
        received += c;
        // Finds a second occurrence by searching from just after the first. If there is no first
        // one, npos + 1 wraps to 0, and the search from the start still finds no second
        // occurrence.
        if (refusedAt < 0 && received.find("password:", received.find("password:") + 1) != std::string::npos)
            refusedAt = clock.elapsed();
    };
    // Each row is a dialogue button and the status field it reports into. Invia and Prova ISP
    // share lbStatISPQuick.
    struct Row { const char* name; QPushButton* button; QLineEdit* status; };
    for (const Row& r : {Row{"Invia", q->QuickWrite, q->lbStatISPQuick},
                         Row{"Connetti", q->QuickTest, q->lbStatusISDNTest},
                         Row{"Prova ISP", q->QuickTestISP, q->lbStatISPQuick}}) {
        received.clear();
        refusedAt = statusAt = -1;
        const int failuresBefore = sim.output().count("telnet login failed");
        // Records only the first time the status shows the refusal text. The connection is removed
        // right after the click.
        const auto watch = QObject::connect(r.status, &QLineEdit::textChanged, [&](const QString& t) {
            if (t == refused && statusAt < 0)
                statusAt = clock.elapsed();
        });
        // Resets the status first, because the previous row may have left the same refusal text in
        // the shared field, and setting an unchanged text would emit no textChanged.
        r.status->setText(" Disconnesso");
        // Needed for Prova ISP, which is otherwise disabled.
        r.button->setEnabled(true);
        const qint64 start = clock.elapsed();
        r.button->click();
        QObject::disconnect(watch);
        const qint64 total = clock.elapsed() - start;
        EXPECT_EQ(r.status->text(), refused) << r.name;
        EXPECT_EQ(FormIfLoaded<frmTelnet>(), nullptr) << r.name;
        EXPECT_EQ(LogFileNum, 0) << r.name;
        EXPECT_TRUE(LogEnabled) << r.name;
        // One refused login: the verify pass of "Invia" does not try again.
        testing_support::WaitFor([&] { return sim.output().count("telnet login failed") > failuresBefore; });
        // Exactly one more failed login per row.
        EXPECT_EQ(sim.output().count("telnet login failed"), failuresBefore + 1) << r.name;
        ASSERT_GE(refusedAt, 0) << r.name;
        ASSERT_GE(statusAt, refusedAt) << r.name;
        // Far below any of the dialogue's waits (20 s for the router's answer).
        EXPECT_LT(statusAt - refusedAt, 2000) << r.name;
        RecordProperty(std::string(r.name) + "_refusal_to_status_ms", int(statusAt - refusedAt));
        std::printf("[ quick    ] %s: refusal -> status %lld ms (whole dialogue %lld ms)\n", r.name,
                    (long long)(statusAt - refusedAt), (long long)total);
    }
    screen.AppendRx = original;
    // The simulator saw the configured password, so the refusal comes from the mismatch with
    // --password.
    EXPECT_TRUE(sim.output().contains("telnet login password VELMAR"));
    EXPECT_TRUE(q->QuickTest->isEnabled());
    EXPECT_EQ(q->QuickTestISP->text(), "Prova ISP");
    EXPECT_TRUE(q->QuickWrite->isEnabled());
    // The log of the last dialogue says nothing of the password.
    const std::string log = ReadFile("LOG.TXT");
    EXPECT_EQ(log.find("VELMAR"), std::string::npos);
    EXPECT_NE(log.find("Chiusura il "), std::string::npos);
}

TEST_F(QuickSim, UnreachableRouterTimesOut)
{
    // A router that never completes the handshake: a listener whose accept
    // queue is full drops further SYNs.
    const int srv = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(srv, 0);
    int one = 1;
    ::setsockopt(srv, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(23);
    ::inet_pton(AF_INET, "127.0.3.3", &a.sin_addr);
    ASSERT_EQ(::bind(srv, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // The three non-blocking connects below fill the queue without blocking the test.
    // RunEventsFor(200) then gives them time to settle before the dialogue connects.
    ASSERT_EQ(::listen(srv, 0), 0);
    std::vector<int> fillers;
    for (int i = 0; i < 3; ++i) {
        const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers.push_back(c);
    }
    testing_support::RunEventsFor(200);
    q->tbIPQuick->setText("127.0.3.3");
    q->QuickTestISP->setEnabled(true);
    q->QuickTestISP->click();
    // The dialogue's connect never completes, so it must end with the timeout status.
    EXPECT_EQ(q->lbStatISPQuick->text(), " Timeout! Accesso al router fallito");
    EXPECT_EQ(q->QuickTestISP->text(), "Prova ISP");
    // The filler sockets and the listener are closed only after the dialogue has ended.
    for (int c : fillers)
        ::close(c);
    ::close(srv);
}

TEST_F(QuickSim, ClosingTheWindowEndsARunningCallTestCleanly)
{
    StartSim();
    LogEnabled = true;
    q->tbRemoteISDN->setText("0212345678");
    // Closes the whole window in the middle of the connected call. The click's loop must notice
    // this and end.
    When([&] { return q->lbStatusISDNTest->text() == " Connesso"; }, [&] { q->close(); });
    q->QuickTest->click(); // returns once the loop has ended
    // The step counter must be left at 1000 once the loop has ended through the close.
    EXPECT_EQ(StepQuickTest, 1000);
    EXPECT_EQ(FormIfLoaded<Quick>(), nullptr);
    EXPECT_EQ(FormIfLoaded<frmTelnet>(), nullptr);
    EXPECT_EQ(LogFileNum, 0);
    // The simulator reports the session close asynchronously, so the test waits up to 5000 ms for
    // it.
    testing_support::WaitFor([&] { return sim.output().contains("telnet close"); }, 5000);
    EXPECT_TRUE(sim.output().contains("telnet close"));
}

TEST_F(QuickSim, ProgramEndDuringASendPassEndsItCleanly)
{
    StartSim();
    LogEnabled = true;
    FillFields();
    // Ends the program while the PAP password is being sent, which is within the first (send)
    // pass.
    When([&] { return q->lbStatISPQuick->text().startsWith(" Invio Password PAP"); },
         [&] { EndProgram(); });
    q->QuickWrite->click();
    EXPECT_TRUE(ProgramEnding);
    EXPECT_EQ(FormIfLoaded<frmTelnet>(), nullptr);
    EXPECT_EQ(LogFileNum, 0);
    EXPECT_TRUE(LogEnabled); // not left muted
    // The verify pass did not start.
    EXPECT_EQ(sim.output().count("telnet login ok"), 1);
}

TEST_F(QuickSim, LogOfAnIsdnCallTestIsFramedAndHoldsNoSecret)
{
    StartSim({"--link2-disabled"});
    testing_support::MsgBoxes().answers = {platform::MsgYes};
    // A fixed clock makes the open and close stamps predictable. std::tm counts years from 1900
    // and months from 0.
    LogClock = [] {
        std::tm t{};
        t.tm_year = 126; t.tm_mon = 11; t.tm_mday = 12; t.tm_hour = 16; t.tm_min = 5; t.tm_sec = 9;
        return t;
    };
    LogEnabled = true;
    q->tbRemoteISDN->setText("0212345678");
    When([&] { return q->lbStatusISDNTest->text() == " Connesso"; }, [&] { q->QuickDisc->click(); });
    q->QuickTest->click();
    ASSERT_EQ(q->lbStatusISDNTest->text(), " Disconnesso");
    const std::string log = ReadFile("LOG.TXT");
    const std::string open = "Apertura il 12-12-2026, 16:05:09\r\n";
    const std::string close = "Chiusura il 12-12-2026, 16:05:09\r\n";
    // The log must start with the opening stamp and end with the closing stamp.
    ASSERT_EQ(log.compare(0, open.size(), open), 0) << log;
    ASSERT_GE(log.size(), close.size());
    EXPECT_EQ(log.substr(log.size() - close.size()), close);
    // The step trace, in order, each record framed on its own lines.
    std::vector<std::string> records;
    // Each record starts after the 7 characters of "\r\nDBG->" (CR, LF, D, B, G, -, >) and runs up
    // to its end marker, so substr takes e - p - 7 characters from p + 7.
    for (std::size_t p = log.find("\r\nDBG->"); p != std::string::npos; p = log.find("\r\nDBG->", p + 1)) {
        const std::size_t e = log.find("<-DBGEND\r\n", p);
        ASSERT_NE(e, std::string::npos);
        records.push_back(log.substr(p + 7, e - p - 7));
    }
    // Step 1 is traced first; 2 only when the connect event came in a pass
    // of its own (the event and the step can fall into one pass).
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.front(), "QuickTest_Click: 1:");
    records.erase(records.begin());
    if (!records.empty() && records.front() == "QuickTest_Click: 2:")
        records.erase(records.begin());
    // Likewise 12, written by the "Disconnetti" click inside a pass.
    records.erase(std::remove(records.begin(), records.end(), "QuickTest_Click: 12:"), records.end());
    // The remaining step trace must match this sequence exactly, in order.
    const std::vector<std::string> want = {
        "QuickTest_Click: 4:", "QuickTest_Click: 8:",
        "QuickTest_Click: 999:", "QuickTest_Click: 16:", "QuickTest_Click: 17:", "QuickTest_Click: 18:",
        "QuickTest_Click: 19:", "QuickTest_Click: 20:", "QuickTest_Click: 8:", "QuickTest_Click: 999:",
        "QuickTest_Click: 21:", "QuickTest_Click: 999:", "QuickTest_Click: 23:", "QuickTest_Click: 999:",
        "QuickTest_Click: 22:", "QuickTest_Click: 8:", "QuickTest_Click: 999:", "QuickTest_Click: 5:",
        "QuickTest_Click: 15:", "QuickTest_Click: 6:", "QuickTest_Click: 7:", "QuickTest_Click: 10:",
        "QuickTest_Click: 11:", "QuickTest_Click: 13:", "QuickTest_Click: 14:",
        "QuickTest_Click: 8:", "QuickTest_Click: 999:", "QuickTest_Click: 24:", "QuickTest_Click: 999:",
        "QuickTest_Click: 26:", "QuickTest_Click: 999:", "QuickTest_Click: 25:", "QuickTest_Click: 998:"};
    EXPECT_EQ(records, want);
    // Received text is written with CR LF line ends; no command is framed,
    // and the login password appears nowhere.
    EXPECT_EQ(log.find("TX->"), std::string::npos);
    EXPECT_EQ(log.find("VELMAR"), std::string::npos);
    EXPECT_NE(log.find("LINK SET-UP 2 MENU"), std::string::npos);
    // Received text must show up with a CR LF line end.
    EXPECT_NE(log.find(" Connected 0212345678\r\n"), std::string::npos);
}

} // namespace
