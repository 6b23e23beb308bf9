// The ping window: real echoes of loopback, the 0.9 s pacing, "Stop",
// counters, the data-size and time-out fields, and requests left unanswered.
#include "DiagTestSupport.h"
#include "panel/Form4.h"
#include "diag/PingForm.h"
#include "diag/modWinsock.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <gtest/gtest.h>
#include <iostream>

using diag_test::EchoRecorder;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint32_t Addr(unsigned a, unsigned b, unsigned c, unsigned d)
{
    return a | b << 8 | c << 16 | d << 24;
}

long long Ms(Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

struct PingWindow : ::testing::Test {
    EchoRecorder rec;
    QPointer<PingForm> form;

    void SetUp() override
    {
        testing_support::MsgBoxes().clear();
        form = &TheForm<PingForm>();
        // Never the design's 192.168.1.1: loopback only.
        form->PingIPaddr->setText("127.0.6.1");
    }
    void TearDown() override
    {
        UnloadForm<PingForm>();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(testing_support::MsgBoxes().boxes.empty()) << "the ping window shows no boxes";
    }
    // Queues a click, to arrive while the sequence waits: by default at once,
    // or some time after a request so that it falls into the 0.9 s pause
    // (a request's outcome comes from another thread and may still be on
    // its way when a click queued by the request itself arrives).
    // Safe from the request's thread: the timer starts on the window's.
    void ClickLater(QPushButton* b, int ms = 0)
    {
        QMetaObject::invokeMethod(
            b, [b, ms] { QTimer::singleShot(ms, b, [b] { b->click(); }); }, Qt::QueuedConnection);
    }
};

} // namespace

TEST_F(PingWindow, DesignTexts)
{
    UnloadForm<PingForm>();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    PingForm& f = TheForm<PingForm>();
    EXPECT_EQ(f.windowTitle(), "Ping");
    EXPECT_EQ(f.PingIPaddr->text(), "192.168.1.1");
    EXPECT_EQ(f.Time->text(), "1000");
    EXPECT_EQ(f.dati->text(), "100");
    EXPECT_EQ(f.repeater->text(), "5");
    EXPECT_FALSE(f.ContPING->isChecked());
    EXPECT_EQ(f.ContPING->text(), "Continuo");
    EXPECT_EQ(f.Ping_start->text(), "Ping");
    EXPECT_EQ(f.PingExit->text(), "Chiudi");
    EXPECT_EQ(f.Pingstatus->text(), "");
    EXPECT_EQ(f.rtt->text(), "");
    EXPECT_EQ(f.txcount->text(), "0");
    EXPECT_EQ(f.rxcount->text(), "0");
    EXPECT_EQ(f.failcount->text(), "0");
    EXPECT_EQ(f.Label1->text(), "Indirizzo IP");
    EXPECT_EQ(f.Label2->text(), "Timeout (ms)");
    EXPECT_EQ(f.Label3->text(), "Dati (Byte)");
    EXPECT_EQ(f.Label4->text(), "Numero Ping");
    EXPECT_EQ(f.Label5->text(), "Trasmessi");
    EXPECT_EQ(f.Label7->text(), "Reply");
    EXPECT_EQ(f.Label9->text(), "Timeout");
    EXPECT_EQ(f.PingTimer1->interval(), 100);
    EXPECT_TRUE(f.PingTimer1->isActive()) << "Form_Load starts the timer";
    for (const char* name : {"IPaddr", "PINGresp", "PingIPaddr", "Time", "dati", "repeater", "ContPING",
                             "Ping_start", "Pingstatus", "rtt", "txcount", "rxcount", "failcount", "PingExit"})
        EXPECT_NE(f.findChild<QWidget*>(name), nullptr) << name;
    f.PingIPaddr->setText("127.0.6.1");
}

