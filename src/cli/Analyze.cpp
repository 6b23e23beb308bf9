// analyze FILE / analyze --diff OLD NEW: the analyzer window's fields, read
// by the same parser, printed by their labels.
#include "analyzer/AnalyzerFields.h"
#include "analyzer/ConfigFile.h"
#include "cli/CliCommon.h"
#include "cli/Commands.h"

#include <QJsonArray>

namespace cli {

namespace {

using analyzer::Field;
using analyzer::FieldValues;

std::optional<FieldValues> AnalyzeFile(const QString& path)
{
    // The checks of the analyzer window, its message on stderr.
    const analyzer::ConfigFile file = analyzer::ReadConfigFile(path);
    if (!file.problem.isEmpty()) {
        PrintError(file.problem);
        return std::nullopt;
    }
    FieldValues values;
    analyzer::AnalyzeBytes(std::string_view(file.bytes.constData(), std::size_t(file.bytes.size())), values);
    return values;
}

QString Label(const Field& f) { return Utf8(std::string(f.label)); }

// "Device:" as it stands, "Firewall" with a colon: the label of a text line.
QString LineLabel(const Field& f)
{
    const QString l = Label(f);
    return l.endsWith(':') ? l : l + ":";
}

// The PAP passwords and CHAP secrets config.txt holds in the clear; with
// --hide-secrets a set one is shown as the log masks it (one not set keeps
// what the analyzer shows for it: empty or "<Not set>").
bool IsSecret(const Field& f)
{
    return f.control == "tbPAPout" || f.control == "tbCHAPout" || f.control == "tbPAPin" || f.control == "tbCHAPin";
}

bool hideSecrets = false;

std::string Visible(const Field& f, const std::string& text)
{
    if (!hideSecrets || !IsSecret(f) || text.empty() || text == "<Not set>" || text == "none")
        return text;
    return "********";
}

// A value for the reader: text boxes hold router bytes, check boxes "sì"/"no"/"-".
QString Shown(const Field& f, const std::string& text) { return f.check ? Utf8(text) : Bytes(text); }

// JSON: text boxes as strings, check boxes true / false / null (grey).
QJsonValue JsonValue(const Field& f, const std::string& text)
{
    if (!f.check)
        return Bytes(text);
    if (text == "-")
        return QJsonValue::Null;
    return text != "no";
}

int PrintFields(const QString& path, const FieldValues& values, bool json)
{
    QJsonObject fields;
    QStringList lines;
    for (const Field& f : analyzer::AnalyzerFields()) {
        const std::string text = Visible(f, analyzer::FieldText(values, f));
        fields.insert(Label(f), JsonValue(f, text));
        lines << QString("%1 %2").arg(LineLabel(f), -24).arg(Shown(f, text));
    }
    QJsonObject o{{"command", "analyze"}, {"file", path}, {"fields", fields},
                  {"complete", values.ended}, {"unknownStates", values.unknownStates},
                  {"exit", 0}, {"result", ExitName(ExitOk)}};
    if (!values.ended)
        lines << "(fine del file senza il marcatore di fine)";
    if (values.unknownStates > 0)
        lines << QString("Unknown State: %1").arg(values.unknownStates);
    PrintResult(json, o, lines.join('\n'));
    return ExitOk;
}

int PrintDiff(const QString& oldPath, const QString& newPath, const FieldValues& a, const FieldValues& b,
              bool json)
{
    const std::vector<analyzer::FieldChange> changes = analyzer::DiffFields(a, b);
    QJsonArray list;
    QStringList lines;
    for (const analyzer::FieldChange& c : changes) {
        const std::string oldText = Visible(*c.field, c.oldText);
        const std::string newText = Visible(*c.field, c.newText);
        list.append(QJsonObject{{"label", Label(*c.field)},
                                {"old", JsonValue(*c.field, oldText)},
                                {"new", JsonValue(*c.field, newText)}});
        lines << QString("%1 %2 -> %3")
                     .arg(LineLabel(*c.field), -24)
                     .arg(Shown(*c.field, oldText), Shown(*c.field, newText));
    }
    const int code = changes.empty() ? ExitOk : ExitDiffer;
    QJsonObject o{{"command", "analyze --diff"}, {"old", oldPath}, {"new", newPath}, {"changes", list},
                  {"exit", code}, {"result", ExitName(code)}};
    PrintResult(json, o, lines.join('\n'));
    return code;
}

} // namespace

int RunAnalyze(const QStringList& args)
{
    CommandLine cl("analyze FILE [--json] [--hide-secrets] | analyze --diff OLD NEW [--json] [--hide-secrets]",
                   "Reads a router config.txt with the analyzer and prints every field by its label;\n"
                   "with --diff, only the fields whose values differ between two files.\n"
                   "Exit status: 0 read (--diff: no difference), 1 the files differ, 3 a file cannot be read\n"
                   "or is empty or not text.\n"
                   "--hide-secrets shows a set PAP password or CHAP secret as ******** (a changed one\n"
                   "still shows as a change).");
    QCommandLineParser& p = cl.Parser();
    p.addOption({"json", "One JSON object instead of text."});
    p.addOption({"diff", "Compare two files: OLD NEW."});
    p.addOption({"hide-secrets", "Show the PAP passwords and CHAP secrets as ******** when set."});
    p.addPositionalArgument("FILE", "config.txt to read (two with --diff).");
    if (const std::optional<int> end = cl.Parse(args))
        return *end;
    const QStringList files = p.positionalArguments();
    const bool json = p.isSet("json");
    hideSecrets = p.isSet("hide-secrets");
    if (p.isSet("diff")) {
        if (files.size() != 2)
            return cl.UsageError("--diff needs two files");
        const std::optional<FieldValues> a = AnalyzeFile(files[0]);
        if (!a)
            return ExitLocal;
        const std::optional<FieldValues> b = AnalyzeFile(files[1]);
        if (!b)
            return ExitLocal;
        return PrintDiff(files[0], files[1], *a, *b, json);
    }
    if (files.size() != 1)
        return cl.UsageError("one file to analyze");
    const std::optional<FieldValues> values = AnalyzeFile(files[0]);
    if (!values)
        return ExitLocal;
    return PrintFields(files[0], *values, json);
}

} // namespace cli
