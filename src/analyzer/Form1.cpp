#include "analyzer/Form1.h"

#include "analyzer/ConfigFile.h"
#include "analyzer/ConfigParser.h"
#include "browser/FileBrowser.h"
#include "app/DebugCenter.h"
#include "app/Module1.h"
#include "platform/FileErrors.h"
#include "platform/TextKind.h"
#include "platform/UiServices.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The parser's view of the window: texts as Latin-1, one byte a character.
// A message box runs an event loop of its own, in which the window can be
// closed and deleted: nothing is written to a window that is gone.
class Form1View : public analyzer::ConfigView {
public:
    explicit Form1View(Form1& f) : f_(&f) {}
    void SetText(std::string_view control, const std::string& text) override
    {
        if (!f_)
            return;
        if (QLineEdit* e = f_->TextControl(QString::fromLatin1(control.data(), qsizetype(control.size())))) {
            // Rows that count on every line write the same text again and
            // again; an unchanged box needs no repaint.
            const QString t = QString::fromLatin1(text.data(), qsizetype(text.size()));
            if (e->text() != t)
                e->setText(t);
        }
    }
    void SetCheck(std::string_view control, int value) override
    {
        if (!f_)
            return;
        if (QCheckBox* c = f_->CheckControl(QString::fromLatin1(control.data(), qsizetype(control.size()))))
            c->setCheckState(value == analyzer::Checked   ? Qt::Checked
                             : value == analyzer::Grayed ? Qt::PartiallyChecked
                                                         : Qt::Unchecked);
    }
    void ShowUnknownState() override
    {
        platform::MsgBox(QStringLiteral("Unknown State"), platform::MsgOkOnly, platform::MsgCritical,
                         QStringLiteral("Error"));
    }
    void EndAnalysis() override
    {
        if (f_)
            f_->FinishAnalysis();
    }

private:
    QPointer<Form1> f_;
};

QString U(const char* s) { return QString::fromUtf8(s); }

// How long the reading loop runs between two passes of the event loop.
constexpr qint64 kYieldMs = 10;

} // namespace

