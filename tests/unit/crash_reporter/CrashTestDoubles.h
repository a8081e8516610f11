#pragma once

#include "CHttpUploadProc.h"
#include "DialogHandler.h"
#include "DialogHost.h"
#include "PostTarget.h"

#include "kelo/platform/Clock.h"
#include "kelo/platform/UploadSession.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kelo::crash::test {

//! One posted status message.
struct Posted {
    std::uint32_t message = 0;
    std::int32_t code = 0;
    std::int32_t value = 0;
};

//! \return a status message as a test reads it: the stage text, or the progress value.
std::string describe(const Posted& posted);
std::vector<std::string> describe(const std::vector<Posted>& posted);

//! Records what a worker posts, from any thread.
class RecordingPostTarget : public PostTarget {
public:
    void post(std::uint32_t message, std::int32_t first, std::int32_t second) override;
    std::vector<Posted> messages() const;
    //! Waits until a final status (complete or failure) has been posted.
    bool waitForFinal(int timeoutMs) const;
    //! Waits until \p count messages have been posted.
    bool waitForCount(std::size_t count, int timeoutMs) const;

private:
    mutable std::mutex m_lock;
    mutable std::condition_variable m_posted;
    std::vector<Posted> m_messages;
};

//! A clock a test sets.
class FakeClock : public platform::Clock {
public:
    explicit FakeClock(std::int64_t now) : m_now(now) {}
    std::int64_t nowSeconds() const override { return m_now; }
    void sleepMs(int) const override {}
    void set(std::int64_t now) { m_now = now; }

private:
    std::int64_t m_now;
};

//! A session whose steps succeed unless told otherwise, recording what was written.
class ScriptedUploadSession : public platform::UploadSession {
public:
    struct Script {
        bool open = true;
        bool connect = true;
        bool openRequest = true;
        bool start = true;
        int failWriteNumber = 0; //!< 1-based write that fails; 0: none
        bool end = true;
    };
    struct Record {
        std::string headers;
        std::uint32_t total = 0;
        std::vector<std::size_t> writes;
        std::string body;
        bool closed = false;
    };

    ScriptedUploadSession(Script script, std::shared_ptr<Record> record)
        : m_script(script), m_record(std::move(record)) {}
    ~ScriptedUploadSession() override { m_record->closed = true; }

    bool open(const std::string&) override { return m_script.open; }
    bool connect(const std::string&, std::uint16_t, bool) override { return m_script.connect; }
    bool openRequest(const std::string&, const std::string&) override {
        return m_script.openRequest;
    }
    bool start(const std::string& headers, std::uint32_t total) override;
    bool write(const void* data, std::size_t size) override;
    bool end() override { return m_script.end; }
    void close() override { m_record->closed = true; }

    //! \return a factory that hands out such sessions, all recording into \p record.
    static CHttpUploadProc::SessionFactory factory(Script script, std::shared_ptr<Record> record);

private:
    Script m_script;
    std::shared_ptr<Record> m_record;
};

//! A dialog host without a window: controls are plain records, timers fire when the test
//! says, posted messages wait until the test pumps them, message boxes answer from a script.
class FakeDialogHost : public DialogHost {
public:
    struct Item {
        std::string text;
        bool enabled = true;
        bool shown = true;
        bool checked = false;
        int progress = 0;
        int limit = 0;
        ScreenRect rect;
    };
    struct Box {
        std::string text;
        std::string caption;
        BoxButtons buttons = BoxButtons::Ok;
        BoxIcon icon = BoxIcon::Information;
        bool owned = true;
    };

    //! Lays out \p dialogTemplate at one pixel per dialog unit, window at (100, 50).
    explicit FakeDialogHost(const DialogTemplate& dialogTemplate);

    // What the user does while the dialog runs in runModal(); the handler is attached and
    // initialised before it runs.
    std::function<void(FakeDialogHost&)> whileModal;
    //! Answers to message boxes, oldest first; IDOK or IDNO when it runs out.
    std::deque<int> boxAnswers;
    //! Runs while a box is open, before it is answered.
    std::function<void(const Box&)> whileBoxOpen;

    int runModal(DialogHandler& handler) override;
    int runChildDialog(const DialogTemplate& child, DialogHandler& handler) override;
    void endDialog(int result) override;
    void postQuit() override;

    void setItemText(int id, const std::string& text) override { item(id).text = text; }
    std::string itemLocalText(int id) const override { return item(id).text; }
    void enableItem(int id, bool enabled) override { item(id).enabled = enabled; }
    void showItem(int id, bool shown) override { item(id).shown = shown; }
    void setChecked(int id, bool checked) override { item(id).checked = checked; }
    bool isChecked(int id) const override { return item(id).checked; }
    void setProgress(int id, int position) override { item(id).progress = position; }
    void setTextLimit(int id, int bytes) override { item(id).limit = bytes; }

    ScreenRect windowRect() const override { return m_window; }
    ScreenRect itemWindowRect(int id) const override { return item(id).rect; }
    void resizeWindow(int width, int height) override;
    bool appendSystemMenuItem(int commandId, const std::string& text) override;
    void setIcon(int resourceId) override { m_icon = resourceId; }

    void startTimer(unsigned id, int periodMs) override { m_timers[id] = periodMs; }
    void killTimer(unsigned id) override { m_timers.erase(id); }
    std::shared_ptr<PostTarget> postTarget() override { return m_queue; }

    int messageBox(const std::string& text, const std::string& caption, BoxButtons buttons,
                   BoxIcon icon, bool owned) override;

    // What the test looks at and does.
    Item& item(int id);
    const Item& item(int id) const;
    const std::vector<Box>& boxes() const { return m_boxes; }
    const std::map<unsigned, int>& timers() const { return m_timers; }
    std::optional<int> result() const { return m_result; }
    bool quitPosted() const { return m_quit; }
    const std::vector<std::pair<int, std::string>>& systemMenu() const { return m_menu; }
    int icon() const { return m_icon; }
    std::vector<int> childDialogs() const { return m_children; }

    //! Delivers the running timer \p id \p times times (as the window would, once a second).
    void tick(unsigned id, int times = 1);
    //! A click on a button or check box (an automatic check box toggles first).
    void click(int id);
    //! Typing into an edit: EN_CHANGE, or EN_MAXTEXT when the text would pass the limit.
    void type(int id, const std::string& text);
    //! Delivers posted messages until \p done holds or \p timeoutMs pass. \return done().
    bool pumpUntil(const std::function<bool()>& done, int timeoutMs);
    //! \return how many posted messages wait for delivery.
    std::size_t pendingPosts() const { return m_queue->size(); }
    //! \return whether the dialog has ended.
    bool ended() const { return m_result.has_value() || m_quit; }

private:
    class Queue : public PostTarget {
    public:
        void post(std::uint32_t message, std::int32_t first, std::int32_t second) override;
        bool take(Posted& posted, int timeoutMs);
        std::size_t size() const;

    private:
        mutable std::mutex m_lock;
        std::condition_variable m_posted;
        std::deque<Posted> m_messages;
    };

    DialogHandler* m_handler = nullptr;
    std::map<int, Item> m_items;
    const DialogTemplate& m_template;
    ScreenRect m_window;
    std::vector<Box> m_boxes;
    std::map<unsigned, int> m_timers;
    std::shared_ptr<Queue> m_queue = std::make_shared<Queue>();
    std::optional<int> m_result;
    bool m_quit = false;
    std::vector<std::pair<int, std::string>> m_menu;
    int m_icon = 0;
    std::vector<int> m_children;
};

} // namespace kelo::crash::test