TEST_F(PingWindow, FiveRealEchoesOfLoopbackAboutPointNineSecondsApart)
{
    form->PingIPaddr->setText("127.0.0.1");
    const auto clicked = Clock::now();
    form->Ping_start->click();   // runs the whole sequence
    ASSERT_TRUE(form);

    ASSERT_EQ(rec.requests.size(), 5u);
    // The first request after the first pause, then one per pause of 9 ticks
    // (the countdown may start anywhere within a tick: 0.8 to 0.9 s).
    EXPECT_GE(Ms(rec.requests[0].at - clicked), 700);
    EXPECT_LT(Ms(rec.requests[0].at - clicked), 3000);
    for (std::size_t i = 1; i < rec.requests.size(); ++i) {
        const auto gap = Ms(rec.requests[i].at - rec.requests[i - 1].at);
        EXPECT_GE(gap, 700) << "request " << i + 1;
        EXPECT_LT(gap, 3000) << "request " << i + 1;
    }
    for (const auto& r : rec.requests) {
        EXPECT_EQ(r.destination, Addr(127, 0, 0, 1));
        EXPECT_EQ(r.data.size(), 100u);
        EXPECT_EQ(r.timeoutMs, 1000u) << "the Timeout (ms) field sets the wait";
    }
    EXPECT_EQ(form->txcount->text(), "5");
    EXPECT_EQ(form->rxcount->text(), "5");
    EXPECT_EQ(form->failcount->text(), "0");
    EXPECT_EQ(form->Pingstatus->text(), "Ping Ok");
    const QString rtt = form->rtt->text();
    EXPECT_TRUE(rtt == "<1 ms" || QRegularExpression("^[1-9][0-9]* ms$").match(rtt).hasMatch()) << rtt.toStdString();
    EXPECT_EQ(form->Ping_start->text(), "Ping");
}

TEST_F(PingWindow, StopDuringThePauseSendsNothingMore)
{
    form->repeater->setText("5");
    rec.after = [&](std::size_t n) {
        if (n == 2)
            ClickLater(form->Ping_start, 300);
    };
    form->Ping_start->click();
    ASSERT_TRUE(form);
    EXPECT_EQ(rec.requests.size(), 2u);
    EXPECT_EQ(form->Ping_start->text(), "Ping");
    EXPECT_EQ(modWinsock::PingCountdown, 0);
    EXPECT_FALSE(modWinsock::PingCountdownOver);
    // Nothing waits any more: a second of events sends nothing.
    testing_support::RunEventsFor(1200);
    EXPECT_EQ(rec.requests.size(), 2u);
    EXPECT_EQ(form->txcount->text(), "2");
    EXPECT_EQ(form->rxcount->text(), "2");

    // "Ping" again: a new sequence, counts from 0.
    rec.after = nullptr;
    form->repeater->setText("1");
    form->Ping_start->click();
    EXPECT_EQ(rec.requests.size(), 3u);
    EXPECT_EQ(form->txcount->text(), "1");
    EXPECT_EQ(form->rxcount->text(), "1");
    EXPECT_EQ(form->failcount->text(), "0");
}

TEST_F(PingWindow, StopBeforeTheFirstRequestSendsNone)
{
    ClickLater(form->Ping_start);
    form->Ping_start->click();
    EXPECT_TRUE(rec.requests.empty());
    EXPECT_EQ(form->Ping_start->text(), "Ping");
    EXPECT_EQ(form->txcount->text(), "0");
}

TEST_F(PingWindow, ClosingTheWindowEndsTheSequence)
{
    rec.after = [&](std::size_t n) {
        if (n == 1)
            ClickLater(form->PingExit, 300);
    };
    form->Ping_start->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(rec.requests.size(), 1u);
    EXPECT_EQ(FormIfLoaded<PingForm>(), nullptr);
    testing_support::RunEventsFor(1200);
    EXPECT_EQ(rec.requests.size(), 1u);
    // The next opening shows the design texts again, and offers the address
    // last pinged.
    PingForm& f = TheForm<PingForm>();
    EXPECT_EQ(f.txcount->text(), "0");
    EXPECT_EQ(f.PingIPaddr->text(), "127.0.6.1");
    EXPECT_EQ(f.Ping_start->text(), "Ping");
    form = &f;
}

TEST_F(PingWindow, DataSizeZeroOrEmptySendsTenBytes)
{
    form->repeater->setText("1");
    for (const char* text : {"0", "", "abc", "-5"}) {
        rec.requests.clear();
        form->dati->setText(text);
        form->Ping_start->click();
        ASSERT_EQ(rec.requests.size(), 1u) << '"' << text << '"';
        EXPECT_EQ(rec.requests[0].data.size(), 10u) << '"' << text << '"';
        EXPECT_EQ(form->Pingstatus->text(), "Ping Ok");
    }
}

