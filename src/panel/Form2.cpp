/*
 * The help window shows a version line, a logo that opens SiteInfo::WebSite when clicked, and a
 * credits box whose two names appear only while the mouse is held on "Credits". Of its buttons,
 * only "Config Tools" does anything: it opens the beta notice. The window is registered as "Form2"
 * during static initialisation so that other code can open it by name. Mouse handling is split
 * between eventFilter, installed on the logo and the "Credits" label, and the window's own
 * mouseReleaseEvent. A press on "Credits" swaps in the names and grabs the mouse; the next release
 * anywhere ends the grab and swaps them back.
 */
#include "panel/Form2.h"

#include "panel/Disclaimer.h"
#include "app/Logo.h"
#include "app/SiteInfo.h"
#include "platform/UiServices.h"
#include "platform/WindowSetup.h"

#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The analyzer's key chord opens Help by name: it sits below the panel.
const bool registered = (RegisterForm("Form2", []() -> Form& { return TheForm<Form2>(); }), true);
} // namespace

Form2::Form2()
{
    setObjectName("Form2");
    setWindowTitle("Help");

    crLabel1 = new QLabel(QString::fromUtf8("Marbeck LAN/FRAD Config Tool, Rev 1.0b1"), this);
    crLabel1->setObjectName("crLabel1");
    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setPixmap(MakerLogo(80));
    Image1->setCursor(Qt::PointingHandCursor);
    // The logo is a plain label, so its click is caught through this filter in eventFilter.
    Image1->installEventFilter(this);

    Command1 = new QPushButton("Config Tools", this);
    Command1->setObjectName("Command1");
    // A click opens the notice without taking the focus from "OK", so that
    // Enter, back from the notice, closes the help (Tab still reaches it).
    Command1->setFocusPolicy(Qt::TabFocus);
    Command2 = new QPushButton("Marbeck LAN", this);
    Command2->setObjectName("Command2");
    // Command2 and Command3 stay disabled and have no handler connected.
    Command2->setEnabled(false);
    Command3 = new QPushButton("Marbeck FRAD", this);
    Command3->setObjectName("Command3");
    Command3->setEnabled(false);
    buttok = new QPushButton("OK", this);
    buttok->setObjectName("buttok");

    crCredits = new QGroupBox(this);
    crCredits->setObjectName("crCredits");
    crd = new QGroupBox(crCredits);
    crd->setObjectName("crd");
    cred = new QLabel("Credits", crd);
    cred->setObjectName("cred");
    cred->setCursor(Qt::PointingHandCursor);
    // A press on "Credits" is caught in eventFilter, which shows the names.
    cred->installEventFilter(this);
    Label2 = new QLabel(QString::fromUtf8("Progetto e sviluppo: il gruppo software Feltrion"), crd);
    Label2->setObjectName("Label2");
    // The names start hidden; cred_MouseDown and cred_MouseUp switch between them and the
    // "Credits" label.
    Label2->setVisible(false);
    Label3 = new QLabel(QString::fromUtf8("Prove sul campo: i tecnici dell'assistenza Marbeck"), crd);
    Label3->setObjectName("Label3");
    Label3->setVisible(false);
    auto* credLayout = new QVBoxLayout(crd);
    credLayout->addWidget(cred);
    credLayout->addWidget(Label2);
    credLayout->addWidget(Label3);
    (new QVBoxLayout(crCredits))->addWidget(crd);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(Command1);
    buttons->addWidget(Command2);
    buttons->addWidget(Command3);
    buttons->addStretch();
    auto* left = new QVBoxLayout;
    left->addWidget(Image1);
    left->addWidget(crLabel1);
    left->addWidget(crCredits);
    auto* row = new QHBoxLayout;
    row->addLayout(left);
    row->addLayout(buttons);
    auto* top = new QVBoxLayout(this);
    top->addLayout(row);
    top->addWidget(buttok, 0, Qt::AlignRight);

    connect(Command1, &QPushButton::clicked, this, &Form2::Command1_Click);
    connect(buttok, &QPushButton::clicked, this, &Form2::buttok_Click);
    // "OK" is passed as both button arguments of SetDialogKeys; its click unloads the window.
    platform::SetDialogKeys(this, buttok, buttok);
}

// Loading the window consists only of showing it.
void Form2::Form_Load() { show(); }

void Form2::Command1_Click()
{
    // Back from the notice, Enter closes the help: "OK" has the focus again,
    // also when "Config Tools" was pressed from the keyboard.
    buttok->setFocus(Qt::OtherFocusReason);
    TheForm<Disclaimer>().Show();
}

void Form2::buttok_Click() { Unload(); }

void Form2::cred_MouseDown()
{
    cred->setVisible(false);
    Label2->setVisible(true);
    Label3->setVisible(true);
}

void Form2::cred_MouseUp()
{
    cred->setVisible(true);
    Label2->setVisible(false);
    Label3->setVisible(false);
}

void Form2::Image1_Click() { platform::OpenWebAddress(SiteInfo::WebSite); }

bool Form2::eventFilter(QObject* o, QEvent* e)
{
    // The press is consumed, so the label does no further handling of its own.
    if (o == cred && e->type() == QEvent::MouseButtonPress) {
        cred_MouseDown();
        // Hidden, the label would lose the release: take the mouse until then.
        grabMouse();
        return true;
    }
    // The logo acts on the release rather than the press, as a click would.
    if (o == Image1 && e->type() == QEvent::MouseButtonRelease) {
        Image1_Click();
        return true;
    }
    return Form::eventFilter(o, e);
}

void Form2::mouseReleaseEvent(QMouseEvent* e)
{
    // A visible Label2 means a press on "Credits" is still held. Because of grabMouse, that
    // release arrives here even when it happens over another widget. The grab is released first,
    // then the label is restored.
    if (Label2->isVisible()) {
        releaseMouse();
        cred_MouseUp();
        return;
    }
    Form::mouseReleaseEvent(e);
}
