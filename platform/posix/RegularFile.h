#pragma once

#include <string>

namespace kelo::platform::detail {

//! Whether the last part of a path may be a symbolic link.
enum class Links { Follow, Refuse };

//! Opens \p path for reading so that no FIFO or device can hang the caller: the open
//! does not block, and the descriptor is kept only when it names a regular file (it
//! then blocks again as usual). With Links::Refuse a link in the last place is refused.
//! \return the close-on-exec descriptor, or -1.
int openRegularFileForReading(const std::string& path, Links links = Links::Follow);

} // namespace kelo::platform::detail
