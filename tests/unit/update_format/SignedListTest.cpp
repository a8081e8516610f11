#include "SignedList.h"

#include "SigningKey.h"

#include "kelo/test/SigningKeys.h"
#include "kelo/test/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kelo::update_format;
using kelo::test::signedFile;
using kelo::test::SigningKeys;

namespace {

constexpr char kEntries[] = "- old.dll 0\n"
                            "+ KeloTalk.exe 5\n"
                            "+ sub/数据.bin 3\n"
                            "+ mft_info.txt 0\n"
                            "#0,9,0,0190\n";

class SignedListTest : public ::testing::Test {
protected:
    SignedListInfo info() const {
        SignedListInfo info;
        info.version = "0,9,0,0190";
        info.bases = {"0,9,0,0182", "0,9,0,0185"};
        info.sequence = 7;
        info.expiresAt = 2000000000;
        info.files = {signedFile("KeloTalk.exe", "hello"), signedFile("sub/数据.bin", "abc")};
        return info;
    }
    // Signs \p body's trailer lines as they stand (a bad trailer signed by the right key).
    std::string signRaw(const std::string& body) const {
        std::string error;
        const auto key = kelo::publisher::SigningKey::load(keys_.privateKeyFile(), error);
        return body + signatureLine(key->sign(body));
    }

    kelo::test::TempFolder folder_;
    SigningKeys keys_{folder_.path() / "keys"};
};

} // namespace

TEST_F(SignedListTest, ReadsWhatThePublisherSigns) {
    const std::string list = keys_.sign(kEntries, info());
    const SignedListCheck check = checkSignedList(list, keys_.publicKeyPem());
    ASSERT_TRUE(check.info) << check.problem;
    EXPECT_EQ(check.info->version, "0,9,0,0190");
    EXPECT_EQ(check.info->bases, info().bases);
    EXPECT_EQ(check.info->sequence, 7u);
    EXPECT_EQ(check.info->expiresAt, 2000000000);
    ASSERT_EQ(check.info->files.size(), 2u);
    const SignedFile* file = findSignedFile(*check.info, "sub/数据.bin");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->size, 3);
    EXPECT_EQ(file->sha256Hex, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(findSignedFile(*check.info, "old.dll"), nullptr);
    // The last line is still a trailer line ending in LF, so old readers stop at the "#".
    EXPECT_TRUE(list.starts_with(kEntries));
    EXPECT_TRUE(checkSignedList(list.substr(0, list.size() - 1), keys_.publicKeyPem()).info);
}

TEST_F(SignedListTest, RefusesEveryListThatIsNotAuthenticAndWellFormed) {
    const std::string good = keys_.sign(kEntries, info());
    const SigningKeys other(folder_.path() / "other");
    auto withInfo = [&](const std::function<void(SignedListInfo&)>& change) {
        SignedListInfo changed = info();
        change(changed);
        return keys_.sign(kEntries, changed);
    };
    const std::string trailer = signedListTrailer(info());
    SignedListInfo dotPathInfo = info();
    dotPathInfo.files[1] = signedFile("./mftapply.exe", "abc");
    struct Case {
        const char* name;
        std::string list;
    };
    const Case cases[] = {
        {"unsigned list", kEntries},
        {"unsigned list with a trailer", std::string(kEntries) + trailer},
        {"entry byte changed", std::string(good).replace(good.find("KeloTalk"), 1, "k")},
        {"size changed", std::string(good).replace(good.find(" 5\n"), 2, " 6")},
        {"version line changed", std::string(good).replace(good.find("#0,9,0,0190") + 10, 1, "1")},
        {"trailer byte changed",
         std::string(good).replace(good.find("sequence 7"), 10, "sequence 9")},
        {"signature byte changed",
         std::string(good).replace(good.find("signature ") + 20, 1,
                                   good[good.find("signature ") + 20] == 'A' ? "B" : "A")},
        {"a line after the signature", good + "x\n"},
        {"other key", other.sign(kEntries, info())},
        {"too large", signRaw(std::string(kEntries) + trailer + std::string(61440, 'x'))},
        {"version differs from the line", withInfo([](auto& i) { i.version = "0,9,0,0191"; })},
        {"no base", withInfo([](auto& i) { i.bases.clear(); })},
        {"record missing", withInfo([](auto& i) { i.files.pop_back(); })},
        {"record for the closing entry",
         withInfo([](auto& i) { i.files.push_back(signedFile("mft_info.txt", "")); })},
        {"record of another size", withInfo([](auto& i) { i.files[0].size = 6; })},
        {"records out of order", withInfo([](auto& i) { std::swap(i.files[0], i.files[1]); })},
        {"bad hash", withInfo([](auto& i) { i.files[0].sha256Hex[0] = 'G'; })},
        {"unsafe record path", withInfo([](auto& i) { i.files[0].path = "../KeloTalk.exe"; })},
        {"no trailer header", signRaw(kEntries + trailer.substr(trailer.find('\n') + 1))},
        {"unknown trailer line", signRaw(std::string(kEntries) + trailer + "mirror x\n")},
        {"negative sequence",
         signRaw(std::string(kEntries) +
                 std::string(trailer).replace(trailer.find("sequence 7"), 10, "sequence -7"))},
        {"two blanks in an entry",
         keys_.sign("+  KeloTalk.exe 5\n+ sub/数据.bin 3\n+ mft_info.txt 0\n#0,9,0,0190\n",
                    info())},
        {"unsafe entry path",
         keys_.sign("+ KeloTalk.exe 5\n+ ./mftapply.exe 3\n+ mft_info.txt 0\n#0,9,0,0190\n",
                    dotPathInfo)},
        {"empty", ""},
        {"only a signature", signRaw("")},
    };
    for (const Case& c : cases) {
        const SignedListCheck check = checkSignedList(c.list, keys_.publicKeyPem());
        EXPECT_FALSE(check.info) << c.name;
        EXPECT_FALSE(check.problem.empty()) << c.name;
    }
}

TEST_F(SignedListTest, TrustNeedsTheSignedVersionABaseANewerSequenceAndNoExpiry) {
    const SignedListInfo list = info();
    struct Case {
        const char* name;
        std::string listVersion;
        std::string installed;
        std::uint64_t recorded;
        std::int64_t now;
        bool trusted;
    };
    const Case cases[] = {
        {"all fits", "0,9,0,0190", "0,9,0,0185", 6, 1999999999, true},
        {"first signed update", "0,9,0,0190", "0,9,0,0182", 0, 0, true},
        {"version line differs", "0,9,0,0191", "0,9,0,0185", 6, 0, false},
        {"installed version not a base", "0,9,0,0190", "0,9,0,0183", 6, 0, false},
        {"replayed: same sequence", "0,9,0,0190", "0,9,0,0185", 7, 0, false},
        {"replayed: older sequence", "0,9,0,0190", "0,9,0,0185", 8, 0, false},
        {"expired at the second", "0,9,0,0190", "0,9,0,0185", 6, 2000000000, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(trustProblem(list, c.listVersion, c.installed, c.recorded, c.now).empty(),
                  c.trusted)
            << c.name;

    SignedListInfo anyBase = info();
    anyBase.bases = {kAnyBase};
    EXPECT_EQ(trustProblem(anyBase, "0,9,0,0190", "0,1,0,0001", 0, 0), "");
}
