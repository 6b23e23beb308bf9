// The notice on the beta version.
#pragma once

#include "app/Form.h"

class QGroupBox;
class QLabel;
class QPushButton;

class Disclaimer : public Form {
    Q_OBJECT
public:
    Disclaimer();
    QGroupBox* Frame1;
    QLabel* Label1;
    QLabel* Label2;
    QPushButton* Command1;
    void Command1_Click();
};
