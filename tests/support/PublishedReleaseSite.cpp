/*
 * Builds nginx options that serve a published release tree on a given port. They pull in the
 * tree's own location file and, when present, its map file.
 */
#include "kelo/test/PublishedReleaseSite.h"

namespace kelo::test {

namespace {

std::string include(const std::filesystem::path& file) {
    return "include \"" + file.string() + "\";";
}

} // namespace

NginxOptions publishedReleaseSite(const std::filesystem::path& tree, int port) {
    NginxOptions options;
    options.root = tree;
    options.port = port;
    options.serverConfig = include(tree / "nginx/kelo-update-locations.conf");
    // A tree published without routed answers has no maps.
    const std::filesystem::path maps = tree / "nginx/kelo-update-maps.conf";
    if (std::filesystem::exists(maps))
        options.httpConfig = include(maps);
    return options;
}

} // namespace kelo::test
