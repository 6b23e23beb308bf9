// The router's config.txt as its TFTP server hands it out, made from what the
// router remembers: two version lines, one command path per setting, and the
// end marker "console end_load" (which counts inside the access section, so
// that section comes last). Lines end with CR LF, as the router writes them.
#pragma once

#include "RouterState.h"

#include <string>

std::string MakeConfigTxt(const RouterState& state);
