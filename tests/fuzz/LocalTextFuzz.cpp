// The locale text conversions: what converts to wide characters converts back to the same
// bytes, a bounded copy is a prefix that never cuts a character, and the comparison is an
// order (antisymmetric, zero only for equal texts up to their first NUL).
#include "FuzzCheck.h"
#include "kelo/platform/MultiByteText.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <clocale>
#include <cstddef>
#include <cstdint>
#include <string>

using namespace kelo::platform;

namespace {

int sign(int value) {
    return (value > 0) - (value < 0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::setlocale(LC_ALL, "C.UTF-8");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::size_t limit = input.ConsumeIntegralInRange<std::size_t>(0, 64);
    const std::string other = input.ConsumeRandomLengthString(64);
    const std::string text = input.ConsumeRemainingBytesAsString();

    localToUtf8(text);
    const auto wide = localToWide(text);
    if (wide) {
        const auto back = wideToLocal(*wide);
        KELO_FUZZ_CHECK(back && *back == text);
        KELO_FUZZ_CHECK(utf16Length(*wide) >= wide->size());
        const std::string bounded = copyMultiByteBounded(text, limit);
        KELO_FUZZ_CHECK(bounded.size() <= limit);
        KELO_FUZZ_CHECK(text.compare(0, bounded.size(), bounded) == 0);
        KELO_FUZZ_CHECK(localToWide(bounded).has_value());
    }
    const int forward = compareMultiByte(text, other);
    KELO_FUZZ_CHECK(sign(forward) == -sign(compareMultiByte(other, text)));
    // The texts compare as C strings: up to their first NUL.
    if (wide && localToWide(other))
        KELO_FUZZ_CHECK((forward == 0) ==
                        (std::string(text.c_str()) == std::string(other.c_str())));
    return 0;
}
