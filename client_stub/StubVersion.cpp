/*
 * Copies an executable while rewriting the product version stored in it as a small JSON note, then
 * checks that the copy reads back the new version. It finds the note by rebuilding its exact text
 * from the version the file carries now, and it requires exactly one match. It overwrites that
 * match in place, padded with zero bytes, so no offset in the file moves.
 */
#include "StubVersion.h"

#include "kelo/platform/FileSystem.h"
#include "kelo/platform/ProductVersion.h"

#include <fstream>
#include <iterator>

namespace kelo::client_stub {

namespace {

// The note's JSON text exactly as the linker stored it.
std::string metadataJson(const std::string& version) {
    return "{\"version\":\"" + version + "\"}";
}

bool plainText(const std::string& version) {
    for (const char c : version) {
        if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20)
            return false;
    }
    return true;
}

} // namespace

std::string copyWithProductVersion(const std::string& from, const std::string& to,
                                   const std::string& version) {
    const std::string current = platform::fileProductVersion(from);
    if (current.empty())
        return from + " carries no product version";
    // JSON would escape these characters, so the literal text that metadataJson builds could not
    // match the stored bytes.
    if (!plainText(version) || !plainText(current))
        return "versions with quotes, backslashes or control characters are not supported";
    if (version.size() > current.size())
        return "\"" + version + "\" is longer than the current \"" + current + "\"";

    std::ifstream in(from, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof())
        return "cannot read " + from;

    const std::string old = metadataJson(current);
    const std::size_t at = bytes.find(old);
    // A second occurrence leaves the place ambiguous, so it is refused just like no occurrence.
    if (at == std::string::npos || bytes.find(old, at + 1) != std::string::npos)
        return "the version note of " + from + " is not where it is expected";
    // A shorter text ends at its terminating zero; the note keeps its size.
    std::string replacement = metadataJson(version);
    // Example: the old {"version":"1.2.10"} is 20 bytes and the new {"version":"1.3"} is 17, so
    // three zero bytes follow it.
    replacement.resize(old.size(), '\0');
    bytes.replace(at, old.size(), replacement);

    {
        std::ofstream out(to, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.good())
            return "cannot write " + to;
    }
    if (!platform::copyPermissions(from, to))
        return "cannot make " + to + " executable";
    if (platform::fileProductVersion(to) != version)
        return "the copy does not carry the new version";
    return {};
}

} // namespace kelo::client_stub
