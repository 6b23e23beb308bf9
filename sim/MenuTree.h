// The router's text menus as a Marbeck LAN draws them over telnet.
//
// Typing works with type-ahead, as on the router: a word followed by a blank
// selects an item of the current menu (or a parameter keyword, which then asks
// "Enter :"), CR enters a value or a menu command, TAB goes up one level and
// "=" + CR returns to the main menu. Everything typed is echoed (secrets as
// '*'); a screen is drawn once the input at hand has been taken, with its
// title and the prompt ">".
//
// Events on stdout, one line each:
//   menu set NAME VALUE | menu link N enabled|disabled | menu call dial NUMBER |
//   menu call connected | menu call attached | menu call cleared | menu call deactivated |
//   menu call force-disconnect
#pragma once

#include "LoadProcedure.h"
#include "MenuSession.h"

#include <QObject>
#include <memory>
#include <string>

class MenuTree : public MenuSession {
public:
    MenuTree(SessionIo io, RouterState& state, const SimOptions& options);
    ~MenuTree() override;

    void Start() override;
    void OnInput(const std::string& bytes) override;

    enum class Menu {
        Main, Configuration, Wan, LinkSetUp, Link, RemoteSiteSetUp, EditRemoteSite,
        RemoteSite1, Security, ConnectionSetUp, CallSetUp, QuickStart
    };
    enum class Value {
        None, UserName, PapPassword, ChapSecret, IsdnNumber, LinkOperation, DirectDial,
        ManualCall, ForceDisconnect
    };

private:
    void Take(char c);
    bool Select(const std::string& word);
    void Line(const std::string& line);
    void EnterValue(const std::string& value);
    void Up();
    void AskValue(Value v, const std::string& prompt);
    std::string Screen() const;
    void Write(const std::string& s) { if (io_.write) io_.write(s); }
    void Event(const std::string& s) { if (io_.event) io_.event(s); }
    std::string Stored(const std::string& typed) const;
    // Calls.
    void Dial(const std::string& number);
    void Progress(int generation, int stage);
    void ClearCall(const std::string& how);

    SessionIo io_;
    RouterState& state_;
    const SimOptions& options_;
    Menu menu_ = Menu::Main;
    int link_ = 2;
    Value value_ = Value::None;
    std::string word_;
    bool lastWasCr_ = false;
    bool dirty_ = false;
    LoadProcedure::Cursor loadCursor_;
    // Call state: one call at a time.
    bool callUp_ = false;
    std::string callNumber_;
    int callGeneration_ = 0;
    std::unique_ptr<QObject> timers_; // owns the call progress timers
};
