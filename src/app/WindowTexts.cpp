#include "app/WindowTexts.h"

#include "platform/WindowSetup.h"

#include <QLineEdit>
#include <QWidget>

namespace {

QString U(const std::string& s) { return QString::fromUtf8(s.c_str()); }

// The status lines of the router dialogues (quick configuration, ISDN and ISP
// tests, upgrade): their longest texts.
QStringList DialogueStatus()
{
    return {U(" Password di accesso errata (impostazione loginPassword)"),
            U(" Connesso ma non autenticato, attendere..."), U(" Verifica Password CHAP in corso..."),
            U(" Connessione rifiutata dal router"), U(" Timeout! Accesso al router fallito")};
}

// The TFTP window's status line: the longest texts its engine writes (the
// desktop tests hold every text of the engine against the box).
QStringList TftpStatus()
{
    return {U(" Trasferimento in corso: premere Abort per interromperlo."),
            U(" Errore file locale, impossibile aprirlo o crearlo."),
            U(" Nome file troppo lungo (richiesta oltre 256 byte)."),
            U(" File troppo grande (oltre 32767 blocchi)."),
            U(" Errore comunicazione, Chiusura connessione, 10065 !"),
            U(" Error, File not found, Op: 1")};
}

// A firmware or configuration file where a technician keeps it.
const QStringList kPath = {QStringLiteral("/home/tecnico/firmware/marbeck-lan-4.12.03.bin")};
// What the router's menus take where they set no limit of their own: names,
// user names, passwords and secrets of 32 characters (an e-mail address as
// user name, a device named in capitals, a password of mixed signs), numbers
// of 20 digits.
const QStringList kName32 = {QStringLiteral("assistenza.tecnica01@provider.it"),
                             QStringLiteral("MARBECK-UFFICIO-CENTRALE-MILANO1")};
const QStringList kSecret = QStringList{QStringLiteral("<Not set>"), QStringLiteral("Pw7-assistenza.Marbeck-2026#lan1")} +
                            kName32;
const QStringList kNumber20 = {QStringLiteral("01234567890123456789")};

} // namespace

const std::vector<BoxTexts>& LongestBoxTexts()
{
    static const std::vector<BoxTexts> table = {
        {"Quick", "lbStatISPQuick", BoxKind::Status, DialogueStatus()},
        {"Quick", "lbStatusISDNTest", BoxKind::Status, DialogueStatus()},
        {"Upgrade", "lbStatUPGQuick", BoxKind::Status,
         DialogueStatus() + QStringList{U(" Programmazione e Verifica Flash... ")}},
        {"Upgrade", "BrowsedFileboot", BoxKind::Path, kPath},
        {"Upgrade", "BrowsedFileOpcode", BoxKind::Path, kPath},
        {"Upgrade", "BrowsedFileConfig", BoxKind::Path, kPath},
        {"frmWinsock", "ws1stat", BoxKind::Status, TftpStatus()},
        {"frmWinsock", "tbFileloc", BoxKind::Path, kPath},
        {"PingForm", "Pingstatus", BoxKind::Status,
         {U("IP ICMP not permitted (cap_net_raw or net.ipv4.ping_group_range)"),
          U("IP Destination Protocol Unreachable")}},
        // The analyzer: the longest values its parser writes, from the longest
        // values the router takes. Every text box of the window has its row.
        {"Form1", "BrowsedFile", BoxKind::Path, kPath},
        {"Form1", "tbDevName", BoxKind::Value, kName32},
        {"Form1", "tbBoot", BoxKind::Value, {U("2.01.03")}},
        {"Form1", "tbOpcode", BoxKind::Value, {U("4.12.03 Marbeck LAN")}},
        {"Form1", "tbtermtype", BoxKind::Value, kName32},
        {"Form1", "tbTelnetport", BoxKind::Value, {U("65535")}},
        {"Form1", "tbIpAddr", BoxKind::Value, {U("255.255.255.255")}},
        {"Form1", "tbSubnet", BoxKind::Value, {U("255.255.255.255 (32)")}},
        {"Form1", "tbprefix1", BoxKind::Value, kNumber20},
        {"Form1", "tbdirnum1", BoxKind::Value, kNumber20},
        {"Form1", "tbprefix2", BoxKind::Value, kNumber20},
        {"Form1", "tbdirnum2", BoxKind::Value, kNumber20},
        {"Form1", "tbrs1", BoxKind::Value, kName32},
        {"Form1", "tbConn", BoxKind::Value, {U("Threshold (Dynamic 128 Kbps)"), U("Single Link (64 Kbps)")}},
        {"Form1", "tbISDN1", BoxKind::Value, kNumber20},
        {"Form1", "tbRIP", BoxKind::Value, {U("RIP1 Compatible")}},
        // The timer is read from three digits.
        {"Form1", "tbinact", BoxKind::Value, {U("999")}},
        {"Form1", "tbUserId", BoxKind::Value, kSecret},
        {"Form1", "tbPAPout", BoxKind::Value, kSecret},
        {"Form1", "tbCHAPout", BoxKind::Value, kSecret},
        {"Form1", "tbPAPin", BoxKind::Value, kSecret},
        {"Form1", "tbCHAPin", BoxKind::Value, kSecret},
        {"Form1", "tbinsecur", BoxKind::Value, {U("PAP_or_CHAP"), U("disabilitata")}},
        {"Form1", "tbipaddr1", BoxKind::Value, {U("255.255.255.255 (32) ")}},
        {"Form1", "tbipaddrs", BoxKind::Value, kName32},
    };
    return table;
}

void FitWindowTexts(QWidget* window)
{
    for (const BoxTexts& b : LongestBoxTexts()) {
        if (window->objectName() != QLatin1String(b.window))
            continue;
        auto* box = window->findChild<QLineEdit*>(QLatin1String(b.box));
        if (!box)
            continue;
        if (b.kind == BoxKind::Status)
            box->setReadOnly(true);
        platform::FitToTexts(box, b.longest,
                             b.kind == BoxKind::Path ? platform::ShowTextEnd : platform::ShowTextStart);
    }
}