Form1::Form1()
{
    setObjectName("Form1");
    setWindowTitle(U(" Marbeck LAN - Config.txt Analizer"));
    SetResetConfigFormStep(&ResetForm1Controls);
    // The browser's "OK" for the analyzer fills the path box of the one
    // analyzer (loaded again if it was unloaded while the browser was open).
    SetBrowseTarget(BrowseTarget::Analyzer, [](const QString& path, const QString&) {
        TheForm<Form1>().BrowsedFile->setText(path);
    });

    auto label = [](QWidget* parent, QLabel*& l, const char* name, const char* text) {
        l = new QLabel(U(text), parent);
        l->setObjectName(name);
        return l;
    };
    auto edit = [this](QWidget* parent, QLineEdit*& e, const char* name, const char* text = "") {
        e = new QLineEdit(U(text), parent);
        e->setObjectName(name);
        texts_.insert(QString::fromLatin1(name), e);
        return e;
    };
    auto check = [this](QWidget* parent, QCheckBox*& c, const char* name, const char* text = "") {
        c = new QCheckBox(U(text), parent);
        c->setObjectName(name);
        // The routing and bridging boxes start grey until the file states them.
        c->setTristate(true);
        // They show what the file says: no click or key may change them
        // (eventFilter eats both), and they take no focus.
        c->setFocusPolicy(Qt::NoFocus);
        c->installEventFilter(this);
        checks_.insert(QString::fromLatin1(name), c);
        return c;
    };
    auto button = [](QWidget* parent, QPushButton*& b, const char* name, const char* text) {
        b = new QPushButton(U(text), parent);
        b->setObjectName(name);
        return b;
    };
    auto group = [](QWidget* parent, QGroupBox*& g, const char* name, const char* text) {
        g = new QGroupBox(U(text), parent);
        g->setObjectName(name);
        return new QGridLayout(g);
    };

    auto* top = new QVBoxLayout(this);

    // top row
    auto* row = new QHBoxLayout;
    row->addWidget(edit(this, BrowsedFile, "BrowsedFile"), 1);
    row->addWidget(button(this, Command1, "Command1", "Seleziona File"));
    row->addWidget(button(this, ReadFile, "ReadFile", "Analizza"));
    row->addWidget(button(this, buttReset, "buttReset", "Cancella"));
    row->addWidget(button(this, buttExit, "buttExit", "Chiudi"));
    top->addLayout(row);

    auto* middle = new QHBoxLayout;
    auto* left = new QVBoxLayout;

    // "Device"
    QGridLayout* g = group(this, Frame1, "Frame1", "Device");
    g->addWidget(label(Frame1, Label4, "Label4", "Device:"), 0, 0);
    g->addWidget(edit(Frame1, tbDevName, "tbDevName"), 0, 1, 1, 2);
    g->addWidget(label(Frame1, lbBoot, "lbBoot", "Boot:"), 1, 0);
    g->addWidget(edit(Frame1, tbBoot, "tbBoot"), 1, 1, 1, 2);
    g->addWidget(label(Frame1, lbOpcode, "lbOpcode", "Op. Code:"), 2, 0);
    g->addWidget(edit(Frame1, tbOpcode, "tbOpcode"), 2, 1, 1, 2);
    g->addWidget(label(Frame1, lbtermtype, "lbtermtype", "Terminale:"), 3, 0);
    g->addWidget(edit(Frame1, tbtermtype, "tbtermtype"), 3, 1, 1, 2);
    g->addWidget(check(Frame1, chkTelnet, "chkTelnet"), 4, 0);
    g->addWidget(label(Frame1, lbTelnet, "lbTelnet", "Telnet, porta:"), 4, 1);
    g->addWidget(edit(Frame1, tbTelnetport, "tbTelnetport", "23"), 4, 2);
    g->addWidget(check(Frame1, chkTftp, "chkTftp"), 5, 0);
    g->addWidget(label(Frame1, lbTFTP, "lbTFTP", "TFTP"), 5, 1);
    left->addWidget(Frame1);

    // "Impostazioni LAN"
    g = group(this, frLAN, "frLAN", "Impostazioni LAN");
    g->addWidget(label(frLAN, lbIPAddr, "lbIPAddr", "IP address:"), 0, 0);
    g->addWidget(edit(frLAN, tbIpAddr, "tbIpAddr"), 0, 1);
    g->addWidget(label(frLAN, lbSubnet, "lbSubnet", "Subnet Mask:"), 1, 0);
    g->addWidget(edit(frLAN, tbSubnet, "tbSubnet"), 1, 1);
    left->addWidget(frLAN);

    // "Altre impostazioni": each box with its label beside it.
    g = group(this, frSettings, "frSettings", "Altre impostazioni");
    struct Setting {
        QCheckBox** box;
        const char* boxName;
        QLabel** lab;
        const char* labName;
        const char* text;
    };
    const Setting settings[] = {
        {&chkfirewall, "chkfirewall", &lbfirewall, "lbfirewall", "Firewall"},
        {&chksyslog, "chksyslog", &lbsyslog, "lbsyslog", "Syslog"},
        {&chkdhcp, "chkdhcp", &lbdhcp, "lbdhcp", "DHCP"},
        {&chknatex, "chknatex", &lbnatex, "lbnatex", "NAT Export"},
        {&chkbrg, "chkbrg", &lbbrg, "lbbrg", "Bridging"},
        {&chkipxrout, "chkipxrout", &lbipxrout, "lbipxrout", "IPX Routing"},
        {&chkiprout, "chkiprout", &lbiprout, "lbiprout", "IP Routing"},
        {&chkmsbrowse, "chkmsbrowse", &lbmsbrowse, "lbmsbrowse", "Msbrowse"},
    };
    int i = 0;
    for (const Setting& s : settings) {
        g->addWidget(check(frSettings, *s.box, s.boxName), i / 2, (i % 2) * 2);
        g->addWidget(label(frSettings, *s.lab, s.labName, s.text), i / 2, (i % 2) * 2 + 1);
        ++i;
    }
    left->addWidget(frSettings);
    left->addStretch();
    middle->addLayout(left);

    // "Impostazioni WAN", in one column of names and values (labels, values,
    // then "inviata" / "da ricevere"): the window keeps to a laptop's screen
    // at a larger font, where two columns of values side by side would not.
    g = group(this, frWAN, "frWAN", "Impostazioni WAN");
    // The two links in a grid of their own, each number under its prefix:
    // their numbers do not widen the columns of the names and passwords below.
    auto* links = new QGridLayout;
    links->setContentsMargins(0, 0, 0, 0);
    links->addWidget(check(frWAN, chklink1, "chklink1"), 0, 0);
    links->addWidget(label(frWAN, lbLink1, "lbLink1", "Link1"), 0, 1);
    links->addWidget(label(frWAN, lbprefix1, "lbprefix1", "Prefisso esterna"), 0, 2);
    links->addWidget(edit(frWAN, tbprefix1, "tbprefix1"), 0, 3);
    links->addWidget(label(frWAN, lbdirnum1, "lbdirnum1", "Multinumero"), 1, 2);
    links->addWidget(edit(frWAN, tbdirnum1, "tbdirnum1"), 1, 3);
    links->addWidget(check(frWAN, chklink2, "chklink2"), 2, 0);
    links->addWidget(label(frWAN, lbLink2, "lbLink2", "Link2"), 2, 1);
    links->addWidget(label(frWAN, Label5, "Label5", "Prefisso esterna"), 2, 2);
    links->addWidget(edit(frWAN, tbprefix2, "tbprefix2"), 2, 3);
    links->addWidget(label(frWAN, Label6, "Label6", "Multinumero"), 3, 2);
    links->addWidget(edit(frWAN, tbdirnum2, "tbdirnum2"), 3, 3);
    links->setColumnStretch(4, 1);
    int r = 0;
    g->addLayout(links, r, 0, 1, 4);
    ++r;
    g->addWidget(label(frWAN, lbrs1, "lbrs1", "Remote Site 1"), r, 0, 1, 2);
    g->addWidget(edit(frWAN, tbrs1, "tbrs1"), r, 2);
    ++r;
    g->addWidget(label(frWAN, lbconn, "lbconn", "Connessione"), r, 0, 1, 2);
    g->addWidget(edit(frWAN, tbConn, "tbConn"), r, 2);
    ++r;
    g->addWidget(label(frWAN, lbisdn1, "lbisdn1", "Numero ISDN:"), r, 0, 1, 2);
    g->addWidget(edit(frWAN, tbISDN1, "tbISDN1"), r, 2);
    ++r;
    g->addWidget(label(frWAN, lbRIP, "lbRIP", "RIP"), r, 0, 1, 2);
    g->addWidget(edit(frWAN, tbRIP, "tbRIP"), r, 2);
    ++r;
    g->addWidget(label(frWAN, lbinact, "lbinact", "Timer Inattività"), r, 0, 1, 2);
    g->addWidget(edit(frWAN, tbinact, "tbinact"), r, 2);
    ++r;
    // The connection's two switches side by side, under its values.
    auto* switches = new QHBoxLayout;
    switches->setContentsMargins(0, 0, 0, 0);
    switches->addWidget(check(frWAN, chkNAT1, "chkNAT1"));
    switches->addWidget(label(frWAN, lbNAT, "lbNAT", "NAT"));
    switches->addSpacing(24);
    switches->addWidget(check(frWAN, chkAdefRoute, "chkAdefRoute"));
    switches->addWidget(label(frWAN, lbADefRoute, "lbADefRoute", " Auto Default Route"));
    switches->addStretch();
    g->addLayout(switches, r, 0, 1, 4);
    ++r;
    // The authentication block: the three sent values, the two expected, then
    // how the router takes a call.
    g->addWidget(label(frWAN, lbAuth, "lbAuth", "Authenticazione"), r, 0, 1, 4);
    ++r;
    g->addWidget(label(frWAN, lbuserid, "lbuserid", "User ID"), r, 0, 1, 2);
    g->addWidget(edit(frWAN, tbUserId, "tbUserId"), r, 2);
    g->addWidget(label(frWAN, Label8, "Label8", "inviata"), r, 3);
    ++r;
    g->addWidget(label(frWAN, Label1, "Label1", "Pwd PAP"), r, 0, 1, 2);
    g->addWidget(edit(frWAN, tbPAPout, "tbPAPout"), r, 2);
    g->addWidget(label(frWAN, Label9, "Label9", "inviata"), r, 3);
    ++r;
    g->addWidget(label(frWAN, Label2, "Label2", "Pwd CHAP"), r, 0, 1, 2);
    g->addWidget(edit(frWAN, tbCHAPout, "tbCHAPout"), r, 2);
    g->addWidget(label(frWAN, Label10, "Label10", "inviata"), r, 3);
    ++r;
    g->addWidget(label(frWAN, Label11, "Label11", "PAP"), r, 0, 1, 2);
    g->addWidget(edit(frWAN, tbPAPin, "tbPAPin"), r, 2);
    g->addWidget(label(frWAN, Label12, "Label12", "da ricevere"), r, 3);
    ++r;
    g->addWidget(label(frWAN, lbCHAPin, "lbCHAPin", "CHAP"), r, 0, 1, 2);
    g->addWidget(edit(frWAN, tbCHAPin, "tbCHAPin"), r, 2);
    g->addWidget(label(frWAN, Label13, "Label13", "da ricevere"), r, 3);
    ++r;
    g->addWidget(label(frWAN, Label7, "Label7", "Modalità di ricezione"), r, 0, 1, 2);
    g->addWidget(edit(frWAN, tbinsecur, "tbinsecur", "disabilitata"), r, 2);
    ++r;
    // A box and its label together, whatever the width of the label column.
    auto boxed = [&](QCheckBox*& c, const char* boxName, QLabel*& l, const char* labName, const char* text) {
        auto* line = new QHBoxLayout;
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(check(frWAN, c, boxName));
        line->addWidget(label(frWAN, l, labName, text));
        line->addStretch();
        g->addLayout(line, r, 0, 1, 4);
        ++r;
    };
    boxed(chkcli, "chkcli", Label3, "Label3", "Caller ID");
    boxed(chkipaddr, "chkipaddr", lbipaddr1, "lbipaddr1", "IP Address Connect");
    g->addWidget(label(frWAN, lbipaddr2, "lbipaddr2", "Entry 1"), r, 0, 1, 2);
    g->addWidget(edit(frWAN, tbipaddr1, "tbipaddr1"), r, 2);
    ++r;
    // The remote site's name under the entry, in the column of the other names.
    g->addWidget(label(frWAN, Label15, "Label15", "verso  Remote site"), r, 0, 1, 2);
    g->addWidget(edit(frWAN, tbipaddrs, "tbipaddrs"), r, 2);
    ++r;
    g->setRowStretch(r, 1);
    middle->addWidget(frWAN, 1);
    top->addLayout(middle);

    tbDevName->installEventFilter(this);

    connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
    connect(ReadFile, &QPushButton::clicked, this, &Form1::ReadFile_Click);
    connect(buttReset, &QPushButton::clicked, this, &Form1::buttReset_Click);
    connect(buttExit, &QPushButton::clicked, this, &Form1::buttExit_Click);
}

