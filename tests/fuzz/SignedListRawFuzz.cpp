// The signed-list reader over raw bytes, as a server or a planted file may send them (a list, a
// NUL, its manifest), with the real signature check: under a key made at start-up, whose private
// half signed nothing, no input is accepted, and every refusal says why in one line.
#include "FuzzCheck.h"
#include "SignedList.h"
#include "SigningKey.h"

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

std::string makePublicKeyPem() {
    namespace fs = std::filesystem;
    const fs::path folder =
        fs::temp_directory_path() / ("kelo-fuzz-signing-key-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    KELO_FUZZ_CHECK(
        kelo::publisher::SigningKey::generate(folder / "private.pem", folder / "public.pem")
            .empty());
    std::string error;
    const auto key = kelo::publisher::SigningKey::load(folder / "private.pem", error);
    fs::remove_all(folder);
    KELO_FUZZ_CHECK(key.has_value());
    return key->publicKeyPem();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string publicKeyPem = makePublicKeyPem();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = std::min(input.find('\0'), input.size());
    const auto check = kelo::update_format::checkSignedList(
        input.substr(0, split), input.substr(std::min(split + 1, input.size())), publicKeyPem);
    KELO_FUZZ_CHECK(!check.info.has_value());
    KELO_FUZZ_CHECK(!check.problem.empty() && check.problem.find('\n') == std::string::npos);
    return 0;
}
