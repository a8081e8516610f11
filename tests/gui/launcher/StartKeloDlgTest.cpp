/*
 * Checks the launcher dialog by itself: the names, sizes and texts of its form, how the button and
 * Escape end the launcher or keep it open in each state, and when release notes fetched from the
 * repos address are shown. StartKeloDlgStates shows the dialog and answers message boxes through a
 * test hook that records each question and returns the fixture's answer member.
 */
#include "KeloMsgBox.h"
#include "LauncherTestContext.h"

#include "kelo/test/RawHttpServer.h"

#include <QLabel>
#include <QNetworkReply>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

const QString cancelQuestion =
    QStringLiteral("取消更新可能影响 Kelo 的正常使用！\n\n您确定取消吗？");

TEST(StartKeloDlgForm, HasTheFormsNamesSizesAndTexts) {
    kelo::test::LauncherTestContext launcher;
    StartKeloDlg& dialog = launcher.createDialog();
    EXPECT_EQ(dialog.objectName(), QStringLiteral("StartKeloDlg"));
    EXPECT_EQ(dialog.size(), QSize(565, 268));
    EXPECT_EQ(dialog.minimumSize(), QSize(565, 260));
    EXPECT_EQ(dialog.maximumSize(), QSize(565, 268));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Kelo 启动程序"));
    // Masking out the window type compares only the hint flags, which must be FramelessWindowHint
    // alone.
    EXPECT_EQ(dialog.windowFlags() & ~Qt::WindowType_Mask, Qt::FramelessWindowHint);
    for (const char* name : {"wgtTitle", "wgtBody", "wgtCentertFrame", "labelPic",
                             "wgtContentFrame", "wgtContent", "txtInfoTitle", "progressBar",
                             "lblInfo", "lbl_current_version", "wgtBottom", "btnCancel"})
        EXPECT_NE(dialog.findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
    EXPECT_EQ(dialog.btnCancel->text(), QStringLiteral("取 消"));
    EXPECT_EQ(dialog.btnCancel->minimumSize(), QSize(69, 21));
    EXPECT_EQ(dialog.lbl_current_version->text(), QStringLiteral("当前版本："));
    EXPECT_TRUE(dialog.txtInfoTitle->toPlainText().isEmpty());
    EXPECT_TRUE(dialog.lblInfo->text().isEmpty());
    EXPECT_EQ(dialog.progressBar->value(), 0);
    EXPECT_EQ(dialog.progressBar->maximum(), 100);
    EXPECT_FALSE(dialog.isVisible());
    // Creating the dialog leaves an mftapply folder in the launcher directory.
    EXPECT_TRUE(std::filesystem::is_directory(launcher.path("mftapply")));
}

class StartKeloDlgStates : public testing::Test {
protected:
    // The hook reads answer at the moment of each question, so a test can change it between
    // presses. The default false means no.
    StartKeloDlgStates() : dialog(launcher.createDialog()) {
        KeloMsgBox::setTestAnswerer([this](const QString& text) {
            questions.append(text);
            return answer;
        });
        dialog.show();
    }
    // Resets the hook so that no later test gets an answerer that refers to this destroyed
    // fixture.
    ~StartKeloDlgStates() override { KeloMsgBox::setTestAnswerer({}); }

    //! Presses the button (or \p key) inside the event loop. \return the loop's exit code:
    //! 0 when the dialog ended the launcher.
    int press(Qt::Key key = Qt::Key_unknown) {
        bool pressed = false;
        // The click or key press runs inside the loop, so any message box or quit it triggers
        // happens on that loop. Any other exit code is settledCode.
        return kelo::test::runEventLoop(
            [&] {
                if (key == Qt::Key_unknown)
                    QTest::mouseClick(dialog.btnCancel, Qt::LeftButton);
                else
                    QTest::keyClick(&dialog, key);
                pressed = true;
            },
            [&] { return pressed; });
    }

    kelo::test::LauncherTestContext launcher;
    StartKeloDlg& dialog;
    QStringList questions;
    bool answer = false;
};

// The first press, answered no, leaves the dialog shown and still downloading. The second,
// answered yes, ends the launcher.
TEST_F(StartKeloDlgStates, CancellingADownloadAsksAndOnlyYesEndsTheLauncher) {
    dialog.downloading = true;
    EXPECT_EQ(press(), kelo::test::settledCode);
    EXPECT_EQ(questions, QStringList{cancelQuestion});
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.downloading);

    answer = true;
    EXPECT_EQ(press(), 0);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(StartKeloDlgStates, AfterAFailureTheButtonClosesWithoutAsking) {
    dialog.downloading = true;
    // After downloadFailed shows the failure text, a press ends the launcher without any question.
    dialog.downloadFailed();
    EXPECT_EQ(dialog.txtInfoTitle->toPlainText(),
              QStringLiteral("无法下载更新文件， 请稍后再试 ！"));
    EXPECT_EQ(press(), 0);
    EXPECT_TRUE(questions.isEmpty());
}

TEST_F(StartKeloDlgStates, EscapeEndsTheLauncherInsteadOfHidingTheWindow) {
    dialog.downloading = true;
    EXPECT_EQ(press(Qt::Key_Escape), 0);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(questions.isEmpty());
}

TEST_F(StartKeloDlgStates, AMissingApplierIsReportedAndTheNextPressCloses) {
    // The first press only shows the missing-applier text and keeps the dialog open. The second
    // press ends the launcher.
    dialog.processFiles();
    EXPECT_EQ(dialog.btnCancel->text(), QStringLiteral("确 定"));
    EXPECT_EQ(press(), kelo::test::settledCode);
    EXPECT_EQ(dialog.txtInfoTitle->toPlainText(),
              QStringLiteral("无法找到更新替换程序，您可能需要重新安装 Kelo ！"));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(press(), 0);
}

// The notes are shown unless their request ends in an error: a redirect is not followed, and
// its own body is the notes.
TEST(StartKeloDlgNotes, AreShownUnlessTheirRequestFails) {
    struct Case {
        int status;
        QString shown;
    };
    const QString staged = QStringLiteral("更新文件下载完成，请确定应用更新 ！");
    // The 302 reply carries a Location header for /elsewhere, yet its own body is shown. 404 and
    // 500 leave the text for a completed download.
    const Case cases[] = {
        {200, QStringLiteral("更新内容：\n修复了若干问题。")},
        {302, QStringLiteral("更新内容：\n修复了若干问题。")},
        {404, staged},
        {500, staged},
    };
    for (const Case& c : cases) {
        kelo::test::LauncherTestContext launcher;
        StartKeloDlg& dialog = launcher.createDialog();
        kelo::test::RawHttpServer server;
        server.addReply(kelo::test::RawHttpReply::answer(
            c.status, "修复了若干问题。",
            {"Location: http://" + server.hostPort() + "/elsewhere"}));
        dialog.setReposUrl(QUrl(QString::fromStdString("http://" + server.hostPort() +
                                                       "/OlineUpDate/0,9,0,0190/repos/")));
        // Waits up to 10 s for the single request and for no reply objects to remain under the
        // dialog, so processFiles sees the finished notes request.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return server.requests().size() == 1 &&
                       dialog.findChildren<QNetworkReply*>().isEmpty();
            },
            10000))
            << c.status;
        dialog.processFiles();
        EXPECT_EQ(dialog.txtInfoTitle->toPlainText(), c.shown) << c.status;
    }
}

} // namespace
