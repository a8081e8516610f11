/*
 * Helpers for the publisher test fixture. It has a temporary folder of release folders and a key
 * pair in its keys subfolder. It builds the publish options from them and checks a signed list
 * against the manifest beside it. keys_ is built from folder_'s path, so folder_ must be
 * initialised first, which its earlier declaration in the class ensures.
 */
#include "PublisherFixture.h"

#include "kelo/test/Files.h"

namespace kelo::publisher::test {

namespace fs = std::filesystem;

PublisherFixture::PublisherFixture(const char* folderName)
    : folder_{folderName}, keys_{folder_.path() / "keys"} {}

void PublisherFixture::copyClient(const char* client, const std::string& release) const {
    fs::create_directories(root() / release);
    fs::copy_file(client, root() / release / "KeloTalk.exe");
}

PublishOptions PublisherFixture::releaseOptions(const std::vector<std::string>& bases,
                                                const std::string& newRelease,
                                                const std::string& version,
                                                const fs::path& outFolder, bool sign) const {
    PublishOptions o;
    for (const std::string& base : bases)
        o.oldReleases.push_back(root() / base);
    o.newRelease = root() / newRelease;
    o.notesFile = root() / "notes.txt";
    o.version = version;
    o.baseUrl = "http://127.0.0.1:18480";
    o.outFolder = outFolder;
    if (sign)
        o.signingKey = keys_.privateKeyFile();
    return o;
}

// Reads the list and the mft_manifest.txt in the same folder. A failed check is recorded as a
// non-fatal test failure, and a default SignedListInfo is returned so the caller carries on.
kelo::update_format::SignedListInfo PublisherFixture::verified(const fs::path& list) const {
    const auto check = kelo::update_format::checkSignedList(
        kelo::test::readFile(list), kelo::test::readFile(list.parent_path() / "mft_manifest.txt"),
        keys_.publicKeyPem());
    EXPECT_TRUE(check.info) << list << ": " << check.problem;
    return check.info.value_or(kelo::update_format::SignedListInfo{});
}

} // namespace kelo::publisher::test
