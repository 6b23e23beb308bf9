// Help: the credits (shown while the mouse is held on "Credits") and the logo.
#pragma once

#include "app/Form.h"

class QLabel;
class QPushButton;
class QGroupBox;

class Form2 : public Form {
    Q_OBJECT
public:
    Form2();

    QLabel* crLabel1;
    QLabel* Image1;
    QPushButton* Command1;  // "Config Tools": the disclaimer
    QPushButton* Command2;  // "Marbeck LAN" (no action)
    QPushButton* Command3;  // "Marbeck FRAD" (no action)
    QPushButton* buttok;
    QGroupBox* crCredits;
    QGroupBox* crd;
    QLabel* cred;
    QLabel* Label2;
    QLabel* Label3;

    void Command1_Click();
    void buttok_Click();
    void cred_MouseDown();
    void cred_MouseUp();
    void Image1_Click();

protected:
    void Form_Load() override;
    bool eventFilter(QObject* o, QEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
};
