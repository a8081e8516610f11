#include "NetworkLimits.h"

#include <algorithm>

std::chrono::milliseconds NetworkLimits::deadlineFor(qint64 bytes) const {
    // Sizes come from the server's list: a negative one adds nothing, a huge one stays finite.
    const qint64 body = std::clamp<qint64>(bytes, 0, qint64(1) << 40);
    return deadlineBase +
           std::chrono::milliseconds(body * 1000 / std::max<qint64>(1, slowestBytesPerSecond));
}
