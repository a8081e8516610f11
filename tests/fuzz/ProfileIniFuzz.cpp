// The profile INI reader and writer: setting a value changes one line at most (every other
// byte of the file stays as it was, new lines only added) and the value is read back.
#include "FuzzCheck.h"
#include "IniText.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace kelo::platform;

namespace {

ini::NameMatch exactly(const std::string& name) {
    return [name](std::string_view candidate) { return candidate == name; };
}

// A name the writer's callers accept: one line, trimmed, not empty, not a comment. Nor may it
// open with a byte order mark, which the reader passes over at a line's start (it may open
// the file), so that what follows it counts.
bool usableName(const std::string& name, char forbidden) {
    return !name.empty() && ini::trimmed(name) == name &&
           name.find_first_of(std::string("\r\n") + forbidden) == std::string::npos &&
           name.front() != ';' && name.front() != '#' && name.front() != '[';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string section = input.ConsumeRandomLengthString(16);
    const std::string key = input.ConsumeRandomLengthString(16);
    const std::string value = input.ConsumeRandomLengthString(16);
    const bool every = input.ConsumeBool();
    const std::string text = input.ConsumeRemainingBytesAsString();

    ini::findValue(text, exactly(section), exactly(key), every);
    if (!usableName(section, ']') || !usableName(key, '=') ||
        value.find_first_of("\r\n") != std::string::npos)
        return 0;

    const std::string updated =
        ini::withValue(text, exactly(section), section, exactly(key), key, value, every);
    const auto readBack = ini::findValue(updated, exactly(section), exactly(key), every);
    KELO_FUZZ_CHECK(readBack && *readBack == value);

    // What differs lies inside one line of the original text (its value), if anywhere.
    std::size_t prefix = 0;
    while (prefix < text.size() && prefix < updated.size() && text[prefix] == updated[prefix])
        ++prefix;
    std::size_t suffix = 0;
    while (suffix < text.size() - prefix && suffix < updated.size() - prefix &&
           text[text.size() - 1 - suffix] == updated[updated.size() - 1 - suffix])
        ++suffix;
    if (!every) {
        const std::string_view changed =
            std::string_view(text).substr(prefix, text.size() - prefix - suffix);
        KELO_FUZZ_CHECK(changed.find('\n') == std::string_view::npos);
    }
    return 0;
}
