// The frame-relay quick configuration: layout only.
#pragma once

#include "app/Form.h"

class QGroupBox;
class QLineEdit;
class QComboBox;
class QCheckBox;
class QLabel;
class QPushButton;

class QuickFrad : public Form {
    Q_OBJECT
public:
    QuickFrad();

    QGroupBox *Frame1, *Frame2, *Frame3, *Frame4;
    QLineEdit *tbIPQuick, *tbSubnetQuick;
    QComboBox *Combo1, *Combo2, *Combo3;
    QLabel* lbStatISPQuick;
    QCheckBox *Check1, *Check2, *Check3, *Check4, *Check5, *Check6;
    QLineEdit *Text1, *Text2, *Text3, *Text4, *Text5, *Text6, *Text7, *Text8, *Text9, *Text10;
    QPushButton *QuickWrite, *QuickReset, *Command1;

protected:
    void Form_Load() override;
};
