// The router's menus. First cut: the main menu screen and an echo of what is
// typed; the menu tree grows here.
#include "MenuSession.h"

namespace {

const std::string ESC = "\x1b";

std::string At(int row, int col) { return ESC + "[" + std::to_string(row) + ";" + std::to_string(col) + "H"; }

class MainMenuSession : public MenuSession {
public:
    MainMenuSession(SessionIo io, RouterState& state, const SimOptions& options)
        : io_(std::move(io)), state_(state)
    {
    }

    void Start() override
    {
        std::string s;
        s += ESC + "[0m" + ESC + "[2J" + ESC + "[H";
        s += At(1, 1) + ESC + "[1;37;44m" + " " + state_.deviceName + std::string(20, ' ');
        s += At(1, 36) + "MAIN" + ESC + "[0m";
        s += At(3, 5) + ESC + "[32m" + "Configuration" + ESC + "[0m";
        s += At(4, 5) + "Statistics";
        s += At(5, 5) + "Diagnostics";
        s += At(6, 5) + "Logout";
        s += At(22, 1) + ESC + "[K" + "Marbeck LAN";
        s += At(24, 1) + ">";
        io_.write(s);
    }

    void OnInput(const std::string& bytes) override
    {
        std::string echo;
        for (char c : bytes) {
            const unsigned char u = (unsigned char)c;
            if (c == '\r')
                echo += "\r\n>";
            else if (u >= 32 && u != 127)
                echo += c;
        }
        if (!echo.empty())
            io_.write(echo);
    }

private:
    SessionIo io_;
    RouterState& state_;
};

} // namespace

std::unique_ptr<MenuSession> MakeMenuSession(SessionIo io, RouterState& state, const SimOptions& options)
{
    return std::make_unique<MainMenuSession>(std::move(io), state, options);
}
