// The English translation as the launcher loads it, over the launcher's fixed-size forms:
// every text must come out English and fit where it is shown.
#include "KeloMsgBox.h"
#include "LauncherTestContext.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTranslator>

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

namespace {

class EnglishTranslation : public testing::Test {
protected:
    void SetUp() override {
        const QString folder = QString::fromLocal8Bit(std::getenv("KELO_BIN_DIR")) + "/translation";
        // The same call start-up makes for the language "en".
        ASSERT_TRUE(translator.load(QStringLiteral("Kelo_en"), folder)) << folder.toStdString();
        QCoreApplication::installTranslator(&translator);
    }
    void TearDown() override { QCoreApplication::removeTranslator(&translator); }

    QTranslator translator;
};

struct BoxText {
    const char* context;
    const char* source;
    const char* english;
};

TEST_F(EnglishTranslation, EveryQuestionIsEnglishAndFitsTheMessageBox) {
    const BoxText texts[] = {
        {"main", "Kelo 已经在运行了！", "Kelo is already running!"},
        {"KeloVersionCheck", "无法连接服务器，仍然启动 Kelo 吗？",
         "Cannot reach the update server.\nStart Kelo anyway?"},
        {"KeloVersionCheck", "发现 Kelo 新的版本， 您确定要更新吗？",
         "A new version of Kelo is out.\nDo you want to update now?"},
        {"StartKeloDlg", "取消更新可能影响 Kelo 的正常使用！\n\n您确定取消吗？",
         "Cancelling the update may keep\nKelo from working properly!\n\nCancel the update?"},
    };
    for (const BoxText& t : texts) {
        SCOPED_TRACE(t.english);
        const QString text = QCoreApplication::translate(t.context, t.source);
        EXPECT_EQ(text, QString::fromUtf8(t.english));
        KeloMsgBox box(text);
        box.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(box.size(), QSize(317, 154));
        EXPECT_EQ(box.windowTitle(), QStringLiteral("Notice"));
        const auto* label = box.findChild<QLabel*>(QStringLiteral("labelText"));
        // The label never wraps: its text must fit the room the form gives it.
        EXPECT_LE(label->sizeHint().width(), label->width());
        EXPECT_LE(label->sizeHint().height(), label->height());
        const auto* buttons = box.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        for (const auto which : {QDialogButtonBox::Ok, QDialogButtonBox::Cancel}) {
            const QPushButton* button = buttons->button(which);
            EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), button->width());
        }
    }
}

TEST_F(EnglishTranslation, TheUpdateDialogSpeaksEnglishAndItsLinesFit) {
    kelo::test::LauncherTestContext launcher;
    StartKeloDlg& dialog = launcher.createDialog();
    dialog.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.size(), QSize(565, 268));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Kelo Launcher"));
    EXPECT_EQ(dialog.btnCancel->text(), QStringLiteral("Cancel"));

    // The longest line the version label carries, with the longest versions there are.
    const QString versions =
        QCoreApplication::translate("KeloVersionCheck", "当前版本：") + "9,9,9,0000" +
        QCoreApplication::translate("KeloVersionCheck", "   最新版本：") + "9,9,9,9999";
    EXPECT_EQ(versions, QStringLiteral("Current version: 9,9,9,0000   Latest version: 9,9,9,9999"));
    dialog.lbl_current_version->setText(versions);
    EXPECT_LE(dialog.lbl_current_version->sizeHint().width(), dialog.lbl_current_version->width());

    dialog.lblInfo->setText(
        QCoreApplication::translate("HttpDownloader", "正在下载 %1").arg("sounds/welcome.wav"));
    EXPECT_EQ(dialog.lblInfo->text(), QStringLiteral("Downloading sounds/welcome.wav"));
    EXPECT_LE(dialog.lblInfo->sizeHint().width(), dialog.lblInfo->width());

    // While the progress bar and the status line are shown, the text area has room for
    // one line: the texts of the download must not need its scroll bar.
    const std::pair<const char*, const char*> downloadTexts[] = {
        {"StartKeloDlg", "发现 Kelo 新的版本，正在下载更新……"},
        {"StartKeloDlg", "无法下载更新文件， 请稍后再试 ！"},
        {"StartKeloDlg", "读取本地更新文件出错，请重启更新后再试 ！"},
        {"StartKeloDlg", "更新本地文件出错，请重启更新后再试 ！"},
        {"HttpDownloader", "无法创建更新信息文件，请稍后再试……"},
        {"HttpDownloader", "验证更新信息错误，请重启更新……"},
    };
    dialog.progressBar->show();
    for (const auto& [context, source] : downloadTexts) {
        const QString text = QCoreApplication::translate(context, source);
        SCOPED_TRACE(text.toStdString());
        EXPECT_NE(text, QString::fromUtf8(source));
        dialog.txtInfoTitle->setText(text);
        QCoreApplication::processEvents();
        EXPECT_EQ(dialog.txtInfoTitle->verticalScrollBar()->maximum(), 0);
    }

    dialog.startUpdate();
    EXPECT_EQ(dialog.txtInfoTitle->toPlainText(),
              QStringLiteral("Downloading the new version of Kelo..."));
}

} // namespace
