// main() of every test program: an offscreen QApplication, and message boxes
// answered by the recorder instead of waiting for a person.
#include "support/TestSupport.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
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
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
