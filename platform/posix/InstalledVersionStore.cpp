#include "kelo/platform/InstalledVersionStore.h"

#include "FileContent.h"
#include "IniText.h"
#include "SettingsValue.h"

#include <charconv>
#include <cstdlib>

namespace kelo::platform {

namespace {

// Names as the launcher's settings store spells them; that reader compares exactly.
constexpr const char* group = "version";
constexpr const char* key = "current_version";
constexpr const char* sequenceKey = "update_sequence";
constexpr const char* seenSequenceKey = "seen_sequence";
constexpr const char* rolloutNumberKey = "rollout_number";

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

ini::NameMatch exactly(const std::string& name) {
    return [name](std::string_view candidate) { return candidate == name; };
}

} // namespace

namespace {

// Sets \p name of the version group to \p raw, a value that needs no quoting.
bool writeGroupValue(const char* name, const std::string& raw) {
    const std::string path = installedVersionStorePath();
    const auto text = detail::readWholeFile(path);
    if (!text)
        return false;
    const std::string updated =
        ini::withValue(*text, exactly(group), group, exactly(name), name, raw, true);
    return detail::replaceFileContent(path, updated);
}

std::optional<std::string> readGroupValue(const char* name) {
    const auto text = detail::readWholeFile(installedVersionStorePath());
    if (!text)
        return std::nullopt;
    const auto raw = ini::findValue(*text, exactly(group), exactly(name), true);
    if (!raw)
        return std::nullopt;
    return std::string(*raw);
}

std::optional<std::uint64_t> readGroupNumber(const char* name) {
    const auto raw = readGroupValue(name);
    if (!raw || raw->empty())
        return std::nullopt;
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(raw->data(), raw->data() + raw->size(), number);
    if (error != std::errc() || end != raw->data() + raw->size())
        return std::nullopt;
    return number;
}

} // namespace

std::string installedVersionStorePath() {
    // The folder the launcher's settings store uses for per-user files.
    std::string configHome = environment("XDG_CONFIG_HOME");
    if (configHome.empty()) {
        configHome = environment("HOME");
        if (!configHome.ends_with('/'))
            configHome += '/';
        configHome += ".config";
    }
    configHome += "/Orvent/Kelo.conf";
    return configHome;
}

bool writeInstalledVersion(const std::string& version) {
    // A missing store is no regular file to read, so nothing is created.
    const std::string path = installedVersionStorePath();
    const auto text = detail::readWholeFile(path);
    if (!text)
        return false;
    // Every occurrence is set: the store's reader lets a later one win.
    const std::string updated = ini::withValue(*text, exactly(group), group, exactly(key), key,
                                               detail::encodeSettingsText(version), true);
    return detail::replaceFileContent(path, updated);
}

std::optional<std::string> readInstalledVersion() {
    const auto text = detail::readWholeFile(installedVersionStorePath());
    if (!text)
        return std::nullopt;
    // The last occurrence is the one the store's reader keeps.
    const auto raw = ini::findValue(*text, exactly(group), exactly(key), true);
    if (!raw)
        return std::nullopt;
    auto value = detail::decodeSettingsText(*raw);
    if (!value || value->empty())
        return std::nullopt;
    return value;
}

bool writeUpdateSequence(std::uint64_t sequence) {
    return writeGroupValue(sequenceKey, std::to_string(sequence));
}

std::optional<std::uint64_t> readUpdateSequence() {
    return readGroupNumber(sequenceKey);
}

bool writeSeenSequence(std::uint64_t sequence) {
    return writeGroupValue(seenSequenceKey, std::to_string(sequence));
}

std::optional<std::uint64_t> readSeenSequence() {
    return readGroupNumber(seenSequenceKey);
}

bool writeRolloutNumber(const std::string& hex) {
    return writeGroupValue(rolloutNumberKey, hex);
}

std::optional<std::string> readRolloutNumber() {
    const auto raw = readGroupValue(rolloutNumberKey);
    if (!raw || raw->empty())
        return std::nullopt;
    return raw;
}

} // namespace kelo::platform
