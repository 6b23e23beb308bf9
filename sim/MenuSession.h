// One telnet client's conversation with the router's menus, after the
// telnet server has negotiated options and checked the login password.
#pragma once

#include "RouterState.h"
#include "SimOptions.h"

#include <functional>
#include <memory>
#include <string>

struct SessionIo {
    std::function<void(const std::string&)> write; // bytes to the client (IAC already doubled by the server)
    std::function<void()> close;                    // the router drops the connection
    std::function<void(const std::string&)> event;  // one line for the simulator's event log (stdout)
};

class MenuSession {
public:
    virtual ~MenuSession() = default;
    // Called once after a good login: draws the main menu.
    virtual void Start() = 0;
    // Bytes the client typed (telnet commands already taken out).
    virtual void OnInput(const std::string& bytes) = 0;
};

std::unique_ptr<MenuSession> MakeMenuSession(SessionIo io, RouterState& state, const SimOptions& options);
