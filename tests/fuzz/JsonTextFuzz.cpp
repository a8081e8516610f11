// The JSON reader: arbitrary input is read without fault, and any bytes written as a JSON
// string member, escaped the usual ways, are read back byte for byte.
#include "FuzzCheck.h"
#include "JsonText.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

std::string jsonString(std::string_view text, bool escapeEverything) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || (escapeEverything && byte < 0x80)) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kelo::platform::detail::jsonStringMember;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    jsonStringMember(input, "version");
    if (size == 0)
        return 0;

    const bool escapeEverything = (data[0] & 1) != 0;
    const std::string_view text = input.substr(1);
    const std::string json =
        "{\"name\": [1, {\"x\": null}], \"version\" : " + jsonString(text, escapeEverything) +
        "}\n";
    const auto value = jsonStringMember(json, "version");
    KELO_FUZZ_CHECK(value && *value == text);
    return 0;
}
