/*
 * Command-line front end to copyWithProductVersion, which exits with 2 for a wrong argument count,
 * 1 with the reported reason on failure, and 0 on success.
 */
#include "StubVersion.h"

#include <cstdio>
#include <string>

// kelo_stub_version <from> <to> <version>
int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <from> <to> <version>\n", argv[0]);
        return 2;
    }
    const std::string error = kelo::client_stub::copyWithProductVersion(argv[1], argv[2], argv[3]);
    if (!error.empty()) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
        return 1;
    }
    return 0;
}
