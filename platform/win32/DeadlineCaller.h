#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace kelo::platform::detail {

// Runs blocking calls on a helper thread of its own while the caller waits for them at most
// until a deadline. A call still running at the deadline goes on alone and ends whenever the
// system lets it; it must own everything it touches.
class DeadlineCaller {
public:
    using Clock = std::chrono::steady_clock;

    DeadlineCaller();
    // Ends the helper; one still inside an abandoned call is left to end on its own.
    ~DeadlineCaller();
    DeadlineCaller(const DeadlineCaller&) = delete;
    DeadlineCaller& operator=(const DeadlineCaller&) = delete;

    // \return the call's result, or nothing when \p deadline passed first (or an earlier
    // call is still running past its deadline).
    std::optional<bool> run(std::function<bool()> call, Clock::time_point deadline);

private:
    struct State {
        std::mutex lock;
        std::condition_variable changed;
        std::function<bool()> call;
        bool busy = false;
        bool result = false;
        bool stop = false;
    };
    static void serve(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
    std::thread helper_;
};

} // namespace kelo::platform::detail
