/*
 * Builds the quick-configuration window for the second router type. Four titled group boxes fill a
 * 2x2 grid: address and line interface, dedicated line, frame relay, and WAN, with a row of
 * buttons below. Only widgets are made here: no button is connected to a handler, "Invia" and
 * "Chiudi" are disabled, and the address and subnet fields are disabled too. The address starts
 * from Settings::RouterAddress; the other fields get fixed defaults. Form_Load sizes the window
 * and places it near the top of the screen.
 */
#include "panel/QuickFrad.h"

#include "platform/Settings.h"
#include "platform/WindowSetup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace {
// Sets the object name and returns the same pointer with its own type, so a widget can be created
// and named in one expression.
template <class W> W* Named(W* w, const char* name)
{
    w->setObjectName(name);
    return w;
}
// Edit, Check and Combo each create one widget in parent p, name it, and preset its text, tick or
// items.
QLineEdit* Edit(QWidget* p, const char* name, const char* text = "")
{
    return Named(new QLineEdit(QString::fromUtf8(text), p), name);
}
QCheckBox* Check(QWidget* p, const char* name, const char* caption, bool ticked = false)
{
    auto* c = Named(new QCheckBox(QString::fromUtf8(caption), p), name);
    c->setChecked(ticked);
    return c;
}
QComboBox* Combo(QWidget* p, const char* name, QStringList items)
{
    auto* c = Named(new QComboBox(p), name);
    c->addItems(items);
    return c;
}
} // namespace

QuickFrad::QuickFrad()
{
    setObjectName("QuickFrad");
    setWindowTitle(QString::fromUtf8(" Configurazione rapida MFRAD"));

    Frame1 = Named(new QGroupBox(QString::fromUtf8("Config. Rapida "), this), "Frame1");
    // RouterAddress gives a std::string; c_str passes it to Edit, which reads it as UTF-8.
    tbIPQuick = Edit(Frame1, "tbIPQuick", Settings::RouterAddress().c_str());
    tbIPQuick->setEnabled(false);
    tbSubnetQuick = Edit(Frame1, "tbSubnetQuick", "255.255.255.0");
    tbSubnetQuick->setEnabled(false);
    // A QComboBox makes its first item current, so the interface starts at "V.35" and the speed at
    // "2048 Kbps".
    Combo2 = Combo(Frame1, "Combo2", {"V.35", "X.21", "V.24"});
    Combo1 = Combo(Frame1, "Combo1", {"2048 Kbps", "1024 Kbps", "512 Kbps", "256 Kbps", "128 Kbps", "64 Kbps"});
    lbStatISPQuick = Named(new QLabel(QString::fromUtf8(" Disconnesso"), Frame1), "lbStatISPQuick");
    auto* f1 = new QFormLayout(Frame1);
    f1->addRow("IP Address", tbIPQuick);
    f1->addRow("Subnet Mask", tbSubnetQuick);
    f1->addRow("Interfaccia", Combo2);
    f1->addRow(QString::fromUtf8("Velocità"), Combo1);
    f1->addRow("Stato:", lbStatISPQuick);

    Frame2 = Named(new QGroupBox(QString::fromUtf8("Linea Dedicata "), this), "Frame2");
    Check1 = Check(Frame2, "Check1", "Abilita Linea Dedicata");
    Text9 = Edit(Frame2, "Text9");
    Text10 = Edit(Frame2, "Text10");
    Check6 = Check(Frame2, "Check6", "NAT");
    auto* f2 = new QFormLayout(Frame2);
    f2->addRow(Check1);
    f2->addRow("User ID", Text9);
    f2->addRow("Password", Text10);
    f2->addRow(Check6);

    Frame3 = Named(new QGroupBox(QString::fromUtf8("Frame Relay "), this), "Frame3");
    // Frame relay is the only box ticked at start; the dedicated line, auto discovery, NAT and PPP
    // boxes start clear.
    Check2 = Check(Frame3, "Check2", "Abilita Frame Relay", true);
    Text1 = Edit(Frame3, "Text1", "192");
    Combo3 = Combo(Frame3, "Combo3", {"ANSI", "ITU", "LMI"});
    Text2 = Edit(Frame3, "Text2", "2048");
    Text3 = Edit(Frame3, "Text3", "1544");
    auto* f3 = new QFormLayout(Frame3);
    f3->addRow(Check2);
    f3->addRow("DLCI", Text1);
    f3->addRow("LMI", Combo3);
    f3->addRow("CIR", Text2);
    f3->addRow("EIR", Text3);

    Frame4 = Named(new QGroupBox(QString::fromUtf8("WAN "), this), "Frame4");
    Check3 = Check(Frame4, "Check3", "Abilita Auto Discovery");
    Text5 = Edit(Frame4, "Text5");
    Text4 = Edit(Frame4, "Text4");
    Text6 = Edit(Frame4, "Text6", "10.0.0.1");
    Text7 = Edit(Frame4, "Text7", "255.255.255.250");
    Text8 = Edit(Frame4, "Text8", "10.0.0.1");
    Check4 = Check(Frame4, "Check4", "NAT");
    Check5 = Check(Frame4, "Check5", "PPP");
    auto* f4 = new QFormLayout(Frame4);
    f4->addRow(Check3);
    f4->addRow("User ID", Text5);
    f4->addRow("Password", Text4);
    f4->addRow("IP Remoto", Text6);
    f4->addRow("Subnet Mask", Text7);
    f4->addRow("D. Gateway", Text8);
    f4->addRow(Check4);
    f4->addRow(Check5);

    QuickWrite = Named(new QPushButton("Invia", this), "QuickWrite");
    QuickWrite->setEnabled(false);
    // "Invia Default" is the only enabled button, but it is not connected, so clicking it does
    // nothing.
    QuickReset = Named(new QPushButton("Invia Default", this), "QuickReset");
    Command1 = Named(new QPushButton("Chiudi", this), "Command1");
    Command1->setEnabled(false);

    auto* grid = new QGridLayout(this);
    grid->addWidget(Frame1, 0, 0);
    grid->addWidget(Frame2, 0, 1);
    grid->addWidget(Frame3, 1, 0);
    grid->addWidget(Frame4, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(QuickWrite);
    buttons->addWidget(QuickReset);
    buttons->addWidget(Command1);
    grid->addLayout(buttons, 2, 0, 1, 2);
    // Its "Chiudi" is disabled by design: Escape closes the window.
    platform::SetDialogKeys(this, nullptr, nullptr);
}

void QuickFrad::Form_Load()
{
    // The size is fixed before frameGeometry is read. With an available width of 1920 at x 0 and a
    // 600-pixel frame, the window goes to x 660, y avail.y() + 22.
    adjustSize();
    // Centred horizontally, 330 twips (22 pixels) below the top of the screen.
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect avail = s->availableGeometry();
        move(avail.x() + (avail.width() - frameGeometry().width()) / 2, avail.y() + 22);
    }
}
