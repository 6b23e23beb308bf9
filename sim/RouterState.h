// What the simulated router remembers: the settings the menus change, which
// the TFTP server's config.txt and a later verify pass read back.
#pragma once

#include <string>

struct RouterState {
    std::string deviceName = "MLAN";
    std::string lanAddress = "192.168.1.1";  // as a router would report it; never a target
    std::string lanMask = "255.255.255.0";
    // Remote site 1 (the internet access).
    std::string rs1Name = "INTERNET";
    std::string rs1UserName;        // "" = none
    std::string rs1PapPassword;     // "" = none
    std::string rs1ChapSecret;      // "" = none
    std::string rs1IsdnNumber;
    bool link1Enabled = true;
    bool link2Enabled = true;
    // Test switch: store a wrong value for what is written (verify must fail).
    bool storeWrongValue = false;
    // Test switch: store a longer value than the one written ("2" appended).
    bool storeLongerValue = false;
    // Test switch: a screen's labels are drawn first, then its values are
    // placed behind them by cursor positioning.
    bool valuesAfterLabels = false;

    // How an ISDN call placed from the menus goes (test switch).
    enum class CallScenario {
        Answered,        // "Connected", then "attached to remote site"; up until cleared
        Unauthenticated, // "Connected" only: the provider never accepts the login
        NoAnswer,        // nothing at all
        FarEndClears,    // up and attached, then the far end clears: " Disconnect"
        Deactivated,     // "Connected", then the local ISDN access drops: " Deactivated"
    };
    CallScenario callScenario = CallScenario::Answered;
    int callStepMs = 300; // between two call progress messages
};
