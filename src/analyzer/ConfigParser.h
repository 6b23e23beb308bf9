// The config.txt reader: classifies each line of a router configuration file
// into its section and takes the selected settings out of it, writing them
// into the shared parsed-configuration record (Module1's Cfg* and Seen*
// fields) and, as each one is read, into the analyzer window through a small
// view interface. No Qt here: a test or a fuzz target feeds it lines and a
// recording view.
//
// The file is a list of router menu command paths, one setting a line:
//   configuration WAN_set-up remote_site_set-up edit_remote_site 1 ...
// Sections are recognised by the words at fixed columns of a line, settings
// by searching the line for fixed keywords. All comparisons are exact and
// case-sensitive. Columns are counted from 1.
//
// Lines that carry a keyword but not the value shape its rule expects (a
// missing quote, a non-numeric timer) are passed over for that setting: the
// setting stays unseen, so a later well-formed line may still supply it, and
// no value is ever cut out of a neighbouring line. Positions are size_t, so a
// line of any length is safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace analyzer {

// Check box values as the analyzer window shows them.
enum CheckValue { Unchecked = 0, Checked = 1, Grayed = 2 };

// What the parser needs from the analyzer window. Controls are named by their
// object names ("tbDevName", "chkTftp", ...).
class ConfigView {
public:
    virtual ~ConfigView() = default;
    virtual void SetText(std::string_view control, const std::string& text) = 0;
    virtual void SetCheck(std::string_view control, int value) = 0;
    // The "Unknown State" box; returns once the user answered it.
    virtual void ShowUnknownState() = 0;
    // The end marker was met: the analysis is finished.
    virtual void EndAnalysis() = 0;
};

// Sets CfgSection from the section words of the line; reports an
// unrecognised sub-section through ShowUnknownState.
void ClassifySection(std::string_view line, ConfigView& view);
// Takes the settings the line carries in the current CfgSection.
void ParseConfigLine(std::string_view line, ConfigView& view);
// Stores the mask text of a prefix length (1..32) in CfgLanMask and shows it
// in tbSubnet; other lengths change nothing.
void ShowSubnetMask(int bits, ConfigView& view);

// What the reading loop does with each line: skips empty lines and
// everything after the end marker, else classifies then parses.
void AnalyzeLine(std::string_view line, ConfigView& view);

// The analyzer window's step of ResetConfig: every text box empty, the IP
// routing, IPX routing and bridging boxes grey, every other box empty.
void ResetFormControls(ConfigView& view);

// The text boxes and check boxes ResetFormControls touches, in that order.
const std::vector<std::string_view>& ResetTextControls();
const std::vector<std::string_view>& ResetGreyChecks();
const std::vector<std::string_view>& ResetEmptyChecks();

// The dotted mask text of a prefix length, e.g. "255.255.128.0 (17)";
// empty outside 1..32.
std::string SubnetMaskText(int bits);

// Splits file bytes into lines: a line ends at CR LF, LF or CR; a last line
// without an end counts too. Calls fn(line) for each line, in order, until
// fn returns false.
template <class Fn> void ForEachLine(std::string_view bytes, Fn&& fn)
{
    std::size_t start = 0;
    const std::size_t n = bytes.size();
    while (start < n) {
        std::size_t i = start;
        while (i < n && bytes[i] != '\r' && bytes[i] != '\n')
            ++i;
        if (!fn(bytes.substr(start, i - start)))
            return;
        if (i < n && bytes[i] == '\r' && i + 1 < n && bytes[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
}

} // namespace analyzer
