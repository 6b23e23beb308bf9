/*
 * Builds the beta-version notice window and closes it on request. The constructor places a heading
 * and a word-wrapped notice in a group box, with one close button below. That button is connected
 * to Command1_Click and is also passed as both button arguments of platform::SetDialogKeys.
 * Closing hides the window, then unloads it.
 */
#include "panel/Disclaimer.h"

#include "app/SiteInfo.h"
#include "platform/WindowSetup.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

Disclaimer::Disclaimer()
{
    setObjectName("Disclaimer");
    setWindowTitle("Disclaimer");
    Frame1 = new QGroupBox(this);
    Frame1->setObjectName("Frame1");
    Label1 = new QLabel(QString::fromUtf8("Note su questo software:"), Frame1);
    Label1->setObjectName("Label1");
    // Four paragraphs joined by blank lines, with SiteInfo::SupportMail placed before the closing
    // sentence. fromUtf8 keeps the accented letters intact.
    const QString notice =
        QString::fromUtf8("Questa versione di MLAN Tools è da considerarsi una beta version e "
                          "pertanto potrebbe non funzionare al meglio.") +
        "\n\n" +
        QString::fromUtf8("Feltrion si riserva di migliorare il software e di rendere disponibili "
                          "versioni migliorate e aggiornate di questo software senza impegno "
                          "alcuno di tempi e modi di intervento o risoluzione dei problemi stessi.") +
        "\n\n" +
        QString::fromUtf8("Questo tool è di supporto alla configurazione e manutenzione dei router "
                          "Marbeck LAN e Marbeck FRAD ed è da considerarsi uno strumento "
                          "ausiliario, di fatto non indispensabile al funzionamento dei prodotti "
                          "stessi.") +
        "\n\n" +
        QString::fromUtf8("Feltrion vi invita a segnalare eventuali malfunzionamenti o "
                          "suggerimenti all'indirizzo email: ") +
        SiteInfo::SupportMail + " " +
        QString::fromUtf8("e vi ringrazia per la collaborazione che vorrete fornici.");
    Label2 = new QLabel(notice, Frame1);
    Label2->setObjectName("Label2");
    Label2->setWordWrap(true);
    // A word-wrapped label can shrink to a narrow, tall column; this minimum width of 420 keeps
    // the paragraphs readable.
    Label2->setMinimumWidth(420);
    auto* fl = new QVBoxLayout(Frame1);
    fl->addWidget(Label1);
    fl->addWidget(Label2);
    Command1 = new QPushButton("Chiudi", this);
    Command1->setObjectName("Command1");
    auto* top = new QVBoxLayout(this);
    top->addWidget(Frame1);
    top->addWidget(Command1, 0, Qt::AlignRight);
    connect(Command1, &QPushButton::clicked, this, &Disclaimer::Command1_Click);
    platform::SetDialogKeys(this, Command1, Command1);
}

// The close button's only action: hide the window, then Unload it through Form.
void Disclaimer::Command1_Click()
{
    hide();
    Unload();
}
