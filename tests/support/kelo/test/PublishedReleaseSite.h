#pragma once

#include "kelo/test/NginxServer.h"

#include <filesystem>

namespace kelo::test {

//! \return The options of an nginx that serves the tree `kelo_publish --out` wrote at \p tree
//! on 127.0.0.1:\p port, with the locations and maps the publisher wrote beside the release.
//! Set tlsCertificate and tlsKey on the result for https.
NginxOptions publishedReleaseSite(const std::filesystem::path& tree, int port);

} // namespace kelo::test
