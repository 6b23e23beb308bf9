#include "diag/Seriale.h"

#include "platform/SerialPort.h"
#include "platform/UiServices.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

Seriale::Seriale()
{
    setObjectName("Seriale");
    setWindowTitle(QStringLiteral("Form3"));

    Text1 = new QPlainTextEdit(this);
    Text1->setObjectName("Text1");
    Text1->setMinimumSize(480, 300);
    QFont mono(QStringLiteral("Monospace"));
    mono.setStyleHint(QFont::TypeWriter);
    Text1->setFont(mono);
    Text1->installEventFilter(this);
    // The middle button pastes: it arrives at the text box's viewport.
    Text1->viewport()->installEventFilter(this);
    Text1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Text1, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu* menu = ContextMenu(pos);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(Text1->viewport()->mapToGlobal(pos));
    });

    Frame1 = new QGroupBox(QStringLiteral(" Porta seriale "), this);
    Frame1->setObjectName("Frame1");
    Comports = new QComboBox(Frame1);
    Comports->setObjectName("Comports");
    Comports->addItems({QStringLiteral("COM1"), QStringLiteral("COM2")});
    Comports->setCurrentIndex(0);
    COMswitch = new QPushButton(QStringLiteral("Apri COM"), Frame1);
    COMswitch->setObjectName("COMswitch");
    auto* f = new QHBoxLayout(Frame1);
    f->addWidget(Comports);
    f->addWidget(COMswitch);

    Close = new QPushButton(QStringLiteral("Chiudi"), this);
    Close->setObjectName("Close");

    Seriale1 = new platform::SerialPort(this);
    Seriale1->setObjectName("Seriale1");

    auto* v = new QVBoxLayout(this);
    v->addWidget(Text1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(Frame1);
    bottom->addStretch();
    bottom->addWidget(Close);
    v->addLayout(bottom);

    connect(Comports, &QComboBox::currentIndexChanged, this, &Seriale::Comports_Change);
    connect(COMswitch, &QPushButton::clicked, this, &Seriale::COMswitch_Click);
    connect(Close, &QPushButton::clicked, this, &Seriale::Close_Click);
    Seriale1->OnComm = [this](int event) { Seriale1_OnComm(event); };
}

void Seriale::Form_Load()
{
    // Each read takes everything that has arrived.
    Seriale1->InputLen = 0;
}

void Seriale::Comports_Change()
{
    if (!Seriale1->IsOpen() && Comports->currentIndex() >= 1)
        Seriale1->CommPort = Comports->currentIndex() + 1;
}

void Seriale::COMswitch_Click()
{
    // The button only opens; the port stays open until the window closes.
    if (Seriale1->IsOpen())
        return;
    Seriale1->CommPort = Comports->currentIndex() >= 1 ? Comports->currentIndex() + 1 : 1;
    Seriale1->SetSettings("9600,N,8,1");
    if (!Seriale1->Open()) {
        platform::MsgBox(QString::fromUtf8("COM non disponibile. La proprietà CommPort verrà impostata "
                                           "su un'altra porta.\n\n") +
                             PortFailureText(Seriale1->CommPort, Seriale1->Device(), Seriale1->Failure(),
                                             Seriale1->ErrorText()),
                         platform::MsgOkOnly, platform::MsgNoIcon, QStringLiteral("Telefono MSComm"));
        return;
    }
    Seriale1->FlushInput();
}

void Seriale::Seriale1_OnComm(int event)
{
    if (event != platform::SerialPort::comEvReceive)
        return;
    const std::string chunk = Seriale1->Input();
    if (chunk.empty())
        return;
    // Keep what came before, so the router's output stays readable as it
    // arrives; only a bounded tail is kept.
    const std::string before = received_;
    KeepTail(received_, chunk);
    ShowReceived(before, chunk.size());
}

void Seriale::ShowReceived(const std::string& before, std::size_t chunkSize)
{
    // The document is edited, not replaced, so that the user's selection
    // survives arriving text: the characters of the bytes the tail dropped go
    // at the top, the new ones come at the end.
    const std::size_t dropped = before.size() + chunkSize - received_.size();
    const QString shown = Text1->toPlainText();
    const QString now = ConsoleText(received_);
    qsizetype removed = 0;
    if (dropped > 0 && dropped <= before.size()) {
        removed = ConsoleText(before.substr(0, dropped)).size();
        // A CR LF cut in two: its CR showed nothing, its LF stays.
        if (dropped < before.size() && before[dropped - 1] == '\r' && before[dropped] == '\n')
            --removed;
    }
    QTextCursor edit(Text1->document());
    if (dropped > before.size() || shown != ConsoleText(before) || !now.startsWith(QStringView(shown).mid(removed))) {
        // More than the whole tail came at once, or the box holds text of
        // its own (typed while the port was closed): show the tail anew.
        Text1->setPlainText(now);
    } else {
        if (removed > 0) {
            edit.setPosition(0);
            edit.setPosition(int(removed), QTextCursor::KeepAnchor);
            edit.removeSelectedText();
        }
        edit.movePosition(QTextCursor::End);
        edit.insertText(now.mid(shown.size() - removed));
    }
    // Follow the output unless the user is holding a selection.
    if (!Text1->textCursor().hasSelection()) {
        Text1->moveCursor(QTextCursor::End);
        Text1->verticalScrollBar()->setValue(Text1->verticalScrollBar()->maximum());
    }
}

