// Router addresses that appear in the design and in config.txt files (the
// analyzer's fixtures, the simulator's reported LAN address) are data, never
// destinations: the platform refuses them in every test before a packet leaves.
#include "platform/Icmp.h"
#include "platform/SocketControl.h"
#include "support/TestSupport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace {

struct ExpectRefusals {
    ExpectRefusals()
    {
        testing_support::RefusedDestinations().clear();
        testing_support::ExpectRefusedDestinations() = true;
    }
    ~ExpectRefusals() { testing_support::ExpectRefusedDestinations() = false; }
};

// The design default and every address of tests/analyzer/fixtures.
const char* const kNeverTargets[] = {"192.168.1.1",  "192.168.10.1", "10.9.9.9",     "10.0.0.0",
                                     "172.16.0.0",   "192.168.10.100", "192.168.10.5", "192.168.10.2",
                                     "172.20.0.1"};

} // namespace

TEST(NetworkGuard, RouterAddressesOfTheDesignAndTheFixturesAreNeverATarget)
{
    ExpectRefusals expect;
    for (const char* address : kNeverTargets) {
        SCOPED_TRACE(address);
        for (const auto protocol : {platform::SocketControl::sckTCPProtocol, platform::SocketControl::sckUDPProtocol}) {
            platform::SocketControl s;
            s.protocol = protocol;
            s.RemoteHost = address;
            s.RemotePort = 69;
            EXPECT_EQ(s.Connect(), platform::SocketControl::ErrAddressNotAvailable);
        }
        in_addr a{};
        ASSERT_EQ(::inet_pton(AF_INET, address, &a), 1);
        platform::IcmpHandle* h = platform::IcmpCreateFile();
        if (h) {
            platform::IcmpEchoReply reply;
            platform::IcmpSendEcho(h, a.s_addr, std::string(32, 'x'), reply, 200);
            EXPECT_EQ(reply.Status, platform::IpDestHostUnreachable);
            platform::IcmpCloseHandle(h);
        }
    }
    EXPECT_EQ(testing_support::RefusedDestinations().size(), std::size(kNeverTargets) * 3);
}

TEST(NetworkGuard, ThisMachineIsAllowed)
{
    for (const char* host : {"127.0.0.1", "127.0.11.7", "localhost", "::1"})
        EXPECT_TRUE(testing_support::IsThisMachine(host)) << host;
    for (const char* host : {"192.168.1.1", "10.0.0.1", "router.example", ""})
        EXPECT_FALSE(testing_support::IsThisMachine(host)) << host;
}
