// main() of every test program: an offscreen QApplication with the tool's
// Italian translations, message boxes answered by the recorder instead of
// waiting for a person, and a home folder of its own whose settings file every
// test starts without (the tool remembers the router it last talked to there).
#include "platform/NetworkGuard.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
class FreshSettingsPerTest : public ::testing::EmptyTestEventListener {
public:
    explicit FreshSettingsPerTest(QString path) : path_(std::move(path)) {}
    void OnTestStart(const ::testing::TestInfo&) override { QFile::remove(path_); }
private:
    QString path_;
};
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    // Never the runner's own settings file: a test may confirm a router address.
    // A test that starts this program again as "the next run" hands its own
    // home down (MARBECK_TEST_NEXT_RUN) and keeps that home's file.
    const bool nextRun = qEnvironmentVariableIsSet("MARBECK_TEST_NEXT_RUN");
    QTemporaryDir home;
    if (!nextRun) {
        qputenv("HOME", home.path().toLocal8Bit());
        qunsetenv("XDG_CONFIG_HOME");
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
            new FreshSettingsPerTest(home.path() + "/.config/Marbeck/marbeck-config.conf"));
    return RUN_ALL_TESTS();
}
