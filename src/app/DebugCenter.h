// The hidden debug window: three switches for the run, read by Debugp.
#pragma once

#include "app/Form.h"

class QCheckBox;
class QPushButton;
class QLabel;
class QGroupBox;

class DebugCenter : public Form {
    Q_OBJECT
public:
    DebugCenter();

    QGroupBox* Frame1;
    QCheckBox* chklogmode;
    QCheckBox* chkViewTelnet;
    QCheckBox* chkTelnetNego;
    QPushButton* ButtChiudiDebug;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Image1;

    void ButtChiudiDebug_Click();
    void Image1_Click();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
};

// Reads the three DebugCenter boxes into LogEnabled, TelnetHidden and the
// terminal's TraceNego.
void Debugp();
// Returns the parsed configuration, the countdowns and the analyzer's
// controls to their defaults - except what running work or an open window
// still needs: the countdowns, step words and log switch of a running quick
// dialogue, the upgrade's steps and transfer flag while its window is open,
// the TFTP window's loop flag while it is open, Link2TempOn while the quick
// configuration is open, TelnetInteractive while the terminal is open.
void ResetConfig();
// The analyzer registers the step that resets its own controls.
void SetResetConfigFormStep(std::function<void()> step);
