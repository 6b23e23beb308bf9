/*
 * Builds the ping window and runs a whole ping sequence inside the click handler of its Ping/Stop
 * button. PingTimer1 is started on load and ticks modWinsock's countdown every 100 ms. For each
 * request the handler pumps events until the countdown is over, hands the request to an
 * EchoInBackground thread, and pumps again until that thread is done. It then shows the status,
 * the round trip, the counts and the EchoStats summary. Every start, Stop and unload bumps
 * sequence_, which tells a running loop it has been superseded; a QPointer tells the loop when the
 * window itself is gone.
 */
#include "diag/PingForm.h"

#include "app/Module1.h"
#include "diag/modWinsock.h"
#include "platform/Settings.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <limits>

namespace {
const QString kPing = QStringLiteral("Ping");
const QString kStop = QStringLiteral("Stop");
constexpr std::int32_t kFixedTimeoutMs = 200;
constexpr std::int32_t kLongestTimeoutMs = 10000;
// Request count used in place of the "Numero Ping" field when "Continuo" is checked.
constexpr std::int64_t kContinuousCount = 65535;

QLabel* Label(QWidget* parent, const char* name, const char* caption)
{
    auto* l = new QLabel(QString::fromUtf8(caption), parent);
    l->setObjectName(name);
    return l;
}

QLineEdit* TextBox(QWidget* parent, const char* name, const char* text)
{
    auto* t = new QLineEdit(QString::fromUtf8(text), parent);
    t->setObjectName(name);
    return t;
}
} // namespace

PingForm::PingForm()
{
    setObjectName("PingForm");
    setWindowTitle(QStringLiteral("Ping"));

    IPaddr = new QGroupBox(QStringLiteral("Ping "), this);
    IPaddr->setObjectName("IPaddr");
    Label1 = Label(IPaddr, "Label1", "Indirizzo IP");
    PingIPaddr = TextBox(IPaddr, "PingIPaddr", Settings::RouterAddress().c_str());
    Label2 = Label(IPaddr, "Label2", "Timeout (ms)");
    Time = TextBox(IPaddr, "Time", "1000");
    Label3 = Label(IPaddr, "Label3", "Dati (Byte)");
    dati = TextBox(IPaddr, "dati", "100");
    Label4 = Label(IPaddr, "Label4", "Numero Ping");
    repeater = TextBox(IPaddr, "repeater", "5");
    ContPING = new QCheckBox(QStringLiteral("Continuo"), IPaddr);
    ContPING->setObjectName("ContPING");
    Ping_start = new QPushButton(kPing, IPaddr);
    Ping_start->setObjectName("Ping_start");

    auto* g = new QGridLayout(IPaddr);
    g->addWidget(Label1, 0, 0);
    g->addWidget(PingIPaddr, 0, 1, 1, 3);
    g->addWidget(Label2, 1, 0);
    g->addWidget(Time, 1, 1);
    g->addWidget(Label3, 1, 2);
    g->addWidget(dati, 1, 3);
    g->addWidget(Label4, 2, 0);
    g->addWidget(repeater, 2, 1);
    g->addWidget(ContPING, 2, 2);
    g->addWidget(Ping_start, 2, 3);

    PINGresp = new QGroupBox(QStringLiteral("Risultati "), this);
    PINGresp->setObjectName("PINGresp");
    Pingstatus = TextBox(PINGresp, "Pingstatus", "");
    rtt = Label(PINGresp, "rtt", "");
    Label5 = Label(PINGresp, "Label5", "Trasmessi");
    txcount = Label(PINGresp, "txcount", "0");
    Label7 = Label(PINGresp, "Label7", "Reply");
    rxcount = Label(PINGresp, "rxcount", "0");
    Label9 = Label(PINGresp, "Label9", "Timeout");
    failcount = Label(PINGresp, "failcount", "0");
    PingStats = Label(PINGresp, "PingStats", "");
    PingStats->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* r = new QGridLayout(PINGresp);
    r->addWidget(Pingstatus, 0, 0, 1, 4);
    r->addWidget(rtt, 0, 4, 1, 2);
    r->addWidget(Label5, 1, 0);
    r->addWidget(txcount, 1, 1);
    r->addWidget(Label7, 1, 2);
    r->addWidget(rxcount, 1, 3);
    r->addWidget(Label9, 1, 4);
    r->addWidget(failcount, 1, 5);
    r->addWidget(PingStats, 2, 0, 1, 6);

    PingExit = new QPushButton(QStringLiteral("Chiudi"), this);
    PingExit->setObjectName("PingExit");

    auto* v = new QVBoxLayout(this);
    v->addWidget(IPaddr);
    v->addWidget(PINGresp);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(PingExit);
    v->addLayout(bottom);

    PingTimer1 = new QTimer(this);
    PingTimer1->setObjectName("PingTimer1");
    // Each tick moves the countdown down once; after StartPingCountdown(10) the wait before a
    // request is nine ticks, about 900 ms.
    PingTimer1->setInterval(100);

    // Starting a ping confirms the address: every window offers it from now on.
    connect(Ping_start, &QPushButton::clicked, this, [this] {
        // This is connected before Ping_start_Click, so Qt runs it first, while the button still
        // reads "Ping". Connected after, it would see "Stop" and never save the address.
        if (Ping_start->text() == kPing)
            Settings::SetRouterAddress(PingIPaddr->text().toStdString());
    });
    connect(Ping_start, &QPushButton::clicked, this, &PingForm::Ping_start_Click);
    connect(PingExit, &QPushButton::clicked, this, &PingForm::PingExit_Click);
    connect(PingTimer1, &QTimer::timeout, this, &PingForm::PingTimer1_Timer);
}