void Form1::Form_Load()
{
    ReadFile->setEnabled(true);
    buttExit->setEnabled(true);
    buttReset->setEnabled(false);
    ResetConfig();
}

void Form1::Form_Unload()
{
    // "Chiudi" only hides: a reading loop still running finishes hidden. An
    // unload by the window frame stops it (the loop checks IsUnloading).
    hide();
    Module1::LogClose();
    unsetCursor();
}

void Form1::Command1_Click()
{
    OpenFileBrowser(BrowseTarget::Analyzer);
}

void Form1::ReadFile_Click()
{
    // The loop below lets events run, so a second click can arrive while a
    // file is being read; one analysis at a time.
    if (analysing_)
        return;
    const QString path = BrowsedFile->text();
    if (path.isEmpty()) {
        Command1_Click();
        return;
    }
    setCursor(Qt::BusyCursor);

    // The chosen file is read whole, straight from where it lies; nothing
    // is analysed in an empty or binary file.
    const analyzer::ConfigFile file = analyzer::ReadConfigFile(path);
    const QByteArray& bytes = file.bytes;
    if (!file.problem.isEmpty()) {
        unsetCursor();
        QString text = file.problem;
        if (file.unreadable)
            text += ".\n" + U("Scegliere un altro file con \"Seleziona File\" e premere \"Analizza\".");
        platform::MsgBox(text, platform::MsgOkOnly, platform::MsgExclamation, U("Errore"));
        return;
    }

    // Every analysis starts from the reset record, so a file never mixes
    // with what an earlier, unfinished analysis left behind.
    Form1View view(*this);
    Module1::ResetParsedConfig();
    analyzer::ResetFormControls(view);

    analysing_ = true;
    stopAnalysis_ = false;
    QPointer<Form1> self(this);
    const std::string_view data(bytes.constData(), std::size_t(bytes.size()));
    // The window keeps painting and answering while the file is read: pending
    // events run before a line whenever a slice of time has passed since they
    // last ran (every line would repaint the window for every value shown).
    QElapsedTimer sinceYield;
    sinceYield.start();
    bool first = true;
    bool interrupted = false;
    analyzer::ForEachLine(data, [&](std::string_view line) {
        if (first || sinceYield.elapsed() >= kYieldMs) {
            platform::DoEventsNoWait();
            sinceYield.restart();
            first = false;
        }
        if (!self || !self->IsLoaded() || self->IsUnloading() || stopAnalysis_ || Module1::ProgramEnding) {
            interrupted = true;
            return false;
        }
        analyzer::AnalyzeLine(line, view);
        // Nothing is read after the end marker.
        return Module1::CfgSection != 1000;
    });
    if (!self)
        return;
    analysing_ = false;
    if (!interrupted && Module1::CfgSection != 1000)
        EndWithoutMarker(path);
}

