/*
 * Hands one call at a time to a helper thread through a shared State guarded by its mutex and
 * condition variable. run waits until the deadline for the call to finish. serve runs the call
 * unlocked and posts the result back.
 */
#include "DeadlineCaller.h"

namespace kelo::platform::detail {

// The helper holds its own share of the state, so the state stays valid if the helper is detached.
DeadlineCaller::DeadlineCaller()
    : state_(std::make_shared<State>()), helper_([state = state_] { serve(state); }) {}

DeadlineCaller::~DeadlineCaller() {
    bool busy = false;
    {
        const std::lock_guard<std::mutex> guard(state_->lock);
        state_->stop = true;
        busy = state_->busy;
    }
    state_->changed.notify_all();
    if (busy) {
        helper_.detach(); // it holds the state until its call returns
    } else {
        helper_.join();
    }
}

std::optional<bool> DeadlineCaller::run(std::function<bool()> call, Clock::time_point deadline) {
    std::unique_lock<std::mutex> guard(state_->lock);
    // busy stays true after a timed-out call until the helper finishes it, so later runs are
    // refused until then.
    if (state_->busy) {
        return std::nullopt;
    }
    state_->call = std::move(call);
    state_->busy = true;
    state_->changed.notify_all();
    if (!state_->changed.wait_until(guard, deadline, [this] { return !state_->busy; })) {
        return std::nullopt;
    }
    return state_->result;
}

void DeadlineCaller::serve(const std::shared_ptr<State>& state) {
    std::unique_lock<std::mutex> guard(state->lock);
    for (;;) {
        // Wakes for stop or a new call; with stop set and no call pending it returns.
        state->changed.wait(guard, [&] { return state->stop || (state->busy && state->call); });
        if (!state->call) {
            return;
        }
        std::function<bool()> call = std::move(state->call);
        state->call = nullptr;
        // The call runs unlocked, so run can time out and the destructor can read busy meanwhile.
        guard.unlock();
        const bool result = call();
        guard.lock();
        state->result = result;
        state->busy = false;
        state->changed.notify_all();
    }
}

} // namespace kelo::platform::detail
