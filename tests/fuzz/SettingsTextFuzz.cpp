// The settings store's value text: any text encoded as a quoted value decodes to itself.
#include "FuzzCheck.h"
#include "SettingsValue.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelo::platform::detail;
    const std::string text(reinterpret_cast<const char*>(data), size);
    decodeSettingsText(text);
    const std::string encoded = encodeSettingsText(text);
    KELO_FUZZ_CHECK(encoded.find_first_of("\r\n") == std::string::npos);
    const auto decoded = decodeSettingsText(encoded);
    KELO_FUZZ_CHECK(decoded && *decoded == text);
    return 0;
}
