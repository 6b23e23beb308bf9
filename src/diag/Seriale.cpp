#include "diag/Seriale.h"

#include "platform/SerialPort.h"
#include "platform/UiServices.h"

#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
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
                                           "su un'altra porta."),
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
    KeepTail(received_, chunk);
    Text1->setPlainText(ConsoleText(received_));
    Text1->moveCursor(QTextCursor::End);
    Text1->verticalScrollBar()->setValue(Text1->verticalScrollBar()->maximum());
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

bool Seriale::eventFilter(QObject* watched, QEvent* event)
{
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
