// The scripted dialogues of the quick configuration: the send and verify
// passes, the ISDN call test and the ISP test.
//
// Each dialogue is a step machine over its shared step word (Module1). One
// call of Pass() examines the step word and does at most one step; the window
// pumps events between passes (socket data fills RxBuffer, the terminal's
// Timer1 ticks the countdowns, the terminal's connect event writes the step
// words). A unit test drives Pass() with scripted RxBuffer text, manual
// countdown ticks and a manual clock: no sockets, no sleeping, no widgets.
#pragma once

#include "app/Module1.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quick {

using Module1::I16;

// Buttons of the Quick window a dialogue enables or disables.
enum class Button { QuickWrite, QuickReset, QuickTest, QuickTestISP, QuickDisc };

// What a dialogue needs from the world. Every member may be left empty.
struct DialogueIo {
    // Bytes to the router, through the terminal's connection.
    std::function<void(const std::string&)> send;
    // The dialogue's status field (UTF-8 text).
    std::function<void(const std::string&)> status;
    // Unloads the terminal window, which closes the connection.
    std::function<void()> unloadTerminal;
    // True once the router refused or closed the connection.
    std::function<bool()> linkDown;
    std::function<void(Button, bool)> enable;
    // Caption of the ISP test button ("Prova ISP" / "Sconnetti").
    std::function<void(const std::string&)> ispCaption;
    // The Link 2 question; returns the answer (6 = Yes).
    std::function<int()> askLink2;
    // Texts of the window's boxes at the moment they are needed.
    std::function<std::string()> remoteIsdn;     // tbRemoteISDN
    std::function<std::string()> expectedUser;   // tbUserIdQuick
    std::function<std::string()> expectedIsdn;   // tbISDNNoQuick
    // The rows of the terminal's screen as the router left them (the verify
    // reads values there). Empty: the rows of RxBuffer (split at CR) stand in.
    std::function<std::vector<std::string>()> screenRows;
};

// Limits this tool adds to the router's waits (a router that stops talking
// must not hold a dialogue for ever). Milliseconds of the clock given to Pass.
struct Limits {
    std::int64_t routerAnswerMs = 20000; // a prompt, screen title or login text
    std::int64_t verifyFieldMs = 10000;  // one checked field of the verify pass
};

// Texts searched in RxBuffer: case-sensitive, anywhere (1-based position, 0 = none).
I16 InStr(std::size_t start, const std::string& haystack, const std::string& needle);

// A value as it may be typed at the router's "Enter :": control characters
// (CR, TAB, ESC, ...) are dropped, so a value can never end early or walk
// the menus on its own.
std::string MenuValue(const std::string& text);

// The value a router shows in the field that begins at `from` of a screen
// row (just past its label): after the blanks and one ':' that separate it,
// up to the end of the field - the end of the row or a gap of two blanks.
std::string FieldValue(const std::string& row, std::size_t from);
// Whether a shown field holds the expected value, whole: "mario.rossi" is
// not "mario.rossi2". The expected "*" of a written secret matches the
// router's mask, one or more '*'.
bool FieldShows(const std::string& field, const std::string& expected);

// The masked form of a secret in LOG.TXT.
inline const std::string kMaskedSecret = "********";

class Dialogue {
public:
    Dialogue(I16& stepWord, DialogueIo io, Limits limits = {});
    virtual ~Dialogue() = default;

    // One pass: step-change trace, scratch results cleared, then at most one
    // step. nowMs is a monotonic clock in milliseconds. The window's loop
    // lets events run between the two halves, BeginPass and Act.
    void Pass(std::int64_t nowMs)
    {
        BeginPass();
        Act(nowMs);
    }
    void BeginPass();
    void Act(std::int64_t nowMs);
    bool Done() const { return step_ == 1000; }
    I16 StepWord() const { return step_; }
    // The router asked for its password again after the login password was
    // sent: the dialogue ended with " Password di accesso errata
    // (impostazione loginPassword)".
    bool LoginWasRefused() const { return loginWasRefused_; }
    // The window closed or the program is ending: log closed, terminal
    // unloaded, the loop ends. Nothing is shown (the window is going).
    void Abort();

protected:
    virtual void Step() = 0;
    // Steps in which the dialogue waits for text from the router (with the
    // limit that applies), 0 for none.
    virtual std::int64_t WaitLimit(I16 step) const = 0;
    // The status shown when that wait runs out.
    virtual std::string WaitFailText(I16 step) const;
    // The dialogue ends because the router stopped answering, refused or
    // closed the connection, or a verified field never showed its value.
    virtual void Fail(const std::string& statusText) = 0;
    virtual bool TracesSteps() const { return false; }
    // Steps in which the terminal is already gone or going.
    virtual bool Ending(I16 step) const = 0;

