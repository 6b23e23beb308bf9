/*
 * Lists the configuration form's controls with their labels, fills a FieldValues from the bytes of
 * a configuration file, and compares two such fillings. AnalyzeBytes clears Module1's parsed
 * configuration and the form values, then hands each line to AnalyzeLine until Module1::CfgSection
 * reaches 1000. FieldText turns a stored entry into the text shown for it. DiffFields walks the
 * fixed list, so changes come out in list order with the old and new text.
 */
#include "analyzer/AnalyzerFields.h"

#include "app/Module1.h"

namespace analyzer {

const std::vector<Field>& AnalyzerFields()
{
    // Built once, on the first call. Its elements never move, so DiffFields can hand out pointers
    // to them.
    static const std::vector<Field> fields = {
        // "Device"
        {"tbDevName", "Device:", false},
        {"tbBoot", "Boot:", false},
        {"tbOpcode", "Op. Code:", false},
        {"tbtermtype", "Terminale:", false},
        {"chkTelnet", "Telnet", true},
        {"tbTelnetport", "Telnet, porta:", false},
        {"chkTftp", "TFTP", true},
        // "Impostazioni LAN"
        {"tbIpAddr", "IP address:", false},
        {"tbSubnet", "Subnet Mask:", false},
        // "Altre impostazioni"
        {"chkfirewall", "Firewall", true},
        {"chksyslog", "Syslog", true},
        {"chkdhcp", "DHCP", true},
        {"chknatex", "NAT Export", true},
        {"chkbrg", "Bridging", true},
        {"chkipxrout", "IPX Routing", true},
        {"chkiprout", "IP Routing", true},
        {"chkmsbrowse", "Msbrowse", true},
        // "Impostazioni WAN"
        {"chklink1", "Link1", true},
        {"tbprefix1", "Link1 Prefisso esterna", false},
        {"tbdirnum1", "Link1 Multinumero", false},
        {"chklink2", "Link2", true},
        {"tbprefix2", "Link2 Prefisso esterna", false},
        {"tbdirnum2", "Link2 Multinumero", false},
        {"tbrs1", "Remote Site 1", false},
        {"tbConn", "Connessione", false},
        {"tbISDN1", "Numero ISDN:", false},
        {"chkNAT1", "NAT", true},
        {"tbRIP", "RIP", false},
        {"chkAdefRoute", "Auto Default Route", true},
        {"tbinact", "Timer Inattività", false},
        {"tbUserId", "User ID inviata", false},
        {"tbinsecur", "Modalità di ricezione", false},
        {"tbPAPout", "Pwd PAP inviata", false},
        {"chkcli", "Caller ID", true},
        {"tbCHAPout", "Pwd CHAP inviata", false},
        {"tbPAPin", "PAP da ricevere", false},
        {"tbCHAPin", "CHAP da ricevere", false},
        {"chkipaddr", "IP Address Connect", true},
        {"tbipaddr1", "Entry 1", false},
        {"tbipaddrs", "verso  Remote site", false},
    };
    return fields;
}

void FieldValues::SetText(std::string_view control, const std::string& text)
{
    // A control set again keeps only the latest text.
    texts.insert_or_assign(std::string(control), text);
}

void FieldValues::SetCheck(std::string_view control, int value)
{
    checks.insert_or_assign(std::string(control), value);
}

void AnalyzeBytes(std::string_view bytes, FieldValues& values)
{
    Module1::ResetParsedConfig();
    ResetFormControls(values);
    ForEachLine(bytes, [&](std::string_view line) {
        AnalyzeLine(line, values);
        // Nothing is read after the end marker.
        return Module1::CfgSection != 1000;
    });
}

std::string FieldText(const FieldValues& values, const Field& field)
{
    if (field.check) {
        const auto it = values.checks.find(field.control);
        const int v = it == values.checks.end() ? Unchecked : it->second;
        // An absent check counts as Unchecked. Any value other than Checked or Grayed shows as
        // "no".
        return v == Checked ? "sì" : v == Grayed ? "-" : "no";
    }
    const auto it = values.texts.find(field.control);
    // An absent text and an empty text give the same result, so DiffFields treats them as equal.
    return it == values.texts.end() ? std::string() : it->second;
}

std::vector<FieldChange> DiffFields(const FieldValues& oldValues, const FieldValues& newValues)
{
    std::vector<FieldChange> changes;
    for (const Field& f : AnalyzerFields()) {
        std::string a = FieldText(oldValues, f), b = FieldText(newValues, f);
        if (a != b)
            changes.push_back({&f, std::move(a), std::move(b)});
    }
    return changes;
}

} // namespace analyzer
