/*
 * Checks the platform SHA-256 and signature verification against the publisher's signing key.
 * Sha256 is fed piece by piece and also run over an open file descriptor. A key pair made by
 * SigningKeys is loaded with SigningKey::load and signs a message; verifySignature must accept
 * only that exact message, key and signature text. The last test holds the key files' rules: the
 * private key is created owner-only, is not overwritten, and is refused once others may read it.
 */
#include "kelo/platform/Sha256.h"
#include "kelo/platform/SignatureCheck.h"
#include "kelo/test/Files.h"
#include "kelo/test/SigningKeys.h"
#include "kelo/test/TempFolder.h"

#include "SigningKey.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using kelo::platform::verifySignature;
using kelo::publisher::SigningKey;
using kelo::test::SigningKeys;

TEST(Sha256Test, DigestsPieceByPieceAndOverAnOpenFile) {
    // An untouched digest is the digest of empty input.
    kelo::platform::Sha256 empty;
    EXPECT_EQ(empty.hexDigest(),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    kelo::platform::Sha256 pieces;
    // Splitting "abc" over two updates must give the same digest as hashing the three bytes at
    // once.
    pieces.update("a", 1);
    pieces.update("bc", 2);
    EXPECT_EQ(pieces.hexDigest(),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    kelo::test::TempFolder folder;
    const std::string big(200000, 'x');
    kelo::test::writeFile(folder.path() / "f", big);
    // 200,000 bytes read through the descriptor must hash the same as the test helper's digest of
    // the same string.
    const int fd = ::open((folder.path() / "f").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(kelo::platform::sha256OfOpenFile(fd), kelo::test::sha256Hex(big));
    ::close(fd);
}

TEST(SignatureTest, VerifiesOnlyTheSignedMessageUnderItsKey) {
    kelo::test::TempFolder folder;
    const SigningKeys keys(folder.path() / "a");
    const SigningKeys other(folder.path() / "b");
    std::string error;
    const auto key = SigningKey::load(keys.privateKeyFile(), error);
    ASSERT_TRUE(key) << error;
    const std::string signature = key->sign("message");
    ASSERT_EQ(signature.size(), 88u); // 64 raw bytes
    // The loaded key derives the same public PEM that SigningKeys wrote.
    EXPECT_EQ(key->publicKeyPem(), keys.publicKeyPem());

    EXPECT_TRUE(verifySignature(keys.publicKeyPem(), "message", signature));
    // Each refusal below changes one thing: one letter of the message, the key, an empty key, a
    // signature missing its first character or with a trailing newline, and one changed character.
    EXPECT_FALSE(verifySignature(keys.publicKeyPem(), "messagE", signature));
    EXPECT_FALSE(verifySignature(other.publicKeyPem(), "message", signature));
    EXPECT_FALSE(verifySignature("", "message", signature));
    EXPECT_FALSE(verifySignature(keys.publicKeyPem(), "message", signature.substr(1)));
    EXPECT_FALSE(verifySignature(keys.publicKeyPem(), "message", signature + "\n"));
    std::string flipped = signature;
    // 'B' replaces an 'A', and 'A' replaces anything else, so the character always changes.
    flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(verifySignature(keys.publicKeyPem(), "message", flipped));
}

TEST(SigningKeyTest, KeysAreNeverOverwrittenAndAReadablePrivateKeyIsRefused) {
    kelo::test::TempFolder folder;
    const SigningKeys keys(folder.path());
    // The private key is created with owner read and write only, 0600.
    EXPECT_EQ((std::filesystem::status(keys.privateKeyFile()).permissions() &
               std::filesystem::perms::all),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Generating onto an existing private key must return a non-empty message rather than succeed.
    EXPECT_NE(SigningKey::generate(keys.privateKeyFile(), folder.path() / "new.pem"), "");

    ::chmod(keys.privateKeyFile().c_str(), 0640);
    std::string error;
    EXPECT_FALSE(SigningKey::load(keys.privateKeyFile(), error));
    EXPECT_NE(error.find("may be read by other users"), std::string::npos) << error;

    ::chmod(keys.publicKeyFile().c_str(), 0600);
    // The public key file was made 0600 just before, so the permission check passes and the
    // refusal is about the contents.
    EXPECT_FALSE(SigningKey::load(keys.publicKeyFile(), error));
    EXPECT_NE(error.find("not an ECDSA P-256 private key"), std::string::npos) << error;
}