TEST_F(PingWindow, HostNameIsResolved)
{
    form->PingIPaddr->setText("localhost");
    form->repeater->setText("1");
    form->Ping_start->click();
    ASSERT_EQ(rec.requests.size(), 1u);
    EXPECT_EQ(rec.requests[0].destination, Addr(127, 0, 0, 1));
    EXPECT_EQ(form->Pingstatus->text(), "Ping Ok");
    EXPECT_EQ(form->rxcount->text(), "1");
}

TEST_F(PingWindow, MalformedAddressIsAFailureNeverPingOk)
{
    form->repeater->setText("2");
    for (const char* bad : {"127.0.6.999", "127.0.6.1.1", "127.0.6"}) {
        form->PingIPaddr->setText(bad);
        form->Ping_start->click();
        EXPECT_EQ(form->Pingstatus->text(), "IP Bad Destination") << bad;
        EXPECT_EQ(form->failcount->text(), "2") << bad;
        EXPECT_EQ(form->rxcount->text(), "0") << bad;
        EXPECT_EQ(form->txcount->text(), "2") << bad;
    }
    EXPECT_TRUE(rec.requests.empty());
}

TEST_F(PingWindow, UnansweredRequestsCountAsTimeoutsThroughTheSeam)
{
    rec.answer = [](const EchoRecorder::Request&, platform::IcmpEchoReply& reply) {
        reply.Status = platform::IpReqTimedOut;
        return 0u;
    };
    form->repeater->setText("3");
    form->Ping_start->click();
    EXPECT_EQ(rec.requests.size(), 3u);
    EXPECT_EQ(form->Pingstatus->text(), "IP Request timed out");
    EXPECT_EQ(form->txcount->text(), "3");
    EXPECT_EQ(form->rxcount->text(), "0");
    EXPECT_EQ(form->failcount->text(), "3");
    EXPECT_EQ(form->rtt->text(), "") << "no reply, no round trip shown";
}

TEST_F(PingWindow, StatusWithoutCodeShowsUnknown)
{
    rec.answer = [](const EchoRecorder::Request&, platform::IcmpEchoReply& reply) {
        reply.Status = 0;
        return 0u;
    };
    form->repeater->setText("1");
    form->Ping_start->click();
    EXPECT_EQ(form->Pingstatus->text(), "Unknown message returned");
    EXPECT_EQ(form->failcount->text(), "1");
}

TEST_F(PingWindow, RoundTripTextOfTheReply)
{
    std::uint32_t next = 0;
    rec.answer = [&](const EchoRecorder::Request& r, platform::IcmpEchoReply& reply) {
        reply.RoundTripTime = next;
        std::copy(r.data.begin(), r.data.end(), reply.Data.begin());
        return 1u;
    };
    form->repeater->setText("1");
    for (const auto& [ms, text] : std::vector<std::pair<std::uint32_t, const char*>>{{0, "<1 ms"}, {12, "12 ms"}}) {
        next = ms;
        form->Ping_start->click();
        EXPECT_EQ(form->rtt->text(), text);
    }
}

TEST_F(PingWindow, RequestsLeftUnansweredInASilentNamespace)
{
    // The whole window runs inside a network namespace this test creates,
    // where the kernel ignores echo requests: real requests, no reply.
    diag_test::ScopedTestNetns ns(true);
    if (!ns.ok())
        GTEST_SKIP() << ns.why();
    form->PingIPaddr->setText("127.0.0.1");
    form->repeater->setText("2");
    form->Time->setText("250");
    form->Ping_start->click();
    ASSERT_EQ(rec.requests.size(), 2u);
    EXPECT_EQ(rec.requests[0].timeoutMs, 250u);
    EXPECT_EQ(form->Pingstatus->text(), "IP Request timed out");
    EXPECT_EQ(form->txcount->text(), "2");
    EXPECT_EQ(form->rxcount->text(), "0");
    EXPECT_EQ(form->failcount->text(), "2");
}

