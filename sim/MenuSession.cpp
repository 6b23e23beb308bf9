// The router's menus behind the telnet login: the menu tree of MenuTree.h.
#include "MenuSession.h"

#include "MenuTree.h"

std::unique_ptr<MenuSession> MakeMenuSession(SessionIo io, RouterState& state, const SimOptions& options)
{
    return std::make_unique<MenuTree>(std::move(io), state, options);
}
