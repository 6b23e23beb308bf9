#include "telnet/frmTelnet.h"

frmTelnet::frmTelnet() { setObjectName("frmTelnet"); }
