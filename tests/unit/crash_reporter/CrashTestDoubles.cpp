/*
 * Test doubles for the crash reporter. RecordingPostTarget collects posted status messages under a
 * mutex and lets a test block until a count or a final status arrives. ScriptedUploadSession
 * answers each upload step from a Script and records into a Record that every session from one
 * factory shares. FakeDialogHost drives a DialogHandler with no window: runModal attaches and
 * initialises the handler, runs the test's whileModal, then destroys it. Messages posted from
 * worker threads wait in the host's Queue until pumpUntil delivers them on the test's own thread.
 */
#include "CrashTestDoubles.h"

#include "UploadStatus.h"

#include <chrono>

namespace kelo::crash::test {

std::string describe(const Posted& posted) {
    // Progress messages carry a number. Any other code is shown as its stage text, or as "code N"
    // when StatusText has no text for it.
    if (posted.code == UPLOAD_S_PROGRESS) {
        return std::to_string(posted.value);
    }
    const std::string text = CHttpUploadProc::StatusText(posted.code);
    return text.empty() ? "code " + std::to_string(posted.code) : text;
}

std::vector<std::string> describe(const std::vector<Posted>& posted) {
    std::vector<std::string> texts;
    for (const Posted& one : posted) {
        texts.push_back(describe(one));
    }
    return texts;
}

void RecordingPostTarget::post(std::uint32_t message, std::int32_t first, std::int32_t second) {
    std::lock_guard lock(m_lock);
    m_messages.push_back({message, first, second});
    m_posted.notify_all();
}

std::vector<Posted> RecordingPostTarget::messages() const {
    std::lock_guard lock(m_lock);
    return m_messages;
}

bool RecordingPostTarget::waitForFinal(int timeoutMs) const {
    std::unique_lock lock(m_lock);
    // The predicate scans the whole list on each wake, so a final status posted before the wait
    // started still counts. It returns false only when the timeout passes with no final status.
    return m_posted.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] {
        for (const Posted& posted : m_messages) {
            if (posted.code == UPLOAD_S_COMPLETE || isUploadFailure(posted.code)) {
                return true;
            }
        }
        return false;
    });
}

bool RecordingPostTarget::waitForCount(std::size_t count, int timeoutMs) const {
    std::unique_lock lock(m_lock);
    return m_posted.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [this, count] { return m_messages.size() >= count; });
}

bool ScriptedUploadSession::start(const std::string& headers, std::uint32_t total) {
    // Headers and total are recorded even when the script makes start fail.
    m_record->headers = headers;
    m_record->total = total;
    return m_script.start;
}

bool ScriptedUploadSession::write(const void* data, std::size_t size) {
    m_record->writes.push_back(size);
    // Writes are counted from 1, so failWriteNumber 2 fails the second write. A failed write's
    // size is still recorded, but its data never reaches the body. The default of 0 never matches.
    if (static_cast<int>(m_record->writes.size()) == m_script.failWriteNumber) {
        return false;
    }
    m_record->body.append(static_cast<const char*>(data), size);
    return true;
}

CHttpUploadProc::SessionFactory ScriptedUploadSession::factory(Script script,
                                                               std::shared_ptr<Record> record) {
    // The script is captured by value and the record by shared pointer, so every session the
    // factory makes writes into the same Record. That Record outlives each session, and the
    // session's destructor marks it closed.
    return [script, record]() -> std::unique_ptr<platform::UploadSession> {
        return std::make_unique<ScriptedUploadSession>(script, record);
    };
}

FakeDialogHost::FakeDialogHost(const DialogTemplate& dialogTemplate)
    : m_template(dialogTemplate), m_window{100, 50, 100 + dialogTemplate.width,
                                           50 + dialogTemplate.height} {
    for (const DialogControl& control : dialogTemplate.controls) {
        // Controls with a negative id get no item.
        if (control.id < 0) {
            continue;
        }
        Item& entry = m_items[control.id];
        entry.text = control.text;
        entry.shown = !(control.styles & Hidden);
        // A control at x 10, y 20, sized 30 by 40, gets the rect {110, 70, 140, 110}.
        entry.rect = {100 + control.x, 50 + control.y, 100 + control.x + control.width,
                      50 + control.y + control.height};
    }
}

int FakeDialogHost::runModal(DialogHandler& handler) {
    m_handler = &handler;
    // The handler is attached before OnInitDialog. whileModal runs only if initialisation did not
    // already end the dialog.
    handler.Attach(*this);
    handler.OnInitDialog();
    if (whileModal && !ended()) {
        whileModal(*this);
    }
    handler.OnDestroy();
    m_handler = nullptr;
    // Clearing the timers makes any tick after the dialog closes do nothing.
    m_timers.clear();
    // A dialog ended only by postQuit, or never ended, returns IDCANCEL.
    return m_result.value_or(IDCANCEL);
}

