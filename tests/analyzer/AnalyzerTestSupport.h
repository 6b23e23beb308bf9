// A view that records what the parser shows, and the fixtures on disk.
#pragma once

#include "analyzer/ConfigParser.h"
#include "app/Module1.h"
#include "support/TestSupport.h"

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <QString>
#include <ostream>

// Readable QStrings in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace analyzer_test {

// Implements the parser's view by recording instead of showing. The texts and checks maps keep
// only the last value per control, while writes keeps every call in order, so a test can see a
// control written twice or the order of writes. The std::less<> comparator lets Text and Check
// look up a string_view without building a std::string.
struct RecordingView : analyzer::ConfigView {
    std::map<std::string, std::string, std::less<>> texts;
    std::map<std::string, int, std::less<>> checks;
    std::vector<std::string> writes; // "control=value", in order
    int unknownStates = 0;
    int ends = 0;

    void SetText(std::string_view control, const std::string& text) override
    {
        texts[std::string(control)] = text;
        writes.push_back(std::string(control) + "=" + text);
    }
    void SetCheck(std::string_view control, int value) override
    {
        checks[std::string(control)] = value;
        writes.push_back(std::string(control) + "=" + std::to_string(value));
    }
    void ShowUnknownState() override { ++unknownStates; }
    void EndAnalysis() override { ++ends; }

    // Returns "<untouched>" for a control never given a text, so a test can tell a control the
    // parser never wrote from one it set to "".
    std::string Text(std::string_view c) const
    {
        auto it = texts.find(c);
        return it == texts.end() ? "<untouched>" : it->second;
    }
    // Returns -1 for a control whose check was never set, a value no SetCheck call in these tests
    // makes.
    int Check(std::string_view c) const
    {
        auto it = checks.find(c);
        return it == checks.end() ? -1 : it->second;
    }
};

// What "Cancella" leaves: the record reset and the window's controls reset.
inline void Fresh(RecordingView& v)
{
    // The order matters. The record is reset first, then the view is replaced by an empty one.
    // ResetFormControls then writes the reset state through it, so texts and checks hold the reset
    // values, and clearing writes leaves only what the test does next.
    Module1::ResetParsedConfig();
    v = RecordingView{};
    analyzer::ResetFormControls(v);
    v.writes.clear();
}

// The reading loop over file bytes.
inline void AnalyzeBytes(const std::string& bytes, RecordingView& v)
{
    // The callback returns true for every line and hands each one straight to AnalyzeLine with the
    // same view.
    analyzer::ForEachLine(bytes, [&](std::string_view line) {
        analyzer::AnalyzeLine(line, v);
        return true;
    });
}

inline std::string FixturePath(const std::string& name)
{
    return testing_support::SourceDir().toStdString() + "/tests/analyzer/fixtures/" + name;
}

inline std::string ReadFixture(const std::string& name)
{
    // Binary mode keeps the fixture's bytes as on disk, CR LF included. A file that cannot be
    // opened yields no bytes.
    std::ifstream in(FixturePath(name), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace analyzer_test
