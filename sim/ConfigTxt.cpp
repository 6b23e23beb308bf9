/*
 * Builds the config.txt text from a RouterState in a fixed order: version lines, LAN, both WAN
 * links and remote site 1, security, applications, routing, access, then the end marker. Each line
 * passes through one lambda that appends CR LF. User values are wrapped in quotes exactly as they
 * are, and the LAN mask is written as a prefix length.
 */
#include "ConfigTxt.h"

#include <cstdint>
#include <sstream>

namespace {

std::string Quoted(const std::string& v) { return "\"" + v + "\""; }

// "none" when a secret or name is not set, else the value in quotes.
std::string NoneOrQuoted(const std::string& v) { return v.empty() ? "none" : Quoted(v); }

int PrefixLength(const std::string& mask)
{
    std::istringstream in(mask);
    int bits = 0;
    std::string part;
    while (std::getline(in, part, '.')) {
        unsigned v = 0;
        try {
            v = unsigned(std::stoul(part));
        } catch (...) {
            v = 0;
        }
        for (int b = 7; b >= 0; --b)
            if (v & (1u << b))
                ++bits;
    }
    return bits;
}

} // namespace

std::string MakeConfigTxt(const RouterState& s)
{
    std::string out;
    // Every line gets CR LF, the end marker included, so the output always ends with one.
    const auto line = [&out](const std::string& l) { out += l + "\r\n"; };
    const std::string lan = "configuration LAN_set-up ";
    const std::string wan = "configuration WAN_set-up ";
    const std::string rs1 = wan + "remote_site_set-up edit_remote_site 1 ";
    const std::string app = "configuration Applications_set-up ";
    const std::string acc = "configuration access_set-up ";

    line("System Code version: 4.12");
    line("Boot Code version: 2.03");

    // The sub-section word of the LAN set-up sits one column further on.
    line(lan + " Bridge_set-up bridge_mode transparent");
    line(lan + " IP_set-up IP_address " + Quoted(s.lanAddress) + " " +
         std::to_string(PrefixLength(s.lanMask)));
    line(lan + " IPX_set-up IPX_network none");

    line(wan + "switch_set-up switch_type ETSI");
    // Both links are always written. Only link_operation depends on the state; the prefix and the
    // directory number are always empty quotes.
    for (int link = 1; link <= 2; ++link) {
        const std::string l = wan + "Link_set-up " + std::to_string(link) + " ";
        const bool enabled = link == 1 ? s.link1Enabled : s.link2Enabled;
        line(l + "dial_prefix " + Quoted(""));
        line(l + "directory_number " + Quoted(""));
        line(l + "link_operation " + (enabled ? "enable" : "disable"));
    }

    // The remote site's name line has no keyword: the quoted name follows the edit command
    // directly.
    line(rs1 + Quoted(s.rs1Name));
    line(rs1 + "connection single");
    line(rs1 + "connection_set-up ISDN_number " + Quoted(s.rs1IsdnNumber));
    line(rs1 + "Inactivity_timer 60");
    line(rs1 + "NAT_enabled enable");
    line(rs1 + "Routing_protocol none");
    line(rs1 + "Auto_Default_Route enable");
    line(rs1 + "Incoming_PAP_password none");
    line(rs1 + "Incoming_CHAP_secret none");
    // An empty user name or secret is written as the bare word none, not as empty quotes.
    line(rs1 + "Outgoing_user_name " + NoneOrQuoted(s.rs1UserName));
    line(rs1 + "Outgoing_PAP_password " + NoneOrQuoted(s.rs1PapPassword));
    line(rs1 + "Outgoing_CHAP_secret " + NoneOrQuoted(s.rs1ChapSecret));

    line(wan + "security_set-up security_level low");
    line(wan + "security_set-up CallerID_security disable");
    line(wan + "IP_address_set-up edit_IP_address_entry 1 " + Quoted("0.0.0.0") + " 0 " +
         Quoted(s.rs1Name));

    line(app + "DHCP_set-up DHCP_services disable");
    line("configuration IP_routing_set-up IP_routing enable");

    line(acc + "TFTP_access enable");
    line(acc + "terminal_set-up terminal " + Quoted("VT100"));
    line(acc + "device_set-up device_name " + Quoted(s.deviceName));
    line(acc + "telnet_set-up Telnet_access enable");
    line(acc + "telnet_set-up telnet_port 23");
    line("console end_load");
    return out;
}