TEST_F(PingWindow, ContinuousKeepsGoingUntilStopped)
{
    form->repeater->setText("1");
    form->ContPING->setChecked(true);
    rec.answer = [](const EchoRecorder::Request& r, platform::IcmpEchoReply& reply) {
        std::copy(r.data.begin(), r.data.end(), reply.Data.begin());
        return 1u;
    };
    rec.after = [&](std::size_t n) {
        if (n == 3)
            ClickLater(form->Ping_start, 300);
    };
    form->Ping_start->click();
    EXPECT_EQ(rec.requests.size(), 3u) << "more than Numero Ping, until Stop";
    EXPECT_EQ(form->txcount->text(), "3");
}

TEST(PingFields, TimeoutAndNumbers)
{
    const std::vector<std::pair<const char*, std::int32_t>> timeouts = {
        {"1000", 1000}, {"250", 250}, {"1", 1}, {"0", 200}, {"", 200}, {"abc", 200}, {"-5", 200},
        {" 300ms", 300}, {"10000", 10000}, {"10001", 10000}, {"99999999999", 10000},
    };
    for (const auto& [text, ms] : timeouts)
        EXPECT_EQ(PingForm::TimeoutFromField(text), ms) << '"' << text << '"';
    const std::vector<std::pair<const char*, std::int64_t>> values = {
        {"5", 5}, {" 12", 12}, {"7x", 7}, {"", 0}, {"x7", 0}, {"-3", -3}, {"+4", 4}, {"99999999999", 2147483647},
    };
    for (const auto& [text, v] : values)
        EXPECT_EQ(PingForm::FieldValue(text), v) << '"' << text << '"';
}

TEST(ControlPanel, PingButtonShowsThePingWindow)
{
    Form4& panel = TheForm<Form4>();
    panel.Pinger->click();
    PingForm* f = FormIfLoaded<PingForm>();
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->isVisible());
    f->Unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(PingWindow, SummaryAsTheSystemPingPrintsItWithTheKernelsReplies)
{
    form->PingIPaddr->setText("127.0.0.1");
    form->repeater->setText("3");
    form->Ping_start->click();
    const QStringList lines = form->PingStats->text().split('\n');
    ASSERT_EQ(lines.size(), 2) << form->PingStats->text().toStdString();
    EXPECT_EQ(lines[0], "3 packets transmitted, 3 received, 0% packet loss");
    const QRegularExpression rtt(
        R"(^rtt min/avg/max/mdev = (\d+\.\d{3})/(\d+\.\d{3})/(\d+\.\d{3})/(\d+\.\d{3}) ms$)");
    const QRegularExpressionMatch m = rtt.match(lines[1]);
    ASSERT_TRUE(m.hasMatch()) << lines[1].toStdString();
    EXPECT_LE(m.captured(1).toDouble(), m.captured(2).toDouble());
    EXPECT_LE(m.captured(2).toDouble(), m.captured(3).toDouble());
    EXPECT_LT(m.captured(3).toDouble(), 1000.0) << "loopback answers within a second";
}

TEST_F(PingWindow, ALostRequestShowsNoRoundTripAndCountsAsLoss)
{
    // Replies of 1 ms and 3 ms, then a request without a reply.
    rec.answer = [](const EchoRecorder::Request& r, platform::IcmpEchoReply& reply) {
        static const std::uint32_t micros[] = {1000, 3000};
        static int n = 0;
        if (n == 2) {
            n = 0;
            reply.Status = platform::IpReqTimedOut;
            return 0u;
        }
        reply.RoundTripMicros = micros[n++];
        reply.RoundTripTime = reply.RoundTripMicros / 1000;
        std::copy(r.data.begin(), r.data.end(), reply.Data.begin());
        return 1u;
    };
    form->repeater->setText("3");
    form->Ping_start->click();
    EXPECT_EQ(form->Pingstatus->text(), "IP Request timed out");
    EXPECT_EQ(form->rtt->text(), "") << "3 ms was the request before";
    EXPECT_EQ(form->PingStats->text(), "3 packets transmitted, 2 received, 33.3333% packet loss\n"
                                       "rtt min/avg/max/mdev = 1.000/2.000/3.000/1.000 ms");
    // A new sequence starts its summary afresh.
    rec.answer = [](const EchoRecorder::Request&, platform::IcmpEchoReply& reply) {
        reply.Status = platform::IpReqTimedOut;
        return 0u;
    };
    form->repeater->setText("1");
    form->Ping_start->click();
    EXPECT_EQ(form->PingStats->text(), "1 packets transmitted, 0 received, 100% packet loss");
}