void Form1::EndWithoutMarker(const QString& path)
{
    // A file cut short (an interrupted transfer, a copy that ran out of
    // space): what was read stays shown, and the window is ready for
    // "Cancella" or another file.
    unsetCursor();
    ReadFile->setEnabled(true);
    buttReset->setEnabled(true);
    buttExit->setEnabled(true);
    platform::MsgBox(U("Il file ") + path +
                         U(" finisce senza la riga di chiusura \"console end_load\": è incompleto.\n"
                           "I valori mostrati sono quelli letti fino alla fine del file. Rileggere il "
                           "config.txt dal router e analizzarlo di nuovo."),
                     platform::MsgOkOnly, platform::MsgExclamation, U("Errore"));
}

void Form1::FinishAnalysis()
{
    ReadFile->setEnabled(false);
    buttExit->setEnabled(true);
    buttReset->setEnabled(true);
    unsetCursor();
}

void Form1::buttReset_Click()
{
    stopAnalysis_ = true;
    ResetConfig();
    unsetCursor();
    ReadFile->setEnabled(true);
    buttReset->setEnabled(false);
}

void Form1::buttExit_Click()
{
    // Hides the window but keeps it loaded: opened again it shows the same fields.
    Form_Unload();
}

void Form1::tbDevName_KeyUp(int key, Qt::KeyboardModifiers shift)
{
    const Qt::KeyboardModifiers chord = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
    const Qt::KeyboardModifiers all = chord | Qt::MetaModifier;
    if (key == Qt::Key_D && (shift & all) == chord)
        TouchForm("Form2"); // Help: its load shows it
}

bool Form1::eventFilter(QObject* o, QEvent* e)
{
    if (qobject_cast<QCheckBox*>(o)) {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            return true;
        default:
            break;
        }
    }
    if (o == tbDevName && e->type() == QEvent::KeyRelease) {
        auto* k = static_cast<QKeyEvent*>(e);
        tbDevName_KeyUp(k->key(), k->modifiers());
    }
    return Form::eventFilter(o, e);
}

void ResetForm1Controls()
{
    Form1* f = FormIfLoaded<Form1>();
    if (!f) {
        // No window is built while the program ends.
        if (Module1::ProgramEnding)
            return;
        f = &TheForm<Form1>();
    }
    Form1View view(*f);
    analyzer::ResetFormControls(view);
}
