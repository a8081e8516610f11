#pragma once

#include <QIcon>

namespace kelo::crash {

//! \return the crash reporter's icon (resource 128): a speech bubble with an exclamation
//! mark in the client's blue, drawn at 16, 32 and 48 pixels.
QIcon faultSenderIcon();

} // namespace kelo::crash