    bool Has(const std::string& text) const;
    void Status(const std::string& text);
    void Enable(Button b, bool on);
    // Sends bytes; logs them framed as logText unless logText is null.
    void Send(const std::string& bytes, const std::string* logText = nullptr);
    // The empty-buffer, send, log, pause sequence of the menu commands.
    void SendCommand(const std::string& bytes, I16 pause = 5, bool secret = false,
                     const char* logAs = nullptr);
    // Searches for text after the label found at labelPos (1-based).
    I16 FoundAfter(I16 labelPos, const std::string& label, const std::string& text) const;
    // The screen row that shows the label holds the expected value in its field.
    bool ShownBehind(const std::string& label, const std::string& expected) const;
    // The value in the field behind the label on its screen row; nothing
    // while no row shows the label.
    std::optional<std::string> ValueBehind(const std::string& label) const;
    // The router login password + CR; its log record is masked.
    void SendLogin(bool logged);
    void UnloadTerminal();
    void CloseLogAndTerminal();
    // Stops the terminal's logging of received text while a secret's echo
    // comes back; restored when the next awaited text arrives.
    void MuteEcho();
    void UnmuteEcho();
    void WithOwnRecords(const std::function<void()>& write);

    I16& step_;
    DialogueIo io_;
    Limits limits_;
    std::string loginPassword_;
    std::int64_t now_ = 0;
    bool terminalGone_ = false;

private:
    bool LoginRefused();

    I16 seenStep_ = -32768;
    bool loginPending_ = false;
    bool loginWasRefused_ = false;
    std::size_t loginReplyFrom_ = 0;
    std::int64_t enteredAt_ = 0;
    bool muted_ = false;
    std::string lastStatus_;
    bool statusShown_ = false;
    bool savedLogEnabled_ = false;
};

// "Invia" / "Invia Default": the send pass, then the verify pass. The
// reading pass walks the verify pass's screens and only takes down what the
// router shows (marbeck-cli's `quick --read`): it writes nothing.
class ConfigPass : public Dialogue {
public:
    enum Mode { Sending, Verifying, Reading };
    struct Values {
        std::string user, pap, chap, isdn;
    };
    // The values written, by mode (defaults: "LLIOKAE3", "none", "none", "none").
    static Values SendValues(bool defaults, const std::string& user, const std::string& password,
                             const std::string& isdn);

    ConfigPass(Mode mode, bool defaults, Values values, DialogueIo io, Limits limits = {});
    // Before the loop: step 1, status, the connection's 5 s.
    void Start();
    // True when the verify pass ended with " Verifica parametri corretta".
    bool Verified() const { return verified_; }
    // What the reading pass found, as the router shows it. `read` is true
    // once every field was taken (" Lettura parametri completata").
    struct Shown {
        bool read = false;
        std::string user, pap, chap, isdn; // the secrets as shown: a mask or "none"
    };
    const Shown& Read() const { return shown_; }

protected:
    void Step() override;
    std::int64_t WaitLimit(I16 step) const override;
    std::string WaitFailText(I16 step) const override;
    void Fail(const std::string& statusText) override;
    bool Ending(I16 step) const override { return step == 21 || step == 1000; }

private:
    void StepSend();
    void StepVerify();
    std::string ExpectedUser() const;
    std::string ExpectedIsdn() const;
    void Finish();

    Mode mode_;
    bool defaults_;
    Values values_;
    bool verified_ = false;
    Shown shown_;
    I16 labelPos_ = 0;
    std::string label_;
};

// "Connetti": the ISDN call test under StepQuickTest.
class IsdnCallTest : public Dialogue {
public:
    explicit IsdnCallTest(DialogueIo io, Limits limits = {});
    void Start();

protected:
    void Step() override;
    std::int64_t WaitLimit(I16 step) const override;
    void Fail(const std::string& statusText) override;
    bool TracesSteps() const override { return true; }
    bool Ending(I16 step) const override { return step == 998 || step == 1000; }

private:
    I16 labelPos_ = 0;
};

// "Prova ISP": the ISP test under StepIspTest.
class IspTest : public Dialogue {
public:
    explicit IspTest(DialogueIo io, Limits limits = {});
    void Start();

protected:
    void Step() override;
    std::int64_t WaitLimit(I16 step) const override;
    void Fail(const std::string& statusText) override;
    bool TracesSteps() const override { return true; }
    bool Ending(I16 step) const override { return step == 0 || step == 1000; }

private:
    void Connected(const std::string& statusText);
};

// The Link 2 question of the ISDN call test.
std::string Link2QuestionText();
inline const char* const kLink2QuestionTitle = "Link 2 Disabilitato";

} // namespace quick
