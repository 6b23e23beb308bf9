// marbeck-cli analyze: the analyzer window's fields from the same parser,
// by their labels, and the differences between two files.
#include "CliRun.h"

#include "analyzer/AnalyzerFields.h"
#include "analyzer/ConfigParser.h"
#include "analyzer/Form1.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>
#include <set>

using namespace cli_test;

namespace {

// Builds an absolute path into the source tree's analyzer fixtures, so every run finds the file
// whatever the CLI's working directory; RunCli is given no cwd in these tests.
QString Fixture(const char* name) { return testing_support::SourceDir() + "/tests/analyzer/fixtures/" + name; }

// The label is a view with an explicit size, so it is converted with that length rather than read
// up to a NUL; UTF-8 keeps labels such as "Timer Inattività:" intact, and the result is also the
// key used in the JSON "fields" object.
QString Label(const analyzer::Field& f) { return QString::fromUtf8(f.label.data(), qsizetype(f.label.size())); }

} // namespace

TEST(CliAnalyze, PrintsEveryFieldByItsLabel)
{
    const CliResult r = RunCli({"analyze", Fixture("full.txt")});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    // MultilineOption lets ^ and $ match at each line, and " +" accepts any padding between the
    // label and its value, so the text output may align its columns freely.
    EXPECT_TRUE(r.out.contains(QRegularExpression("^Device: +MARBECK-UFFICIO$", QRegularExpression::MultilineOption)));
    EXPECT_TRUE(r.out.contains(QRegularExpression("^Subnet Mask: +255\\.255\\.255\\.0 \\(24\\)$",
                                                  QRegularExpression::MultilineOption)));
    EXPECT_TRUE(r.out.contains(QRegularExpression("^Bridging: +no$", QRegularExpression::MultilineOption)));
    EXPECT_TRUE(r.out.contains(QString::fromUtf8("Timer Inattività:")));
    // The text form has exactly one line per field, so any header or extra trailing line would
    // change this count.
    EXPECT_EQ(r.out.count('\n'), int(analyzer::AnalyzerFields().size()));
}

TEST(CliAnalyze, JsonHoldsTheWindowsValuesForEveryField)
{
    // The window reads the same file; every box must hold what the CLI reports.
    testing_support::MsgBoxes().clear();
    // The form is reset before reading, so no value left by an earlier use of the same form can
    // pass for one read from the file.
    Form1& f = TheForm<Form1>();
    f.buttReset->click();
    f.BrowsedFile->setText(Fixture("full.txt"));
    f.ReadFile->click();

    const CliResult r = RunCli({"analyze", Fixture("full.txt"), "--json"});
    ASSERT_EQ(r.exit, 0);
    const QJsonObject o = r.Object();
    ASSERT_FALSE(o.isEmpty()) << r.out.toStdString();
    EXPECT_EQ(o["command"].toString(), "analyze");
    EXPECT_TRUE(o["complete"].toBool());
    EXPECT_EQ(o["unknownStates"].toInt(), 0);
    const QJsonObject fields = o["fields"].toObject();
    EXPECT_EQ(fields.size(), qsizetype(analyzer::AnalyzerFields().size()));

    std::set<std::string> covered;
    for (const analyzer::Field& field : analyzer::AnalyzerFields()) {
        const QString name = QString::fromLatin1(field.control.data(), qsizetype(field.control.size()));
        covered.insert(std::string(field.control));
        ASSERT_TRUE(fields.contains(Label(field))) << field.label;
        const QJsonValue v = fields[Label(field)];
        // A check field has three states: a JSON null (the file does not say) must show as grey
        // (PartiallyChecked), true as Checked and false as Unchecked.
        if (field.check) {
            const QCheckBox* box = f.findChild<QCheckBox*>(name);
            ASSERT_NE(box, nullptr) << field.control;
            const Qt::CheckState expected = v.isNull() ? Qt::PartiallyChecked : v.toBool() ? Qt::Checked : Qt::Unchecked;
            EXPECT_EQ(box->checkState(), expected) << field.control;
        } else {
            // Text fields must match the JSON string exactly; a value that is not a string gives
            // an empty QString and only matches an empty box.
            const QLineEdit* edit = f.findChild<QLineEdit*>(name);
            ASSERT_NE(edit, nullptr) << field.control;
            EXPECT_EQ(edit->text(), v.toString()) << field.control;
        }
    }
    // Every box the parser fills is in the list.
    for (const auto* list : {&analyzer::ResetTextControls(), &analyzer::ResetGreyChecks(), &analyzer::ResetEmptyChecks()})
        for (std::string_view c : *list)
            EXPECT_TRUE(covered.count(std::string(c))) << c;
    // Reset again, so later tests start from a cleared form.
    f.buttReset->click();
}

TEST(CliAnalyze, FileWithoutEndMarkerIsReadButNotComplete)
{
    const CliResult r = RunCli({"analyze", Fixture("noend.txt"), "--json"});
    ASSERT_EQ(r.exit, 0);
    // A file without its end marker still exits 0, but reports "complete" as false.
    EXPECT_FALSE(r.Object()["complete"].toBool());
}

