// The fields the analyzer window shows, by the label the window shows beside
// them, and a view that keeps their values instead of showing them: what a
// program without the window (marbeck-cli) prints. Where the window tells two
// boxes apart only by their row ("Prefisso esterna" of Link1 and of Link2,
// "inviata" beside each sent value), the label here names the row as well.
#pragma once

#include "analyzer/ConfigParser.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace analyzer {

struct Field {
    std::string_view control; // the window's object name ("tbDevName")
    std::string_view label;   // UTF-8
    bool check;               // a check box (else a text box)
};

// Every text box and check box the parser fills, in the window's order.
const std::vector<Field>& AnalyzerFields();

// One analysis: the values of every field after reading a file.
class FieldValues : public ConfigView {
public:
    void SetText(std::string_view control, const std::string& text) override;
    void SetCheck(std::string_view control, int value) override;
    void ShowUnknownState() override { ++unknownStates; }
    void EndAnalysis() override { ended = true; }

    // Text boxes: the bytes the box would hold. Check boxes: CheckValue.
    std::map<std::string, std::string, std::less<>> texts;
    std::map<std::string, int, std::less<>> checks;
    int unknownStates = 0; // sub-sections the window would have called "Unknown State"
    bool ended = false;    // the end marker was met
};

// Reads a whole file the way the analyzer window does: the parsed record and
// every field reset first, then line by line until the end marker.
void AnalyzeBytes(std::string_view bytes, FieldValues& values);

// A field's value as text: the box's bytes, or "sì" / "no" / "-" (grey).
std::string FieldText(const FieldValues& values, const Field& field);

struct FieldChange {
    const Field* field;
    std::string oldText, newText;
};
// The fields whose values differ, in the window's order.
std::vector<FieldChange> DiffFields(const FieldValues& oldValues, const FieldValues& newValues);

} // namespace analyzer
