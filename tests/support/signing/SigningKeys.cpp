/*
 * Test signing keys kept as a pair of PEM file paths, either generated fresh into a folder or
 * taken from the build tree through two environment variables. sign() fills in the list's SHA-256
 * when the caller left it empty, turns the info into manifest text and hands it to signRaw(),
 * which loads the private key from disk on every call and appends the signature line. sha256Hex()
 * and signedFile() build the hash and the file entries that such manifests describe.
 */
#include "kelo/test/SigningKeys.h"

#include "SigningKey.h"

#include "kelo/platform/Sha256.h"
#include "kelo/test/Files.h"

#include <cstdlib>
#include <stdexcept>

namespace kelo::test {

SigningKeys::SigningKeys(std::filesystem::path privateFile, std::filesystem::path publicFile)
    : private_(std::move(privateFile)), public_(std::move(publicFile)) {}

SigningKeys::SigningKeys(const std::filesystem::path& folder)
    : SigningKeys(folder / "private.pem", folder / "public.pem") {
    // The folder must exist before generate() writes both files into it; generate() reports
    // success with an empty string, and any other text becomes the exception message.
    std::filesystem::create_directories(folder);
    if (const std::string problem = publisher::SigningKey::generate(private_, public_);
        !problem.empty())
        throw std::runtime_error("SigningKeys: " + problem);
}

SigningKeys SigningKeys::buildTreeKeys() {
    const char* privateFile = std::getenv("KELO_TEST_UPDATE_PRIVATE_KEY");
    const char* publicFile = std::getenv("KELO_TEST_UPDATE_PUBLIC_KEY");
    // Either variable unset, or an empty private path, throws here rather than returning keys that
    // name no file.
    if (privateFile == nullptr || publicFile == nullptr || *privateFile == '\0')
        throw std::runtime_error("SigningKeys: the build tree's test key is not configured");
    return SigningKeys(privateFile, publicFile);
}

std::string SigningKeys::publicKeyPem() const {
    return readFile(public_);
}

SignedUpdate SigningKeys::sign(std::string_view list, update_format::SignedListInfo info) const {
    // A hash the caller already set is kept as given, even when it does not match the list.
    if (info.listSha256Hex.empty())
        info.listSha256Hex = sha256Hex(list);
    return {std::string(list), signRaw(update_format::manifestText(info))};
}

std::string SigningKeys::signRaw(std::string_view manifestText) const {
    std::string error;
    // Loaded afresh on each call, so a key file replaced between calls is used at once.
    const auto key = publisher::SigningKey::load(private_, error);
    if (!key)
        throw std::runtime_error("SigningKeys: " + error);
    const std::string signature = key->sign(manifestText);
    if (signature.empty())
        throw std::runtime_error("SigningKeys: signing failed");
    // The signature line follows the exact text that was signed.
    return std::string(manifestText) + update_format::signatureLine(signature);
}

std::string sha256Hex(std::string_view content) {
    platform::Sha256 hash;
    hash.update(content.data(), content.size());
    return hash.hexDigest();
}

update_format::SignedFile signedFile(std::string path, std::string_view content) {
    // The size is the content's byte count; the last two fields keep their defaults.
    return {std::move(path), static_cast<std::int64_t>(content.size()), sha256Hex(content), {}, {}};
}

} // namespace kelo::test
