// The TFTP window's question before writing a file that is not text in ASCII
// mode, against Debian's tftpd-hpa: what a standard server stores for each
// answer, and that text files and "Binario" go without a question.
#include "tftp/frmWinsock.h"

#include "TftpPeers.h"
#include "app/Module1.h"
#include "support/TestSupport.h"
#include "tftp/FileLists.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <gtest/gtest.h>

using testing_support::MsgBoxes;

namespace {

const QString kServer = "127.0.4.6";

QByteArray Contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class AsciiCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TftpdHpa::Available())
            GTEST_SKIP() << "tftpd-hpa (/usr/sbin/in.tftpd) is not installed";
        MsgBoxes().clear();
        ASSERT_TRUE(hpa.Start(kServer, serverDir.path()));
        Module1::TftpActive = true;
        w = &TheForm<frmWinsock>();
        w->jpAddr->setText(kServer);
        // Every byte value, and a CR LF pair in each KiB: 64 KiB.
        for (int i = 0; i < 64 * 1024; ++i)
            binary += char((i * 7 + i / 256) & 0xFF);
        for (int at = 100; at < binary.size(); at += 1024)
            binary.replace(at, 2, "\r\n");
        text = QByteArray("configuration access\r\nconsole end_load\r\n").repeated(100);
    }
    void TearDown() override
    {
        if (FormIfLoaded<frmWinsock>())
            w->cmdExit_Click();
        testing_support::RunEventsFor(50);
        Module1::TftpActive = false;
        MsgBoxes().answers.clear();
    }
    // Writes `bytes` as `name` through the window; returns the status text.
    QString Write(const char* name, const QByteArray& bytes)
    {
        QFile f(localDir.path() + "/" + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        w->Dir1->SetPath(localDir.path());
        w->File1->Refresh();
        EXPECT_TRUE(w->File1->SelectFile(name));
        w->File1_Click();
        w->ws1stat->setText("<untouched>");
        w->cmdPut_Click();
        return w->ws1stat->text();
    }
    QString Stored(const char* name) { return serverDir.path() + "/" + name; }

    TftpdHpa hpa;
    QTemporaryDir serverDir, localDir;
    testing_support::ScopedTempCwd cwd;
    frmWinsock* w = nullptr;
    QByteArray binary, text;
};

TEST_F(AsciiCheck, ABinaryFileInAsciiModeIsAskedAboutFirst)
{
    ASSERT_TRUE(w->optascii->isChecked()) << "ASCII stays the mode at start";

    // "No": nothing is sent, nothing stored.
    MsgBoxes().answers.push_back(platform::MsgNo);
    EXPECT_EQ(Write("boot.bin", binary), "<untouched>");
    ASSERT_EQ(MsgBoxes().boxes.size(), 1u);
    const platform::MsgBoxRequest& box = MsgBoxes().boxes[0];
    EXPECT_EQ(box.buttons, platform::MsgYesNo);
    EXPECT_EQ(box.icon, platform::MsgQuestion);
    EXPECT_TRUE(box.text.contains("boot.bin")) << box.text.toStdString();
    EXPECT_TRUE(box.text.contains("\"Binario\"")) << box.text.toStdString();
    EXPECT_FALSE(QFile::exists(Stored("boot.bin")));
    EXPECT_TRUE(w->optascii->isChecked());

    // "Si": written in ASCII as chosen - and the server stores another file,
    // which is what the question warns of.
    MsgBoxes().answers.push_back(platform::MsgYes);
    EXPECT_EQ(Write("boot.bin", binary), " Trasmissione terminata.");
    EXPECT_EQ(MsgBoxes().boxes.size(), 2u);
    EXPECT_NE(Contents(Stored("boot.bin")), binary);
    EXPECT_EQ(Contents(Stored("boot.bin")).size(), binary.size() - 64) << "each CR LF stored as LF";
}

TEST_F(AsciiCheck, TextFilesAndBinaryModeGoWithoutAQuestion)
{
    EXPECT_EQ(Write("config.txt", text), " Trasmissione terminata.");
    EXPECT_EQ(Contents(Stored("config.txt")).size(), text.size() - 200) << "netascii: CR LF stored as LF";

    w->optbinary->setChecked(true);
    EXPECT_EQ(Write("boot.bin", binary), " Trasmissione terminata.");
    EXPECT_EQ(Contents(Stored("boot.bin")), binary);
    EXPECT_TRUE(MsgBoxes().boxes.empty());
}

} // namespace