// Digits accumulate one at a time and each step is capped at the int32 maximum, so the int64 never
// overflows. For example, "  -42ms" gives -42 and "99999999999" gives 2147483647. A non-ASCII
// digit ends the reading.
std::int64_t PingForm::FieldValue(const QString& text)
{
    const QString t = text.trimmed();
    int i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+'))
        negative = t[i++] == '-';
    std::int64_t value = 0;
    constexpr std::int64_t cap = std::numeric_limits<std::int32_t>::max();
    for (; i < t.size() && t[i].isDigit() && t[i].unicode() < 128; ++i)
        value = std::min(cap, value * 10 + (t[i].unicode() - '0'));
    return negative ? -value : value;
}

std::int32_t PingForm::TimeoutFromField(const QString& text)
{
    const std::int64_t v = FieldValue(text);
    // For example, "0" and "-5" give 200, "50000" gives 10000, and "750" gives 750.
    if (v < 1)
        return kFixedTimeoutMs;
    return static_cast<std::int32_t>(std::min<std::int64_t>(v, kLongestTimeoutMs));
}

void PingForm::Form_Load() { PingTimer1->start(); }

void PingForm::PingTimer1_Timer() { modWinsock::TickPingCountdown(); }

void PingForm::Ping_start_Click()
{
    // While a sequence runs the same button reads "Stop", so a second click lands here instead of
    // starting a nested sequence.
    if (Ping_start->text() == kStop) {
        // The sequence waiting below sees the change, drops a request still
        // waiting for its reply and sends nothing more.
        ++sequence_;
        Ping_start->setText(kPing);
        modWinsock::StopPingCountdown();
        return;
    }

    Ping_start->setText(kStop);
    // The token for this run: the loop below ends as soon as sequence_ moves past it.
    const std::uint64_t mine = ++sequence_;
    const std::int64_t count = ContPING->isChecked() ? kContinuousCount : FieldValue(repeater->text());
    // FieldValue keeps values within ±2147483647, so this cast loses nothing. A value below 1 is
    // turned into 10 by the echo and comes back through the outcome.
    std::int32_t dataSize = static_cast<std::int32_t>(FieldValue(dati->text()));
    const std::int32_t timeoutMs = TimeoutFromField(Time->text());
    const std::string address = PingIPaddr->text().toLatin1().toStdString();
    std::int64_t replies = 0;
    std::int64_t failures = 0;
    modWinsock::EchoStats stats;
    PingStats->clear();
    // The first request also waits a full countdown, which relies on PingTimer1, started in
    // Form_Load, to tick it over.
    modWinsock::StartPingCountdown(10);

    const QPointer<Form> self(this);
    // self is tested first, so sequence_ is never read after the window has been destroyed while
    // events were pumped.
    const auto stopped = [&] { return !self || sequence_ != mine; };
    for (std::int64_t i = 1; i <= count; ++i) {
        while (!modWinsock::PingCountdownOver) {
            if (!PumpWhileAlive(self) || stopped())
                return;
        }
        if (stopped())
            return;

        // The request waits for its reply on a thread of its own: the window,
        // "Stop" and every other window keep answering meanwhile.
        modWinsock::EchoInBackground echo(address, dataSize, timeoutMs, [] {
            // This runs on the worker thread. Posting an empty call to the application object puts
            // an event in the GUI queue, so the loop below wakes and checks Done().
            QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
        });
        // Returning from here destroys echo, whose destructor calls Cancel and then joins the
        // thread before the handler unwinds.
        while (!echo.Done()) {
            if (!PumpWhileAlive(self) || stopped())
                return; // the request is dropped: neither counted nor shown
        }
        const modWinsock::EchoOutcome& o = echo.Outcome();
        // Keeps the size actually sent, so a field of 0 sends 10 bytes for this request and every
        // later one.
        dataSize = o.dataSize;
        // Failures come back as negated status codes, and the absolute value is the key
        // EchoStatusText looks up. For example, -11010 gives "IP Request timed out".
        const std::int32_t r = std::abs(o.result);
        // A name that did not resolve says why, in the resolver's words.
        Pingstatus->setText(QString::fromStdString(o.lookupFailure.empty() ? modWinsock::EchoStatusText(r)
                                                                           : o.lookupFailure));
        // Every finished request counts as sent, whether answered or not, so the summary's loss
        // agrees with failcount over txcount.
        stats.Sent();
        if (r != 0) {
            ++failures;
            // No reply, no round trip: the last good one is not this request's.
            rtt->clear();
        } else {
            ++replies;
            modWinsock::LastRoundTripMs = o.roundTripMs;
            rtt->setText(QString::fromStdString(modWinsock::RoundTripText(o.roundTripMs)));
            // Prefers the microsecond round trip; when that is 0 the millisecond value is scaled,
            // so 3 ms becomes 3000 µs.
            stats.Received(o.roundTripUs ? o.roundTripUs : o.roundTripMs * 1000);
        }
        txcount->setText(QString::number(i));
        rxcount->setText(QString::number(replies));
        failcount->setText(QString::number(failures));
        PingStats->setText(QString::fromStdString(stats.Summary()));
        // Restarted only after the outcome is shown, so the gap runs from the end of one request
        // to the start of the next.
        modWinsock::StartPingCountdown(10);
    }
    // Only the run that is still current restores the caption; a Stop followed by a new start has
    // already set it for the newer run.
    if (sequence_ == mine)
        Ping_start->setText(kPing);
}

void PingForm::PingExit_Click() { Unload(); }

void PingForm::Form_Unload()
{
    // Ends any running sequence at its next check, then halts the countdown and its timer, so
    // nothing keeps ticking after the window closes.
    ++sequence_;
    Ping_start->setText(kPing);
    modWinsock::StopPingCountdown();
    PingTimer1->stop();
}
