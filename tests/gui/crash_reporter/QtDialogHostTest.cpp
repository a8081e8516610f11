/*
 * Tests the Qt host that runs the crash dialog's template. Most tests build a QtDialogHost, run it
 * modally with a RecordingHandler, and check afterwards what the handler recorded. The handler's
 * OnInitDialog schedules the test's step on the event loop, waits for the window to become active,
 * runs the step, and then ends the dialog with IDOK. A step that opens something blocking, such as
 * a message box or a popup menu, first schedules a timer that answers it. The last test drives the
 * real CFaultSenderDlg instead of the recording handler.
 */
#include "QtDialogHost.h"
#include "CFaultSenderDlg.h"
#include "FaultSenderResources.h"

#include "kelo/test/TempFolder.h"

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <thread>

namespace kelo::crash {
namespace {

// Notes every event the host hands over, and runs a test step inside the modal loop.
class RecordingHandler : public DialogHandler {
public:
    explicit RecordingHandler(std::function<void(QtDialogHost&)> step) : m_step(std::move(step)) {}

    // The step runs from a zero-delay timer, so it starts inside runModal's loop after init has
    // returned. endDialog still runs after a failed ASSERT in the step, because ASSERT only leaves
    // the lambda.
    bool OnInitDialog() override {
        QTimer::singleShot(0, [this] {
            EXPECT_TRUE(QTest::qWaitForWindowActive(static_cast<QtDialogHost&>(Host()).window()));
            m_step(static_cast<QtDialogHost&>(Host()));
            Host().endDialog(IDOK);
        });
        return true;
    }
    void OnCommand(int id, int code) override { commands.emplace_back(id, code); }
    void OnSysCommand(int id) override { sysCommands.push_back(id); }
    void OnClose() override { ++closes; }
    void OnTimer(unsigned id) override { timers.push_back(id); }
    // postedOnGuiThread is AND-ed with each check, so a single post handled off the GUI thread
    // leaves it false for good.
    void OnPostedMessage(std::uint32_t message, std::int32_t first, std::int32_t second) override {
        posted.push_back({message, first, second});
        postedOnGuiThread = postedOnGuiThread && QThread::currentThread() == qApp->thread();
    }
    void OnDestroy() override { ++destroys; }

    // Matches the exact (id, code) pair, so a command with the same id but another code does not
    // count.
    bool sawCommand(int id, int code) const {
        return std::find(commands.begin(), commands.end(), std::make_pair(id, code)) !=
               commands.end();
    }

    std::vector<std::pair<int, int>> commands;
    std::vector<int> sysCommands;
    std::vector<unsigned> timers;
    std::vector<std::array<std::int64_t, 3>> posted;
    bool postedOnGuiThread = true;
    int closes = 0;
    int destroys = 0;

private:
    std::function<void(QtDialogHost&)> m_step;
};

// Items are found by the object name "item<id>". The result is null if there is no such child or
// it is not a T.
template <typename T> T* itemOf(QtDialogHost& host, int id) {
    return host.window()->findChild<T*>(QStringLiteral("item%1").arg(id));
}

// Answers the next box that opens by clicking the button with \p text.
void answerNextBox(const QString& text) {
    // Polls every 50 ms until a visible message box shows a button whose text matches exactly,
    // mnemonic included. It re-arms itself with a new timer rather than recursing on the stack,
    // and it keeps polling for as long as no such button appears.
    QTimer::singleShot(50, [text] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box && box->isVisible()) {
                for (QAbstractButton* button : box->buttons()) {
                    if (button->text() == text) {
                        button->click();
                        return;
                    }
                }
            }
        }
        answerNextBox(text);
    });
}

