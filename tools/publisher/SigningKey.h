#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kelo::publisher {

//! The publisher's private ECDSA P-256 key, which signs file lists.
class SigningKey {
public:
    //! Writes a new key pair as PEM: \p privateFile readable by its owner only (created, never
    //! overwritten), \p publicFile for the programs' build setting KELO_UPDATE_PUBLIC_KEY.
    //! \return an empty text on success, otherwise why not.
    static std::string generate(const std::filesystem::path& privateFile,
                                const std::filesystem::path& publicFile);

    //! Reads the PEM private key \p file. A file that its group or others may read is refused.
    //! \return the key, or nothing with \p error saying why.
    static std::optional<SigningKey> load(const std::filesystem::path& file, std::string& error);

    //! \return the signature of \p message (ECDSA over SHA-256) as raw r||s in base64, the
    //! form a signed list carries, or an empty text when signing fails.
    std::string sign(std::string_view message) const;

    //! \return the public half as PEM.
    std::string publicKeyPem() const;

private:
    struct Key;
    explicit SigningKey(std::shared_ptr<Key> key) : key_(std::move(key)) {}
    std::shared_ptr<Key> key_;
};

} // namespace kelo::publisher
