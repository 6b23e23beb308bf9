// libFuzzer entry for the config.txt reader: any bytes, split into lines as
// the analyzer splits them, each line classified and parsed. Besides "no
// crash" it checks that every value cut out of a line came from that line.
#include "analyzer/ConfigParser.h"
#include "app/Module1.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Controls whose text is fixed by the parser rather than cut from the line.
bool FixedText(std::string_view control, const std::string& text)
{
    return control == "tbSubnet" || control == "tbConn" || control == "tbRIP" || control == "tbinact" ||
           control == "tbipaddr1" || text == "<Not set>";
}

struct CheckingView : analyzer::ConfigView {
    std::string_view line;
    void SetText(std::string_view control, const std::string& text) override
    {
        if (!FixedText(control, text) && line.find(text) == std::string_view::npos)
            std::abort(); // a value that is not in the line being read
    }
    void SetCheck(std::string_view, int value) override
    {
        if (value < 0 || value > 2)
            std::abort();
    }
    void ShowUnknownState() override
    {
        if (Module1::CfgSection != 999)
            std::abort();
    }
    void EndAnalysis() override
    {
        if (Module1::CfgSection != 1000)
            std::abort();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Module1::ResetParsedConfig();
    CheckingView view;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The first byte picks the starting section, so short inputs reach every state.
    static const Module1::I16 states[] = {0,   10,  20,  30,  40,  50,  60,  70,  80,  90,  100, 110, 120,
                                          130, 140, 150, 160, 170, 180, 190, 200, 210, 220, 230, 999};
    std::string_view rest = bytes;
    if (!rest.empty()) {
        Module1::CfgSection = states[static_cast<unsigned char>(rest[0]) % (sizeof states / sizeof states[0])];
        rest.remove_prefix(1);
    }
    analyzer::ForEachLine(rest, [&](std::string_view line) {
        view.line = line;
        analyzer::AnalyzeLine(line, view);
        return true;
    });
    return 0;
}
