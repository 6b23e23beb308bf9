// Text or not: the check that keeps a firmware image out of the analyzer and
// out of an ASCII-mode TFTP write.
#include "platform/TextKind.h"
#include "support/TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// A fixed-seed linear congruential generator keeps bits 16–23 of each step, giving the same 64 KiB
// of byte noise on every run.
TEST(TextKind, TextAndBinaryBytes)
{
    std::string random;
    std::uint32_t x = 12345;
    for (int i = 0; i < 65536; ++i) {
        x = x * 1103515245u + 12345u;
        random += char((x >> 16) & 0xFF);
    }
    // 50 high bytes out of 100 still counts as text, while 51 out of 100 does not. The limit is
    // therefore "more than half".
    const std::string halfHigh = std::string(50, 'a') + std::string(50, '\xE8');
    const std::string moreHigh = std::string(49, 'a') + std::string(51, '\xE8');
    const std::vector<std::tuple<const char*, std::string, bool>> cases = {
        {"empty", "", true},
        {"config lines", "configuration access\r\nconsole end_load\r\n", true},
        {"tabs and form feed", "a\tb\fc\n", true},
        {"Latin-1 Italian", "Citt\xE0 Inattivit\xE0 perch\xE9\r\n", true},
        {"UTF-8 Italian", "Citt\xC3\xA0 Inattivit\xC3\xA0\n", true},
        {"one NUL", std::string("text\0text", 9), false},
        {"half outside ASCII", halfHigh, true},
        {"more than half outside", moreHigh, false},
        {"random bytes", random, false},
    };
    // The case name is streamed into the failure message, so a failing case names itself.
    for (const auto& [what, bytes, text] : cases)
        EXPECT_EQ(platform::LooksLikeText(bytes), text) << what;

    // Fed in pieces, the same answer.
    platform::TextSniffer s;
    // The split at 60 falls inside the high-byte run (which starts at byte 49). Together the
    // pieces give the same 100 bytes and the same verdict as one call.
    s.Add(std::string_view(moreHigh).substr(0, 60));
    s.Add(std::string_view(moreHigh).substr(60));
    EXPECT_FALSE(s.IsText());
    EXPECT_EQ(s.Size(), 100u);
}

TEST(TextKind, Files)
{
    testing_support::ScopedTempCwd cwd;
    // Writes the bytes under the temporary folder and returns the full path as a std::string for
    // the FileLooksLikeText calls.
    const auto write = [&](const char* name, const std::string& bytes) {
        QFile f(cwd.path() + "/" + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.data(), qint64(bytes.size()));
        return (cwd.path() + "/" + name).toStdString();
    };
    // A NUL far behind the first chunk is still found.
    std::string late(200000, 'x');
    late[150000] = '\0';
    EXPECT_EQ(platform::FileLooksLikeText(write("late.bin", late)), std::optional<bool>(false));
    EXPECT_EQ(platform::FileLooksLikeText(write("ok.txt", std::string(200000, 'y'))), std::optional<bool>(true));
    // An unreadable or absent file gives nullopt, not false.
    EXPECT_EQ(platform::FileLooksLikeText((cwd.path() + "/missing").toStdString()), std::nullopt);
}

} // namespace