int FakeDialogHost::runChildDialog(const DialogTemplate& child, DialogHandler& handler) {
    m_children.push_back(child.id);
    FakeDialogHost childHost(child);
    // The child answers itself by clicking IDOK as soon as it is up.
    childHost.whileModal = [](FakeDialogHost& host) { host.click(IDOK); };
    return childHost.runModal(handler);
}

void FakeDialogHost::endDialog(int result) {
    // Only the first result is kept, and later endDialog calls are ignored.
    if (!m_result) {
        m_result = result;
    }
}

void FakeDialogHost::postQuit() {
    m_quit = true;
}

void FakeDialogHost::resizeWindow(int width, int height) {
    m_window.right = m_window.left + width;
    m_window.bottom = m_window.top + height;
}

bool FakeDialogHost::appendSystemMenuItem(int commandId, const std::string& text) {
    m_menu.emplace_back(commandId, text);
    return true;
}

int FakeDialogHost::messageBox(const std::string& text, const std::string& caption,
                               BoxButtons buttons, BoxIcon icon, bool owned) {
    m_boxes.push_back({text, caption, buttons, icon, owned});
    if (whileBoxOpen) {
        whileBoxOpen(m_boxes.back());
    }
    // With no scripted answer left, a Yes/No box answers IDNO and any other box answers IDOK.
    int answer = buttons == BoxButtons::YesNo ? IDNO : IDOK;
    if (!boxAnswers.empty()) {
        answer = boxAnswers.front();
        boxAnswers.pop_front();
    }
    return answer;
}

FakeDialogHost::Item& FakeDialogHost::item(int id) {
    // operator[] creates an empty item the first time an id is used, so a test may set items the
    // template lacks.
    return m_items[id];
}

const FakeDialogHost::Item& FakeDialogHost::item(int id) const {
    // The const lookup never inserts. An unknown id reads as this shared default item.
    static const Item none;
    const auto found = m_items.find(id);
    return found == m_items.end() ? none : found->second;
}

void FakeDialogHost::tick(unsigned id, int times) {
    // The loop stops early if the handler kills the timer or ends the dialog during a tick.
    for (int i = 0; i < times && m_timers.count(id) && !ended(); ++i) {
        m_handler->OnTimer(id);
    }
}

void FakeDialogHost::click(int id) {
    const DialogControl* control = m_template.control(id);
    // A check box is toggled before OnCommand, so the handler reads its new state.
    if (control && control->kind == ControlKind::CheckBox) {
        item(id).checked = !item(id).checked;
    }
    m_handler->OnCommand(id, BN_CLICKED);
}

void FakeDialogHost::type(int id, const std::string& text) {
    Item& edit = item(id);
    // For example, with a limit of 5 and text "abc", typing "xyz" would make 6 characters. The
    // handler then gets EN_MAXTEXT and the text is left unchanged.
    if (edit.limit > 0 && edit.text.size() + text.size() > static_cast<std::size_t>(edit.limit)) {
        m_handler->OnCommand(id, EN_MAXTEXT);
        return;
    }
    edit.text += text;
    m_handler->OnCommand(id, EN_CHANGE);
}

bool FakeDialogHost::pumpUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        Posted posted;
        // take waits only for the time left. On timeout the result is done() checked one last
        // time.
        if (left <= 0 || !m_queue->take(posted, static_cast<int>(left))) {
            return done();
        }
        // The message is delivered on the caller's thread, just as a window would deliver it.
        m_handler->OnPostedMessage(posted.message, posted.code, posted.value);
    }
    return true;
}

void FakeDialogHost::Queue::post(std::uint32_t message, std::int32_t first, std::int32_t second) {
    std::lock_guard lock(m_lock);
    m_messages.push_back({message, first, second});
    m_posted.notify_all();
}

bool FakeDialogHost::Queue::take(Posted& posted, int timeoutMs) {
    std::unique_lock lock(m_lock);
    // The wait gives false if nothing is posted before the timeout. Otherwise messages come out
    // oldest first.
    if (!m_posted.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [this] { return !m_messages.empty(); })) {
        return false;
    }
    posted = m_messages.front();
    m_messages.pop_front();
    return true;
}

std::size_t FakeDialogHost::Queue::size() const {
    std::lock_guard lock(m_lock);
    return m_messages.size();
}

} // namespace kelo::crash::test