TEST(CliAnalyze, DiffListsOnlyTheChangedFields)
{
    const CliResult r = RunCli({"analyze", "--diff", Fixture("full.txt"), Fixture("variant.txt"), "--json"});
    // A diff exits 1 when the files differ and 0 when they do not, as checked by the test below.
    ASSERT_EQ(r.exit, 1) << r.err.toStdString();
    const QJsonObject o = r.Object();
    const QJsonArray changes = o["changes"].toArray();
    ASSERT_FALSE(changes.isEmpty());
    // Changes are indexed by label; a label that is not there gives an empty object, so a missing
    // change fails the assertion instead of crashing.
    QMap<QString, QJsonObject> byLabel;
    for (const QJsonValue& c : changes)
        byLabel[c.toObject()["label"].toString()] = c.toObject();
    EXPECT_EQ(byLabel["Device:"]["old"].toString(), "MARBECK-UFFICIO");
    EXPECT_EQ(byLabel["Device:"]["new"].toString(), "PRIMO");
    EXPECT_EQ(byLabel["Telnet"]["old"].toBool(), true);
    EXPECT_EQ(byLabel["Telnet"]["new"].toBool(), false);
    EXPECT_TRUE(byLabel["Bridging"]["new"].isNull()); // grey: the file does not say
    // Fields equal in both files are not listed.
    EXPECT_FALSE(byLabel.contains("DHCP"));
    EXPECT_FALSE(byLabel.contains("Firewall"));

    // The text form: one line per change, old -> new.
    const CliResult text = RunCli({"analyze", "--diff", Fixture("full.txt"), Fixture("variant.txt")});
    EXPECT_EQ(text.exit, 1);
    // The text diff prints one line per change, so its newline count equals the JSON array's size.
    EXPECT_EQ(text.out.count('\n'), changes.size());
    EXPECT_TRUE(text.out.contains(QRegularExpression("^Device: +MARBECK-UFFICIO -> PRIMO$",
                                                     QRegularExpression::MultilineOption)));
}

TEST(CliAnalyze, DiffOfAFileWithItselfIsEmptyAndSucceeds)
{
    const CliResult r = RunCli({"analyze", "--diff", Fixture("full.txt"), Fixture("full.txt"), "--json"});
    EXPECT_EQ(r.exit, 0);
    EXPECT_TRUE(r.Object()["changes"].toArray().isEmpty());
}

TEST(CliAnalyze, FailuresHaveTheirOwnStatus)
{
    // Failures split into two statuses: 3 for a file that cannot be read or parsed (missing, a
    // folder, empty, binary), and 2 for a wrong command line.
    struct Case {
        QStringList args;
        int exit;
    };
    const QString missing = QDir::tempPath() + "/marbeck-cli-no-such-file.txt";
    QTemporaryDir dir;
    const QString empty = dir.filePath("empty.txt"), binary = dir.filePath("image.bin");
    // Opening for writing is enough to create the file with zero bytes.
    QFile(empty).open(QIODevice::WriteOnly);
    {
        QFile b(binary);
        ASSERT_TRUE(b.open(QIODevice::WriteOnly));
        // The explicit length of 9 keeps the embedded zero bytes; repeated 50 times, this gives
        // 450 bytes that contain no configuration lines.
        b.write(QByteArray("\x7f" "ELF\0\0\0\x01\x02", 9).repeated(50));
    }
    const Case cases[] = {
        {{"analyze", missing}, 3},
        {{"analyze", QDir::tempPath()}, 3}, // a folder
        {{"analyze", empty}, 3},
        {{"analyze", binary}, 3},
        {{"analyze", "--diff", Fixture("full.txt"), missing}, 3},
        {{"analyze"}, 2},
        {{"analyze", "--diff", Fixture("full.txt")}, 2},
        {{"analyze", "--no-such-option", Fixture("full.txt")}, 2},
        {{}, 2},
        {{"no-such-command"}, 2},
    };
    // Every failure must print nothing on stdout and a message on stderr, so a script never reads
    // a partial result.
    for (const Case& c : cases) {
        const CliResult r = RunCli(c.args);
        EXPECT_EQ(r.exit, c.exit) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << c.args.join(' ').toStdString();
        EXPECT_FALSE(r.err.isEmpty()) << c.args.join(' ').toStdString();
    }
    const CliResult r = RunCli({"analyze", missing});
    // The two local failures have different messages: a file that cannot be read versus one that
    // cannot be analysed.
    EXPECT_TRUE(r.err.contains("Impossibile leggere il file")) << r.err.toStdString();
    EXPECT_TRUE(RunCli({"analyze", binary}).err.contains("Impossibile analizzare il file")) << r.err.toStdString();
}

TEST(CliAnalyze, EveryCommandHasHelp)
{
    const QList<QStringList> commands = {
        {"--help"}, {"analyze", "--help"}, {"config", "--help"}, {"config", "get", "--help"},
        {"config", "put", "--help"}, {"ping", "--help"}, {"quick", "--help"}, {"isdn-test", "--help"},
        {"isp-test", "--help"}};
    for (const QStringList& c : commands) {
        const CliResult r = RunCli(c);
        EXPECT_EQ(r.exit, 0) << c.join(' ').toStdString();
        // Help goes to stdout and exits 0, for nested subcommands such as "config get" as well.
        EXPECT_TRUE(r.out.startsWith("Usage: marbeck-cli")) << c.join(' ').toStdString();
    }
}
