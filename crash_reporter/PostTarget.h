#pragma once

#include <cstdint>

namespace kelo::crash {

//! A window's message queue as other threads see it. Posting never blocks and never runs
//! the window's handler on the poster's thread; once the window is gone, posts are dropped.
class PostTarget {
public:
    virtual ~PostTarget() = default;

    //! Queues \p message with its two parameters for the window's thread.
    virtual void post(std::uint32_t message, std::int32_t first, std::int32_t second) = 0;
};

} // namespace kelo::crash
