// The quick-configuration window: remote site 1's internet access written
// into the router through its menus and read back ("Invia", "Invia Default"),
// the ISDN call test ("Connetti") and the ISP test ("Prova ISP").
//
// The dialogues themselves are the step machines of QuickDialogues.h; this
// window only holds the fields, runs a dialogue's loop inside the click
// handler and shows what the dialogue reports.
#pragma once

#include "app/Form.h"
#include "quick/QuickDialogues.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

class Quick : public Form {
    Q_OBJECT
public:
    Quick();

    QGroupBox* Frame1;
    QLabel* lbIPQuick;
    QLineEdit* tbIPQuick;
    QLabel* lbSubnetQuick;
    QLineEdit* tbSubnetQuick;
    QLabel* lbUseridQuick;
    QLineEdit* tbUserIdQuick;
    QLabel* lbPwdQuick;
    QLineEdit* tbPasswordQuick;
    QLabel* lbISDNQuick;
    QLineEdit* tbISDNNoQuick;
    QLabel* lbISPStatQuick;
    QLineEdit* lbStatISPQuick;
    QPushButton* QuickWrite;
    QPushButton* QuickReset;
    QPushButton* QuickChange;
    QPushButton* QuickTestISP;
    QPushButton* QuickCtrlPanel;
    QPushButton* QuickQuit;
    QGroupBox* Frame2;
    QLabel* LbRemoteQuick;
    QLineEdit* tbRemoteISDN;
    QLabel* lbStatusISDNQuick;
    QLineEdit* lbStatusISDNTest;
    QPushButton* QuickTest;
    QPushButton* QuickDisc;

    // Handlers.
    void QuickChange_Click();
    void QuickWrite_Click();
    void QuickReset_Click();
    void tbUserIdQuick_Change();
    void tbISDNNoQuick_Change();
    // A character key typed into the password box, before the box sees it
    // ("\b" for Backspace). Returns true when the key was taken here (the box
    // then gets nothing more); false lets the box insert it.
    bool tbPasswordQuick_KeyPress(const QString& keyText);
    // Any change of the password box's text: QuickPassword follows it.
    void tbPasswordQuick_Change();
    void tbUserIdQuick_KeyUp(int key, Qt::KeyboardModifiers modifiers);
    void QuickCtrlPanel_Click();
    void QuickQuit_Click();
    void tbRemoteISDN_Change();
    void QuickTest_Click();
    void QuickDisc_Click();
    void QuickTestISP_Click();

    // Milliseconds a dialogue waits for the router's next text before it
    // gives up (tests shorten them).
    inline static quick::Limits DialogueLimits{};

protected:
    void Form_Load() override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    bool FieldsReady() const;
    void UpdateQuickWrite();
    void ShowPasswordTooLong();
    // "Invia" and "Invia Default": the send pass, then the verify pass.
    void SendAndVerify();
    // False when the pass was cut short or its login was refused.
    bool RunConfigPass(quick::ConfigPass::Mode mode);
    // The loop of a dialogue: events, then one pass, until it ends, the
    // window goes or the program ends. False when it was cut short.
    bool RunLoop(quick::Dialogue& d);
    quick::DialogueIo Io(QLineEdit* statusField);
    // Writes a text into a status field of this window (while it is there).
    static std::function<void(const std::string&)> ShowIn(QLineEdit* statusField);
    void StartTerminal();

    // A dialogue is running in this window. The dialogues share the one
    // terminal connection: a second one started inside the first could not
    // connect and would end the first one's connection when it gives up.
    bool busy_ = false;
    struct Busy;
};
