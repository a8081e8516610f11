/*
 * Checks the registry-backed installed-version store against the raw registry. The writer must put
 * a REG_SZ UTF-16 value named current_version under the per-user version key, and both the store's
 * reader and reg.exe must see it. Each test starts and ends with the vendor key removed, so a test
 * that needs the application key creates it first. Writing without that key must fail and leave no
 * key behind, and a value of another type must read as no version.
 */
#include "WinTestSupport.h"

#include "kelo/platform/InstalledVersionStore.h"

#include <gtest/gtest.h>

namespace kelo::wintest {
namespace {

using platform::readInstalledVersion;
using platform::writeInstalledVersion;

// Relative to HKEY_CURRENT_USER; used both by rawValue and by the tests that open the key
// directly.
constexpr wchar_t kVersionKey[] = L"SOFTWARE\\Orvent\\Kelo\\version";

class InstalledVersionStoreTest : public ::testing::Test {
protected:
    // Removing the key in both SetUp and TearDown keeps a test that failed halfway from leaving
    // state for the next one.
    void SetUp() override { removeOrventKey(); }
    void TearDown() override { removeOrventKey(); }

    // The stored value's type and raw bytes.
    static std::pair<DWORD, std::wstring> rawValue() {
        DWORD type = 0;
        wchar_t data[256] = {};
        // The size is in bytes, not characters, and RegGetValueW overwrites it with the number of
        // bytes it returned.
        DWORD size = sizeof data;
        // RRF_RT_ANY lets a value of any type through, so a test can see a wrong type instead of
        // getting an error.
        if (::RegGetValueW(HKEY_CURRENT_USER, kVersionKey, L"current_version",
                           RRF_RT_ANY | RRF_NOEXPAND, &type, data, &size) != ERROR_SUCCESS)
            return {0, L"<missing>"};
        // Halving the byte count keeps the terminating null in the string: "0,9,0,0190" comes back
        // as 22 bytes, which is 11 characters.
        return {type, std::wstring(data, size / sizeof(wchar_t))};
    }
};

TEST_F(InstalledVersionStoreTest, WritesAUtf16TextValueThatRegQueryAndTheReaderSee) {
    createKeloKey();

    ASSERT_TRUE(writeInstalledVersion("0,9,0,0190"));

    // The explicit length of 11 makes the expected string include the terminating null that the
    // raw read reports.
    EXPECT_EQ(rawValue(),
              (std::pair<DWORD, std::wstring>{REG_SZ, std::wstring(L"0,9,0,0190\0", 11)}));
    EXPECT_EQ(readInstalledVersion(), "0,9,0,0190");
    // reg.exe runs as its own process, so this checks the value as another program reads it, not
    // only through the store's reader.
    const std::string query = runCapturingOutput(
        L"reg.exe query HKEY_CURRENT_USER\\SOFTWARE\\Orvent\\Kelo\\version /v current_version");
    EXPECT_NE(query.find("current_version"), std::string::npos) << query;
    EXPECT_NE(query.find("REG_SZ"), std::string::npos) << query;
    EXPECT_NE(query.find("0,9,0,0190"), std::string::npos) << query;
}

TEST_F(InstalledVersionStoreTest, ReplacesTheValueAndKeepsItsNeighbours) {
    createKeloKey();
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, kVersionKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                                nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // sizeof counts the terminating null, so "kept" is stored with its terminator.
    const wchar_t other[] = L"kept";
    ::RegSetValueExW(key, L"other", 0, REG_SZ, reinterpret_cast<const BYTE*>(other), sizeof other);
    ::RegCloseKey(key);
    ASSERT_TRUE(writeInstalledVersion("0,9,0,0182"));

    // Text beyond ASCII is stored as UTF-16.
    ASSERT_TRUE(writeInstalledVersion("1.0 测试"));

    // The writer takes UTF-8 and stores UTF-16. The two CJK characters are one unit each, so "1.0
    // " (4) plus 2 plus the null gives 7.
    EXPECT_EQ(rawValue().second, std::wstring(L"1.0 \u6d4b\u8bd5\0", 7));
    EXPECT_EQ(readInstalledVersion(), "1.0 测试");
    wchar_t kept[16] = {};
    DWORD size = sizeof kept;
    EXPECT_EQ(::RegGetValueW(HKEY_CURRENT_USER, kVersionKey, L"other", RRF_RT_REG_SZ, nullptr, kept,
                             &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(kept, L"kept");
}

TEST_F(InstalledVersionStoreTest, WritesNothingAndCreatesNoKeyWhenTheApplicationKeyIsMissing) {
    // No createKeloKey here, so the application key is absent, and the writer must not create it
    // or its parent.
    EXPECT_FALSE(writeInstalledVersion("0,9,0,0190"));

    EXPECT_FALSE(userKeyExists(L"SOFTWARE\\Orvent\\Kelo"));
    EXPECT_FALSE(userKeyExists(L"SOFTWARE\\Orvent"));
    EXPECT_EQ(readInstalledVersion(), std::nullopt);
}

TEST_F(InstalledVersionStoreTest, AValueThatIsNoSingleTextIsNoVersion) {
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, kVersionKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                                nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // Each \000 ends one item, giving a REG_MULTI_SZ of "0", "9", "0" and "0182". The reader must
    // reject it even though it holds text.
    const wchar_t list[] = L"0\0009\0000\0000182\0";
    ::RegSetValueExW(key, L"current_version", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(list),
                     sizeof list);
    ::RegCloseKey(key);

    EXPECT_EQ(readInstalledVersion(), std::nullopt);
}

} // namespace
} // namespace kelo::wintest
