// The connection dialog: where the terminal connects to.
//
// It shows itself when it loads (so it never blocks the terminal). "Connetti"
// sets the terminal's HostAddress/HostPort and its socket's remote end, then
// unloads and sets Module1::TcpipDone; "Cancel" only unloads.
#pragma once

#include "app/Form.h"

#include <array>

class QLabel;
class QLineEdit;
class QPushButton;

class frmTCPIP : public Form {
    Q_OBJECT
public:
    frmTCPIP();

    QLabel* Label1;               // "Indirizzo IP remoto"
    QLabel* Label2;               // "Porta remota"
    QLineEdit* txtRemoteAddress;
    QLineEdit* txtPort;
    // Control array: index 0 "Connetti" (objectName "cmdOKCancel_0"),
    // index 1 "Cancel" ("cmdOKCancel_1").
    std::array<QPushButton*, 2> cmdOKCancel{};

    void cmdOKCancel_Click(int index);

protected:
    void Form_Load() override;
    void keyPressEvent(QKeyEvent* e) override;
};
