/*
 * Connection dialog for the terminal. It takes an address and a port, checks the port and stores
 * both in frmTelnetVars. The address also goes to Settings, and a loaded terminal's socket gets
 * the new remote end. "Connetti" closes any connection of the loaded terminal first, then unloads
 * and sets Module1::TcpipDone, which frmTelnet::Form_Load waits on; "Cancel" only unloads.
 */
#include "telnet/frmTCPIP.h"

#include "app/DebugCenter.h"
#include "app/Module1.h"
#include "platform/Settings.h"
#include "platform/SocketControl.h"
#include "platform/UiServices.h"
#include "telnet/TelnetVars.h"
#include "telnet/TerminalSession.h"
#include "telnet/frmTelnet.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <limits>

namespace {
// The error's own text, then what to do about it.
QString PortError(const char* error)
{
    // The dialog's three refusals share this tail and differ only in the error name put before it.
    return QString::fromUtf8(error) +
           QString::fromUtf8(".\nScrivere in \"Porta remota\" un numero da 1 a 32767 (il telnet del router "
                             "usa la porta 23) e premere \"Connetti\".");
}
} // namespace

frmTCPIP::frmTCPIP()
{
    setObjectName("frmTCPIP");
    setWindowTitle(QString::fromUtf8(" TCPIP"));
    auto* grid = new QGridLayout(this);
    Label1 = new QLabel(QString::fromUtf8("Indirizzo IP remoto"), this);
    Label1->setObjectName("Label1");
    Label2 = new QLabel(QString::fromUtf8("Porta remota"), this);
    Label2->setObjectName("Label2");
    // Only the initial text; Form_Load replaces it with the last host or the saved router address.
    txtRemoteAddress = new QLineEdit(QString::fromUtf8("192.168.1.1"), this);
    txtRemoteAddress->setObjectName("txtRemoteAddress");
    txtPort = new QLineEdit(this);
    txtPort->setObjectName("txtPort");
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(txtRemoteAddress, 0, 1);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(txtPort, 1, 1);
    auto* buttons = new QHBoxLayout;
    const char* captions[2] = {"Connetti", "Cancel"};
    for (int i = 0; i < 2; ++i) {
        cmdOKCancel[std::size_t(i)] = new QPushButton(QString::fromUtf8(captions[i]), this);
        cmdOKCancel[std::size_t(i)]->setObjectName(QStringLiteral("cmdOKCancel_%1").arg(i));
        // The index is captured, so both buttons reach cmdOKCancel_Click, with 0 for "Connetti"
        // and 1 for "Cancel".
        connect(cmdOKCancel[std::size_t(i)], &QPushButton::clicked, this, [this, i] { cmdOKCancel_Click(i); });
        buttons->addWidget(cmdOKCancel[std::size_t(i)]);
    }
    grid->addLayout(buttons, 2, 0, 1, 2);
}

void frmTCPIP::Form_Load()
{
    // Over the terminal, the address ready to be typed over.
    if (frmTelnet* term = FormIfLoaded<frmTelnet>(); term && term->isVisible()) {
        // adjustSize comes first so frameGeometry has the dialog's final size before it is centred
        // on the terminal.
        adjustSize();
        QRect r = frameGeometry();
        r.moveCenter(term->frameGeometry().center());
        move(r.topLeft());
    }
    show();
    raise();
    activateWindow();
    // The first time, the router the technician last confirmed anywhere.
    const std::string& host = frmTelnetVars::HostAddress;
    // An empty HostAddress means no connection yet this run, so the saved router address is shown
    // instead.
    txtRemoteAddress->setText(QString::fromLatin1(host.empty() ? Settings::RouterAddress().c_str() : host.c_str()));
    txtPort->setText(QString::number(frmTelnetVars::HostPort));
    // The debug window's checkbox is set from the shared TraceNego flag, so both show the same
    // state.
    TheForm<DebugCenter>().chkTelnetNego->setCheckState(frmTelnetVars::TraceNego ? Qt::Checked
                                                                                  : Qt::Unchecked);
    txtRemoteAddress->setFocus();
    txtRemoteAddress->selectAll();
}

// Enter is "Connetti", Escape is "Cancel", wherever the focus is.
void frmTCPIP::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: cmdOKCancel[0]->click(); return;
    case Qt::Key_Escape: cmdOKCancel[1]->click(); return;
    default: Form::keyPressEvent(e);
    }
}

void frmTCPIP::cmdOKCancel_Click(int index)
{
    if (index == 1) {
        // TcpipDone stays false; frmTelnet's wait loop ends because the dialog is no longer
        // loaded.
        Unload();
        return;
    }
    frmTelnet* term = FormIfLoaded<frmTelnet>();
    if (term) {
        // A connection in progress ends the way a closed one does: the
        // status bar says so and "Connetti" connects again.
        if (frmTelnetVars::Connecting || frmTelnetVars::Connected)
            telnet::TheSession().Close();
        // The socket is closed here as well, even when no connection was started, and its local
        // port is cleared for the next Connect.
        term->WinsockClient->Close();
        term->WinsockClient->LocalPort = 0;
    }
    const std::string host = txtRemoteAddress->text().toLatin1().toStdString();
    // The address is stored before the port is checked, so a refused port still leaves the new
    // address in HostAddress.
    frmTelnetVars::HostAddress = host;
    // The port is a 16-bit integer: text that is not one is refused with the
    // error's description and the dialog stays open.
    bool ok = false;
    // Text that is not a whole number, e.g. "abc" or "", fails here with "Tipo non
    // corrispondente".
    const long long port = txtPort->text().trimmed().toLongLong(&ok);
    if (!ok) {
        platform::MsgBox(PortError("Tipo non corrispondente"));
        return;
    }
    // The range is that of a 16-bit signed integer: 40000 gives "Overflow", while 32767 passes.
    if (port < std::numeric_limits<std::int16_t>::min() || port > std::numeric_limits<std::int16_t>::max()) {
        platform::MsgBox(PortError("Overflow"));
        return;
    }
    // Stored before the sign check, so a refused negative value such as -5 is left in HostPort.
    frmTelnetVars::HostPort = std::int16_t(port);
    if (port < 0) {
        platform::MsgBox(PortError("Valore di proprietà non valido"));
        return;
    }
    // The router address is saved only once the port has passed all three checks.
    Settings::SetRouterAddress(host);
    if (term) {
        // The port is known to be 0..32767 here, so the unsigned cast keeps its value.
        term->WinsockClient->RemotePort = std::uint16_t(port);
        term->WinsockClient->RemoteHost = host;
    }
    Unload();
    // Set after Unload, so the waiting loop finds the dialog gone and TcpipDone true together.
    Module1::TcpipDone = true;
}
