// The collection as ansible-core reads it: every module's documentation
// through ansible-doc, the modules through ansible-test's module validator,
// the folder as the Debian package installs it, the README's files as they
// stand in the README.
#include "AnsibleRun.h"

#include <QDirIterator>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace ansible_test;

namespace {

const QStringList kModules{"config_backup", "config_facts", "internet_access", "firmware"};

QString CollectionDir() { return Collections() + "/ansible_collections/marbeck/lan"; }

} // namespace

TEST(AnsibleDocs, EveryModuleRendersThroughAnsibleDoc)
{
    AnsibleWorld w;
    for (const QString& m : kModules) {
        const RunResult r = w.Run("ansible-doc", {"marbeck.lan." + m}, w.Environment());
        EXPECT_EQ(r.exit, 0) << m.toStdString() << r.Both().toStdString();
        EXPECT_TRUE(r.out.contains("> MARBECK.LAN." + m.toUpper())) << r.out.toStdString();
        EXPECT_TRUE(r.out.contains("EXAMPLES:")) << m.toStdString();
        EXPECT_TRUE(r.out.contains("RETURN VALUES:")) << m.toStdString();
        EXPECT_TRUE(r.out.contains("= router")) << m.toStdString(); // the shared, required option
        EXPECT_TRUE(r.out.contains("- cli_path")) << m.toStdString();
        EXPECT_FALSE(r.err.contains("WARNING")) << r.err.toStdString();
    }
    // The modules that log in document their login password.
    for (const QString& m : {"internet_access", "firmware"})
        EXPECT_TRUE(w.Run("ansible-doc", {"marbeck.lan." + m}, w.Environment()).out.contains("- login_password"));
    const RunResult list = w.Run("ansible-doc", {"-l", "marbeck.lan"}, w.Environment());
    EXPECT_EQ(list.exit, 0) << list.Both().toStdString();
    for (const QString& m : kModules)
        EXPECT_TRUE(list.out.contains("marbeck.lan." + m)) << list.out.toStdString();
}

// ansible-test's module validator on every module (documentation against
// the options each module declares, return values, examples). `ansible-test sanity` itself
// builds a virtual environment with packages from PyPI, which needs the
// network; its validator runs here on Debian's python3-voluptuous, with the
// collection's own ignore file applied as ansible-test applies it.
TEST(AnsibleDocs, ModulesPassTheModuleValidator)
{
    AnsibleWorld w;
    const QString validator = "/usr/lib/python3/dist-packages/ansible_test/_util/controller/sanity/"
                              "validate-modules/validate.py";
    ASSERT_TRUE(QFile::exists(validator));
    QProcessEnvironment env = w.Environment();
    env.insert("PYTHONDONTWRITEBYTECODE", "1");
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(CollectionDir());
    // "--arg": the validator's option that also loads each module and holds
    // the options it declares against its documentation (argparse takes the
    // option's unambiguous start).
    p.start("/usr/bin/python3", {validator, "--format", "json", "--arg", "--collection",
                                 "ansible_collections/marbeck/lan", "--collection-version", "1.0.0",
                                 "plugins/modules"});
    ASSERT_TRUE(p.waitForFinished(120000));
    const QByteArray out = p.readAllStandardOutput();
    const QJsonObject report = QJsonDocument::fromJson(out).object();
    ASSERT_FALSE(report.isEmpty()) << out.toStdString() << p.readAllStandardError().toStdString();

    QSet<QString> ignored;
    for (const QByteArray& line : ReadAll(CollectionDir() + "/tests/sanity/ignore-2.14.txt").split('\n')) {
        const QList<QByteArray> parts = line.split('#').first().simplified().split(' ');
        if (parts.size() == 2)
            ignored.insert(QString(parts[0] + " " + parts[1]));
    }
    QStringList errors;
    for (const QString& m : kModules)
        EXPECT_TRUE(report.contains("plugins/modules/" + m + ".py")) << m.toStdString();
    for (auto it = report.begin(); it != report.end(); ++it)
        for (const QJsonValue& e : it.value().toObject()["errors"].toArray()) {
            const QString code = e.toObject()["code"].toString();
            if (!ignored.contains(it.key() + " validate-modules:" + code))
                errors << it.key() + ": " + code + ": " + e.toObject()["msg"].toString();
        }
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// The Debian package copies the folder as it is: nothing in it may point
// outside it, nothing generated may be in the repository's copy.
TEST(AnsibleDocs, TheCollectionFolderStandsAlone)
{
    const QString root = QFileInfo(CollectionDir()).canonicalFilePath();
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    QStringList files;
    while (it.hasNext()) {
        const QFileInfo f(it.next());
        files << f.filePath().mid(root.size() + 1);
        if (f.isSymLink())
            EXPECT_TRUE(f.canonicalFilePath().startsWith(root + "/")) << f.filePath().toStdString();
    }
    for (const QString& needed : {"galaxy.yml", "README.md", "meta/runtime.yml", "plugins/module_utils/marbeck_cli.py"})
        EXPECT_TRUE(files.contains(needed)) << needed.toStdString();
    // Debian 12's ansible-core (2.14) is enough.
    EXPECT_TRUE(ReadAll(root + "/meta/runtime.yml").contains("requires_ansible: '>=2.14.0'"));
    AnsibleWorld w;
    const RunResult version = w.Run("ansible", {"--version"}, w.Environment());
    EXPECT_TRUE(version.out.contains("[core 2.14.")) << version.out.toStdString();
    // The folder in git holds no byte code.
    const RunResult tracked =
        w.Run("git", {"-C", root, "ls-files", "."}, QProcessEnvironment::systemEnvironment());
    EXPECT_FALSE(tracked.out.contains("__pycache__")) << tracked.out.toStdString();
    EXPECT_FALSE(tracked.out.contains(".pyc"));
}

// The README shows the example files as they are, and its inventory is one
// ansible-core reads (its addresses are only parsed, never contacted).
TEST(AnsibleDocs, TheReadmeShowsTheExampleFilesAsTheyAre)
{
    const QByteArray readme = ReadAll(testing_support::SourceDir() + "/README.md");
    for (const QString& name : {"inventory.yml", "backup-nightly.yml", "access.yml"}) {
        const QByteArray file = ReadAll(Examples() + "/" + name);
        ASSERT_FALSE(file.isEmpty()) << name.toStdString();
        // A code block of the README: each line indented by four blanks.
        QByteArray block;
        for (const QByteArray& line : file.chopped(1).split('\n'))
            block += line.isEmpty() ? QByteArray("\n") : "    " + line + "\n";
        EXPECT_TRUE(readme.contains(block)) << name.toStdString();
    }
    AnsibleWorld w;
    const RunResult inv = w.Run("ansible-inventory", {"-i", Examples() + "/inventory.yml", "--list"}, w.Environment());
    ASSERT_EQ(inv.exit, 0) << inv.Both().toStdString();
    const QJsonObject o = QJsonDocument::fromJson(inv.out.toUtf8()).object();
    EXPECT_EQ(o["marbeck_routers"].toObject()["children"].toArray().size(), 2) << inv.out.toStdString();
    EXPECT_EQ(o["_meta"].toObject()["hostvars"].toObject()["bo-ufficio"].toObject()["ansible_connection"].toString(),
              "local");
}