TEST_F(PingWindow, AnEmptyAddressIsRefusedNotThisPc)
{
    form->repeater->setText("1");
    for (const char* empty : {"", "   "}) {
        form->PingIPaddr->setText(empty);
        form->Ping_start->click();
        EXPECT_EQ(form->Pingstatus->text(), "IP Bad Destination") << '"' << empty << '"';
        EXPECT_EQ(form->failcount->text(), "1");
        EXPECT_EQ(form->rxcount->text(), "0");
    }
    EXPECT_TRUE(rec.requests.empty()) << "nothing sent";
}

// A name the resolver cannot turn into an address is said in the resolver's
// own words, not as a bad destination. The name has a label no host name may
// have (it starts with "-"), so the resolver refuses it itself, asking no
// server; and the lookup runs in a network namespace of the test's own, with
// only its loopback, so a query could not leave in any case.
TEST_F(PingWindow, ANameThatDoesNotResolveSaysTheResolversReason)
{
    diag_test::ScopedTestNetns ns(true);
    if (!ns.ok())
        GTEST_SKIP() << ns.why();
    struct Case { const char* address; const char* status; };
    const Case cases[] = {
        {"-marbeck-.invalid", "Nome non risolto: -marbeck-.invalid (Name or service not known)"},
        {"", "IP Bad Destination"}, // nothing to look up
    };
    form->repeater->setText("1");
    for (const Case& c : cases) {
        form->PingIPaddr->setText(c.address);
        form->Ping_start->click();
        EXPECT_EQ(form->Pingstatus->text(), c.status) << c.address;
        EXPECT_EQ(form->failcount->text(), "1") << c.address;
    }
    EXPECT_TRUE(rec.requests.empty()) << "nothing sent";
}

// A request to a silent host waits its whole time-out on another thread: the
// window's event loop runs all along, and "Stop" or closing the window acts
// at once. The host is 127.0.0.1 in a network namespace of the test's own
// where the kernel ignores echo requests (no netfilter needed, nothing leaves).
TEST_F(PingWindow, TheWaitForASilentHostNeverHoldsTheWindow)
{
    diag_test::ScopedTestNetns ns(true);
    if (!ns.ok())
        GTEST_SKIP() << ns.why();
    for (const bool byClosing : {false, true}) {
        SCOPED_TRACE(byClosing ? "closing the window" : "Stop");
        if (!form)
            form = &TheForm<PingForm>();
        form->PingIPaddr->setText("127.0.0.1");
        form->repeater->setText("2");
        form->Time->setText("5000");
        rec.requests.clear();
        // Another window's timer: the longest gap between its ticks.
        QTimer other;
        Clock::time_point last = Clock::now();
        long long longestGap = 0;
        QObject::connect(&other, &QTimer::timeout, [&] {
            longestGap = std::max(longestGap, Ms(Clock::now() - last));
            last = Clock::now();
        });
        other.start(20);
        // 1.5 s after the click the first request (sent at about 0.9 s) waits.
        Clock::time_point acted;
        QPointer<PingForm> target(form);
        QTimer::singleShot(1500, form, [&, target] {
            acted = Clock::now();
            if (target)
                byClosing ? target->PingExit->click() : target->Ping_start->click();
        });
        const auto clicked = Clock::now();
        form->Ping_start->click();
        const auto ended = Clock::now();
        other.stop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        EXPECT_EQ(rec.requests.size(), 1u) << "nothing sent after it";
        const long long afterAct = Ms(ended - acted);
        std::cout << "[ measured ] " << (byClosing ? "close" : "Stop") << " acted after " << afterAct
                  << " ms; longest gap between 20 ms ticks " << longestGap << " ms; run " << Ms(ended - clicked)
                  << " ms\n";
        EXPECT_LT(afterAct, 1000) << "not at the end of the 5000 ms time-out";
        EXPECT_LT(longestGap, 1000) << "the event loop ran while the request waited";
        if (byClosing) {
            EXPECT_EQ(FormIfLoaded<PingForm>(), nullptr);
        } else {
            EXPECT_EQ(form->Ping_start->text(), "Ping");
            EXPECT_EQ(form->txcount->text(), "0") << "the dropped request is not counted";
        }
    }
}