QString Seriale::PortFailureText(int port, const std::string& device, platform::SerialOpenFailure failure,
                                 const std::string& systemText)
{
    return QString::fromUtf8(platform::OpenFailureText(port, device, failure, systemText).c_str());
}

void Seriale::SendTyped(const QString& text)
{
    // As if typed: one byte a character, Enter (a line end, CR LF counted
    // once) as CR, characters beyond Latin-1 as "?".
    std::string bytes;
    bytes.reserve(std::size_t(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == '\r' && i + 1 < text.size() && text.at(i + 1) == '\n')
            continue;
        if (c == '\n' || c == '\r')
            bytes += '\r';
        else
            bytes += c.unicode() < 256 ? static_cast<char>(c.unicode()) : '?';
    }
    if (!bytes.empty())
        Seriale1->Output(bytes);
    Text1->moveCursor(QTextCursor::End);
}

bool Seriale::Text1_KeyPress(const QString& keyText)
{
    if (!Seriale1->IsOpen() || keyText.isEmpty())
        return false;
    // One character per key, as typed: Enter is CR; the character shows only
    // when the router echoes it.
    const QChar c = keyText.at(0);
    const char byte = c.unicode() < 256 ? static_cast<char>(c.unicode()) : '?';
    Seriale1->Output(std::string(1, byte));
    Text1->moveCursor(QTextCursor::End);
    return true;
}

QMenu* Seriale::ContextMenu(const QPoint& pos)
{
    if (!Seriale1->IsOpen())
        return Text1->createStandardContextMenu(pos);
    // Open, the box shows the router: copy what it showed, paste to it.
    auto* menu = new QMenu(Text1);
    QAction* copy = menu->addAction(QStringLiteral("Copia"), Text1, &QPlainTextEdit::copy);
    copy->setEnabled(Text1->textCursor().hasSelection());
    menu->addAction(QStringLiteral("Incolla"), this, [this] { SendTyped(QGuiApplication::clipboard()->text()); });
    return menu;
}

bool Seriale::eventFilter(QObject* watched, QEvent* event)
{
    // The middle button pastes the X selection (or the clipboard where there
    // is none) to the router as typed keys, not into the box.
    if (watched == Text1->viewport() && Seriale1->IsOpen() &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease) &&
        static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton) {
        if (event->type() == QEvent::MouseButtonRelease) {
            QClipboard* cb = QGuiApplication::clipboard();
            SendTyped(cb->text(cb->supportsSelection() ? QClipboard::Selection : QClipboard::Clipboard));
        }
        return true;
    }
    if (watched == Text1 && event->type() == QEvent::KeyPress && Seriale1->IsOpen()) {
        auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        const bool ctrlShift = mods == (Qt::ControlModifier | Qt::ShiftModifier);
        // A terminal's chords: paste goes to the router as typed keys, copy
        // takes the selection; plain Ctrl+C and Ctrl+V stay control keys.
        if ((key->key() == Qt::Key_Insert && mods == Qt::ShiftModifier) || (key->key() == Qt::Key_V && ctrlShift)) {
            SendTyped(QGuiApplication::clipboard()->text());
            return true;
        }
        if ((key->key() == Qt::Key_Insert && mods == Qt::ControlModifier) || (key->key() == Qt::Key_C && ctrlShift)) {
            Text1->copy();
            return true;
        }
    }
    if (watched == Text1 && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        QString text = key->text();
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            text = QStringLiteral("\r");
        if (Text1_KeyPress(text))
            return true;
    }
    return Form::eventFilter(watched, event);
}

void Seriale::Close_Click() { Unload(); }

void Seriale::Form_Unload()
{
    Seriale1->Close();
    hide();
}

void Seriale::KeepTail(std::string& kept, const std::string& chunk, std::size_t limit)
{
    kept += chunk;
    if (kept.size() > limit)
        kept.erase(0, kept.size() - limit);
}

QString Seriale::ConsoleText(const std::string& kept)
{
    QString out;
    out.reserve(static_cast<qsizetype>(kept.size()));
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(kept[i]);
        if (c == '\r') {
            if (i + 1 < kept.size() && kept[i + 1] == '\n')
                continue;
            out += QLatin1Char('\n');
        } else if (c != 0) {
            out += QChar(c);
        }
    }
    return out;
}
