// Benchmarks talk to this machine only: every socket connect or bind towards
// a host and every ICMP echo asks the platform's destination check, which a
// benchmark sets to loopback addresses and "localhost" before it starts.
#pragma once

#include "platform/NetworkGuard.h"

#include <QHostAddress>
#include <QString>
#include <cstdio>
#include <string>

inline void AllowLoopbackOnly()
{
    platform::SetDestinationCheck([](const std::string& host) {
        const QHostAddress a(QString::fromStdString(host));
        const bool here = host == "localhost" || (!a.isNull() && a.isLoopback());
        if (!here)
            std::fprintf(stderr, "benchmark: destination %s refused (loopback only)\n", host.c_str());
        return here;
    });
}
