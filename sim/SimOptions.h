// What marbeck-sim was told on its command line.
#pragma once

#include <QString>
#include <cstdint>

struct SimOptions {
    QString address = "127.0.0.1";   // every service binds here (loopback only)
    QString password = "VELMAR";     // the router login password
    std::uint16_t telnetPort = 23;
    std::uint16_t tftpPort = 69;
    bool splitWrites = false;        // cut what is written into small random pieces
    bool echoSecrets = false;        // echo the login password and secret values in clear
    quint32 seed = 1;
};
