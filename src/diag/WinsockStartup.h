// The socket-library start-up check made before network work.
#pragma once

#include <functional>
#include <string>

// Releases and starts the socket library again; tells the user in a message
// box when it cannot start. The caller goes on in every case.
void WinsockStartup();

// The message for a start-up result ("" for 0 and unknown codes).
std::string WinsockStartupMessage(int result);

// The platform's start-up: always 0 here (the system's sockets need no
// start-up). Tests replace it to return an error code.
void SetSocketLibraryStartup(std::function<int()> startup);
