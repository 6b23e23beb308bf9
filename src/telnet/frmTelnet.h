// The terminal window (placeholder until the terminal lands).
#pragma once

#include "app/Form.h"
#include "telnet/TelnetVars.h"

class frmTelnet : public Form {
    Q_OBJECT
public:
    frmTelnet();
};
