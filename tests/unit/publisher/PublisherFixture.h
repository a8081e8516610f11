#pragma once

#include "PublishOptions.h"
#include "SignedList.h"

#include "kelo/test/SigningKeys.h"
#include "kelo/test/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kelo::publisher::test {

//! A folder of releases to publish from, a signing key pair in it, and the options that
//! publish one release of it into out().
class PublisherFixture : public ::testing::Test {
protected:
    explicit PublisherFixture(const char* folderName);

    std::filesystem::path root() const { return folder_.path(); }
    std::filesystem::path out() const { return root() / "out"; }

    //! Copies the client stand-in \p client into the release folder \p release.
    void copyClient(const char* client, const std::string& release) const;

    //! Publishing root()/\p newRelease as \p version over the releases \p bases (folders below
    //! root()) into \p outFolder, signed with the fixture's key unless \p sign is false; the
    //! notes are root()/notes.txt.
    PublishOptions releaseOptions(const std::vector<std::string>& bases,
                                  const std::string& newRelease, const std::string& version,
                                  const std::filesystem::path& outFolder, bool sign = true) const;

    //! \return what the manifest beside \p list signs, checked with the fixture's public key.
    kelo::update_format::SignedListInfo verified(const std::filesystem::path& list) const;

    kelo::test::TempFolder folder_;
    kelo::test::SigningKeys keys_;
};

} // namespace kelo::publisher::test
