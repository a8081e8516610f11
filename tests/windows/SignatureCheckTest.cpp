/*
 * Checks verifySignature on the Windows CNG path with fixed P-256 public keys in PEM form, a fixed
 * message, and base64 raw r||s signatures. Only the matching key's signature over the exact
 * message bytes passes. Changing any byte of the message or signature, swapping keys, truncating
 * or garbling the base64, giving a key of another curve or a malformed key each makes it fail.
 */
#include "kelo/platform/SignatureCheck.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Made once with the openssl command: two P-256 keys, and the message signed by each,
// the signatures turned into the raw r||s form.
const char* const kKey = "-----BEGIN PUBLIC KEY-----\n"
                         "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE3UtXuHTfI/CJy9wJ7HpWvpsckr9n\n"
                         "JR3SKBwuhP2P8hswK+YK8G/eP/mL99G+rbifsPux1yTTWQ3VyL09MLEqiQ==\n"
                         "-----END PUBLIC KEY-----\n";
// A second key, so that a valid signature under the wrong key can be told from an invalid one.
const char* const kOtherKey = "-----BEGIN PUBLIC KEY-----\n"
                              "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEJCLhzQSgliFTvPhRJc9sRysPIAJs\n"
                              "f20EvaL+5guYuhmJ95ovKeFCVd7i1qHfgHZSjlICwgTXUCmE81rTSEkiDA==\n"
                              "-----END PUBLIC KEY-----\n";
const std::string kMessage = "version 0,9,0,0190\nsequence 7\n";
const std::string kSignature =
    "zeWoOBCwtWM/mTzZoW4lu7j9uDHnxvKByESmtzUUVSiYqcsSbmPA5H4OykgR5KexnKYV0V7lIHW4ooUUcdYNqw==";
const std::string kOtherKeysSignature =
    "IT2g/+nShtctcyojt/PGpzRAAuws90a3PxRMhdGWQUXLsrSpUayQFrd3FnUqbPga3EcFiFAQqlM8ld/lfnlZUA==";

// text is taken by value and changed in the copy; at must be below text.size(), as operator[] does
// not check.
std::string withCharacter(std::string text, std::size_t at, char c) {
    text[at] = c;
    return text;
}

// The update signature on CNG: only the one key's signature over the very bytes passes.
TEST(SignatureCheckTest, CngAcceptsOnlyTheKeysSignatureOverTheSameBytes) {
    EXPECT_TRUE(kelo::platform::verifySignature(kKey, kMessage, kSignature));

    // One appended byte is enough to fail.
    EXPECT_FALSE(kelo::platform::verifySignature(kKey, kMessage + " ", kSignature));
    EXPECT_FALSE(
        kelo::platform::verifySignature(kKey, withCharacter(kMessage, 8, '1'), kSignature));
    EXPECT_FALSE(
        kelo::platform::verifySignature(kKey, kMessage, withCharacter(kSignature, 10, 'A')));
    EXPECT_FALSE(kelo::platform::verifySignature(kKey, kMessage, kOtherKeysSignature));
    EXPECT_TRUE(kelo::platform::verifySignature(kOtherKey, kMessage, kOtherKeysSignature));
    EXPECT_FALSE(kelo::platform::verifySignature(kOtherKey, kMessage, kSignature));

    // Forty base64 characters decode to 30 bytes, short of the 64 that a P-256 r||s needs.
    EXPECT_FALSE(kelo::platform::verifySignature(kKey, kMessage, kSignature.substr(0, 40)));
    EXPECT_FALSE(kelo::platform::verifySignature(kKey, kMessage, "not base64 at all!"));
    // A key of another curve is no update key, whatever it signs.
    EXPECT_FALSE(kelo::platform::verifySignature(
        "-----BEGIN PUBLIC KEY-----\n"
        "MHYwEAYHKoZIzj0CAQYFK4EEACIDYgAEoa1EAECPzdHgERXtxA6+O/ajj7ukI4gr\n"
        "xBiZhy9gxabQ1tALEe4/IMEIB9XGdVf/WWBRI+wlczUbCgFlGnBN6oaYQkD9y7eF\n"
        "A+LvE2wysKgGSOeV8Cvj7JXAD8RdHz0D\n"
        "-----END PUBLIC KEY-----\n",
        kMessage, kSignature));
    // A PEM frame whose body is far too short to hold any key.
    EXPECT_FALSE(kelo::platform::verifySignature("-----BEGIN PUBLIC KEY-----\nAAAA\n"
                                                 "-----END PUBLIC KEY-----\n",
                                                 kMessage, kSignature));
}

} // namespace
