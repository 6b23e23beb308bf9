// main() of every test program: an offscreen QApplication with the tool's
// Italian translations, message boxes answered by the recorder instead of
// waiting for a person, and a home folder of its own whose settings file and
// state file every test starts without (the tool remembers the router it last
// talked to in the state file).
#include "platform/NetworkGuard.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
class FreshSettingsPerTest : public ::testing::EmptyTestEventListener {
public:
    explicit FreshSettingsPerTest(QStringList paths) : paths_(std::move(paths)) {}
    void OnTestStart(const ::testing::TestInfo&) override
    {
        for (const QString& p : paths_)
            QFile::remove(p);
    }
private:
    QStringList paths_;
};
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    // Never the runner's own settings or state file: a test may confirm a
    // router address. A test that starts this program again as "the next run"
    // hands its own home down (MARBECK_TEST_NEXT_RUN) and keeps that home's files.
    const bool nextRun = qEnvironmentVariableIsSet("MARBECK_TEST_NEXT_RUN");
    QTemporaryDir home;
    if (!nextRun) {
        qputenv("HOME", home.path().toLocal8Bit());
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_STATE_HOME");
    }
    QApplication app(argc, argv);
    platform::InstallItalianTranslations();
    platform::SetMsgBoxHandler([](const platform::MsgBoxRequest& req) {
        auto& r = testing_support::MsgBoxes();
        r.boxes.push_back(req);
        if (r.onBox)
            r.onBox(req);
        if (!r.answers.empty()) {
            const int a = r.answers.front();
            r.answers.pop_front();
            return a;
        }
        return r.defaultAnswer;
    });
    platform::SetOpenWebAddressHandler([](const QString&) {});
    // Tests talk to this machine only: any other destination (a router's
    // design default, an address read from a config.txt) is refused before a
    // packet leaves, and the test that asked for it fails.
    platform::SetDestinationCheck([](const std::string& host) {
        if (testing_support::IsThisMachine(host) || testing_support::OwnNamespaceDestination::Allowed(host))
            return true;
        testing_support::RefusedDestinations().push_back(host);
        if (!testing_support::ExpectRefusedDestinations())
            ADD_FAILURE() << "a test tried to send to " << host << ", which is not this machine";
        return false;
    });
    ::testing::InitGoogleTest(&argc, argv);
    if (!nextRun)
        ::testing::UnitTest::GetInstance()->listeners().Append(
            new FreshSettingsPerTest({home.path() + "/.config/Marbeck/marbeck-config.conf",
                                      home.path() + "/.local/state/Marbeck/state.conf"}));
    return RUN_ALL_TESTS();
}