TEST(QtDialogHostTest, LaysTheTemplateOutInDialogUnitsWithTheTabOrder) {
    QtDialogHost host(faultSenderDialogTemplate());
    RecordingHandler handler([](QtDialogHost& h) {
        const DialogUnits& units = h.units();
        EXPECT_GT(units.baseWidth(), 3);
        EXPECT_GT(units.baseHeight(), 8);
        // The template's 226 by 270 dialog units must map through the host's own units to the
        // window's pixel size.
        EXPECT_EQ(h.window()->size(), QSize(units.toPixelsX(226), units.toPixelsY(270)));
        EXPECT_EQ(h.window()->windowTitle(), QStringLiteral("发送错误报告"));
        for (const DialogControl& control : faultSenderDialogTemplate().controls) {
            // Controls with a negative id are not looked up here.
            if (control.id < 0) {
                continue;
            }
            QWidget* widget = h.item(control.id);
            ASSERT_TRUE(widget) << control.id;
            EXPECT_EQ(widget->geometry(),
                      units.toPixels(control.x, control.y, control.width, control.height))
                << control.id;
        }
        EXPECT_FALSE(h.item(IDC_COLLAPSED_EDGE)->isVisible());
        EXPECT_FALSE(h.item(IDC_EXPANDED_EDGE)->isVisible());

        // Focus starts on the first tab stop; Tab walks the template order.
        EXPECT_EQ(QApplication::focusWidget(), h.item(IDC_MORE_INFO));
        std::vector<int> order;
        for (int i = 0; i < 6; ++i) {
            // Drops the four-letter "item" prefix of the object name to recover the numeric id.
            order.push_back(QApplication::focusWidget()->objectName().mid(4).toInt());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        EXPECT_EQ(order, (std::vector<int>{IDC_MORE_INFO, IDC_EDIT_DESCRIPTION, IDC_EDIT_ACCOUNT,
                                           IDOK, IDC_DECLINE, IDC_RESTART}));
        // Away from the push buttons, the send button is the default one.
        h.item(IDC_EDIT_ACCOUNT)->setFocus();
        // Focus is moved to the account edit first, because a focused push button would itself be
        // the default.
        EXPECT_TRUE(itemOf<QPushButton>(h, IDOK)->isDefault());
    });
    host.runModal(handler);
    EXPECT_EQ(handler.destroys, 1);
}

TEST(QtDialogHostTest, KeysClicksAndTheCloseBoxBecomeCommands) {
    QtDialogHost host(faultSenderDialogTemplate());
    RecordingHandler handler([](QtDialogHost& h) {
        auto* account = itemOf<QLineEdit>(h, IDC_EDIT_ACCOUNT);
        account->setFocus();
        QTest::keyClick(account, Qt::Key_Return);
        auto* description = itemOf<QPlainTextEdit>(h, IDC_EDIT_DESCRIPTION);
        description->setFocus();
        QTest::keyClicks(description, "a");
        QTest::keyClick(description, Qt::Key_Return);
        QTest::keyClicks(description, "b");
        QTest::keyClick(h.window(), Qt::Key_Escape);
        QTest::mouseClick(itemOf<QPushButton>(h, IDC_MORE_INFO), Qt::LeftButton);
        auto* restart = itemOf<QCheckBox>(h, IDC_RESTART);
        // The click lands 8 pixels from the left edge, at mid-height.
        QTest::mouseClick(restart, Qt::LeftButton, {}, QPoint(8, restart->height() / 2));
        EXPECT_TRUE(restart->isChecked()); // an automatic check box toggles itself
        h.window()->close();
        // The description reads back with a carriage-return/line-feed pair where Return was typed.
        EXPECT_EQ(h.itemLocalText(IDC_EDIT_DESCRIPTION), "a\r\nb");
        // Closing only reports OnClose, counted below as exactly one; the window stays until the
        // handler ends it.
        EXPECT_TRUE(h.window()->isVisible()); // closing is the handler's decision
    });
    host.runModal(handler);

    using Command = std::pair<int, int>;
    EXPECT_TRUE(handler.sawCommand(IDC_EDIT_ACCOUNT, EN_SETFOCUS));
    EXPECT_TRUE(handler.sawCommand(IDOK, BN_CLICKED));
    // Enter in the description is a line break, not a send.
    EXPECT_EQ(std::count(handler.commands.begin(), handler.commands.end(), Command(IDOK, 0)), 1);
    EXPECT_TRUE(handler.sawCommand(IDC_EDIT_DESCRIPTION, EN_CHANGE));
    EXPECT_TRUE(handler.sawCommand(IDCANCEL, BN_CLICKED));
    EXPECT_TRUE(handler.sawCommand(IDC_MORE_INFO, BN_CLICKED));
    EXPECT_TRUE(handler.sawCommand(IDC_RESTART, BN_CLICKED));
    EXPECT_EQ(handler.closes, 1);
}

TEST(QtDialogHostTest, AnEditRefusesWhatPassesItsLimitInLocalBytes) {
    QtDialogHost host(faultSenderDialogTemplate());
    RecordingHandler handler([](QtDialogHost& h) {
        h.setTextLimit(IDC_EDIT_ACCOUNT, 6);
        auto* account = itemOf<QLineEdit>(h, IDC_EDIT_ACCOUNT);
        account->setFocus();
        QTest::keyClicks(account, "abcd");
        // The limit counts local bytes: "abcd" uses 4 of the 6, and the 6 bytes of this insertion
        // would make 10. The whole insertion is refused rather than cut. "ef" then fills the limit
        // exactly and "g" is refused, which makes the two EN_MAXTEXT notices checked below.
        account->insert(QStringLiteral("中文")); // 6 bytes in UTF-8: only what fits goes in
        EXPECT_EQ(account->text(), QStringLiteral("abcd"));
        QTest::keyClicks(account, "ef");
        QTest::keyClicks(account, "g");
        EXPECT_EQ(h.itemLocalText(IDC_EDIT_ACCOUNT), "abcdef");

        h.setTextLimit(IDC_EDIT_DESCRIPTION, 5);
        auto* description = itemOf<QPlainTextEdit>(h, IDC_EDIT_DESCRIPTION);
        description->insertPlainText(QStringLiteral("ab\ncdef")); // a line break counts two
        // "ab" plus the two-byte line break is 4 bytes, so only "c" fits in the limit of 5 and
        // "def" is dropped.
        EXPECT_EQ(h.itemLocalText(IDC_EDIT_DESCRIPTION), "ab\r\nc");
        QTest::qWait(20); // the limit notices arrive after the edit has finished
    });
    host.runModal(handler);
    EXPECT_EQ(std::count(handler.commands.begin(), handler.commands.end(),
                         std::make_pair(IDC_EDIT_ACCOUNT, EN_MAXTEXT)),
              2);
    EXPECT_TRUE(handler.sawCommand(IDC_EDIT_DESCRIPTION, EN_MAXTEXT));
}

TEST(QtDialogHostTest, TheWindowMenuCarriesTheAppendedItem) {
    QtDialogHost host(faultSenderDialogTemplate());
    RecordingHandler handler([](QtDialogHost& h) {
        h.appendSystemMenuItem(IDM_ABOUTBOX, "关于 FaultSender(&A)...");
        // Scheduled before the right click because the popup runs its own loop. Down then Return
        // picks the appended item.
        QTimer::singleShot(50, [] {
            QWidget* menu = QApplication::activePopupWidget();
            ASSERT_TRUE(menu);
            QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        // A right click on the window's background opens it.
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5),
                                h.window()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(h.window(), &click);
    });
    host.runModal(handler);
    EXPECT_EQ(handler.sysCommands, std::vector<int>{IDM_ABOUTBOX});
}

TEST(QtDialogHostTest, TimersAndPostsFromOtherThreadsArriveOnTheDialogsThread) {
    auto host = std::make_unique<QtDialogHost>(faultSenderDialogTemplate());
    std::shared_ptr<PostTarget> target = host->postTarget();
    // target is a shared_ptr held outside the host, so it outlives the host's reset below.
    RecordingHandler handler([&target](QtDialogHost& h) {
        // A 10 ms timer over a 100 ms wait; the check below asks only for at least 2 ticks, to
        // allow for a slow event loop.
        h.startTimer(1, 10);
        QTest::qWait(100);
        h.killTimer(1);
        // Joined before the wait, so all three posts are queued before the loop drains them. The
        // third one carries i == 2.
        std::thread([target] {
            for (int i = 0; i < 3; ++i) {
                target->post(0x0465, 0x00040200, i);
            }
        }).join();
        QTest::qWait(50);
    });
    host->runModal(handler);
    EXPECT_GE(handler.timers.size(), 2u);
    const std::size_t ticks = handler.timers.size();
    ASSERT_EQ(handler.posted.size(), 3u);
    EXPECT_EQ(handler.posted[2], (std::array<std::int64_t, 3>{0x0465, 0x00040200, 2}));
    EXPECT_TRUE(handler.postedOnGuiThread);
    QTest::qWait(50);
    // No tick arrives during the extra 50 ms, so killTimer stopped the timer for good.
    EXPECT_EQ(handler.timers.size(), ticks);

    host.reset();
    // Posting after the host is destroyed must be dropped without reaching the handler or
    // crashing.
    target->post(0x0465, 0, 0); // the window is gone: dropped
    QTest::qWait(10);
}

TEST(QtDialogHostTest, MessageBoxesSpeakChineseAndMapTheAnswers) {
    QtDialogHost host(faultSenderDialogTemplate());
    RecordingHandler handler([](QtDialogHost& h) {
        // Armed before messageBox because messageBox blocks until a button is clicked.
        answerNextBox(QStringLiteral("是(&Y)"));
        EXPECT_EQ(h.messageBox("您确定取消发送吗？", "FaultSender", BoxButtons::YesNo,
                               BoxIcon::Question, true),
                  IDYES);
        answerNextBox(QStringLiteral("否(&N)"));
        EXPECT_EQ(h.messageBox("您确定取消发送吗？", "FaultSender", BoxButtons::YesNo,
                               BoxIcon::Question, true),
                  IDNO);
        answerNextBox(QStringLiteral("确定"));
        EXPECT_EQ(h.messageBox("完成", "FaultSender", BoxButtons::Ok, BoxIcon::Information, false),
                  IDOK);
    });
    host.runModal(handler);
}

// The real dialog logic on the Qt host: the collapsed and expanded bottoms follow the two
// hidden lines, and the About box opens over it.
TEST(QtDialogHostTest, TheCrashDialogCollapsesToItsEdgesAndShowsTheAboutBox) {
    kelo::test::TempFolder folder("kelo-crash-gui");
    FaultSenderContext context;
    // Points the context's own path into a temporary folder.
    context.ownPath = (folder.path() / "FaultSender.exe").string();
    CFaultSenderDlg dialog(context);
    QtDialogHost host(faultSenderDialogTemplate());
    QTimer::singleShot(0, [&host] {
        EXPECT_TRUE(QTest::qWaitForWindowActive(host.window()));
        QTest::qWait(10);
        // The window's outer bottom edge lands on the line's top, frame included.
        EXPECT_EQ(host.windowRect().bottom, host.itemWindowRect(IDC_EXPANDED_EDGE).top);
        QTest::mouseClick(itemOf<QPushButton>(host, IDC_MORE_INFO), Qt::LeftButton);
        EXPECT_EQ(host.windowRect().bottom, host.itemWindowRect(IDC_COLLAPSED_EDGE).top);
        EXPECT_LT(host.window()->height(), host.units().toPixelsY(95));
        // In the collapsed state the account edit is disabled as well as cut off.
        EXPECT_FALSE(host.item(IDC_EDIT_ACCOUNT)->isEnabled());
        QTest::mouseClick(itemOf<QPushButton>(host, IDC_MORE_INFO), Qt::LeftButton);
        EXPECT_EQ(host.windowRect().bottom, host.itemWindowRect(IDC_EXPANDED_EDGE).top);

        // The About box is modal, so the timer that answers it is set before OnSysCommand opens
        // it.
        QTimer::singleShot(50, [] {
            auto* about = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_TRUE(about);
            EXPECT_EQ(about->windowTitle(), QStringLiteral("关于 FaultSender"));
            QTest::keyClick(about, Qt::Key_Return);
        });
        host.handler()->OnSysCommand(IDM_ABOUTBOX);
        // The decline button ends DoModal. The restart flag is then checked on the dialog object.
        QTest::mouseClick(itemOf<QPushButton>(host, IDC_DECLINE), Qt::LeftButton);
    });
    dialog.DoModal(host);
    EXPECT_TRUE(dialog.m_bRestart);
}

} // namespace
} // namespace kelo::crash
