#pragma once

#include "kelo/platform/Clock.h"
#include "kelo/platform/ProcessList.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <numeric>
#include <string>
#include <vector>

namespace kelo::applier::test {

//! Shows the launcher, its name in another case, for the first `runningChecks` looks at the
//! process list; after that only other programs, one named like the launcher plus a suffix.
class ScriptedProcessList : public platform::ProcessList {
public:
    explicit ScriptedProcessList(int runningChecks = 0) : runningChecks(runningChecks) {}
    std::vector<std::string> executableNames() const override {
        if (checks_++ < runningChecks)
            return {"bash", "startkelo.EXE"};
        return {"bash", "StartKelo.exe.old", "KeloTalk.exe"};
    }
    int checks() const { return checks_; }

    int runningChecks;

private:
    mutable std::atomic<int> checks_{0};
};

//! A clock whose pauses return at once and are recorded.
class InstantClock : public platform::Clock {
public:
    std::int64_t nowSeconds() const override { return 0; }
    void sleepMs(int milliseconds) const override {
        std::lock_guard lock(mutex_);
        pauses_.push_back(milliseconds);
    }
    std::vector<int> pauses() const {
        std::lock_guard lock(mutex_);
        return pauses_;
    }
    int pausedMs() const {
        const std::vector<int> all = pauses();
        return std::accumulate(all.begin(), all.end(), 0);
    }

private:
    mutable std::mutex mutex_;
    mutable std::vector<int> pauses_;
};

} // namespace kelo::applier::test
