/*
 * Publishes a signed release from two installed releases and a new one, then reads back what the
 * publisher wrote: per-base signed lists and manifests, the list for any base, the answers,
 * patches and packed forms, and the release sequence. The fixture's SetUp lays out the three
 * release folders, and options() points each publish at them with a chosen version. Two helpers
 * check served bytes the way a client would. framesSigned walks a form frame by frame against its
 * signed record. decoded runs each zstd frame with the matching slice of the base as its prefix.
 * One test also starts nginx with the generated configuration to check that requests are routed by
 * base.
 */
#include "FilePacking.h"
#include "NginxSiteConfig.h"
#include "PatchFrames.h"
#include "PublishOptions.h"
#include "PublishedSite.h"
#include "PublisherFixture.h"
#include "ReleasePublisher.h"
#include "SignedFrameReader.h"
#include "SignedList.h"

#include "kelo/test/Files.h"
#include "kelo/test/Ports.h"

#include <gtest/gtest.h>

#include <zstd.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace fs = std::filesystem;
using kelo::publisher::PublishOptions;
using kelo::publisher::publishRelease;
using kelo::publisher::test::PublishedSite;
using kelo::test::readFile;
using kelo::test::writeFile;
using namespace kelo::update_format;

namespace {

// Two installed releases (0,9,0,0182 and 0,9,0,0185) and the new one, signed.
class SignedPublishTest : public kelo::publisher::test::PublisherFixture {
protected:
    SignedPublishTest() : PublisherFixture("kelo-signed-publish") {}
    // r182 differs from the new release in three ways: its client, its data.dat ("data 182"
    // against "data 190", both 8 bytes), and a gone.txt the new one drops. r185 already has the
    // new client and data, so only sub/added.dat is new to it. The expected lists below are built
    // from these differences.
    void SetUp() override {
        copyClient(KELO_CLIENT_0182, "r182");
        writeFile(root() / "r182/gone.txt", "gone");
        writeFile(root() / "r182/data.dat", "data 182");
        copyClient(KELO_CLIENT_0185, "r185");
        writeFile(root() / "r185/data.dat", "data 190");
        copyClient(KELO_CLIENT_0185, "new");
        writeFile(root() / "new/data.dat", "data 190");
        writeFile(root() / "new/sub/added.dat", "added");
        writeFile(root() / "notes.txt", "notes\n");
    }
    // Both installed folders serve as bases and the result goes to out(). A later version is
    // passed when a test publishes more than once into the same output.
    PublishOptions options(const std::string& version = "0,9,0,0190") const {
        return releaseOptions({"r182", "r185"}, "new", version, out());
    }
};

// Whether the manifest's \p record signs each frame of \p form as served, for a file of
// \p fileSize bytes, as the launcher reads it.
bool framesSigned(const SignedPacking& record, const std::string& form, std::size_t fileSize) {
    // `at` advances by the bytes actually taken, not by frame.size, so it never passes form.size()
    // and a later substr cannot throw. A record claiming more bytes than the form holds shows up
    // as a hash mismatch or a final at != form.size().
    std::size_t at = 0;
    for (const SignedFrame& frame : record.frames) {
        const std::string bytes = form.substr(at, static_cast<std::size_t>(frame.size));
        // Every frame must hash to its signed digest and begin with the zstd frame magic, so a
        // frame boundary in the wrong place fails here.
        if (kelo::test::sha256Hex(bytes) != frame.sha256Hex || !bytes.starts_with(kZstdFrameMagic))
            return false;
        at += bytes.size();
    }
    // The frames must cover the form exactly, with no trailing bytes. The record itself must also
    // pass the same format check that is run against the file size.
    return at == form.size() &&
           framedFormProblem(record, static_cast<std::int64_t>(fileSize)).empty();
}

// Decodes \p form (frames as the publisher writes them) against \p base, the way a client does.
std::string decoded(const std::string& form, const std::string& base) {
    ZSTD_DCtx* context = ZSTD_createDCtx();
    std::string out;
    ZSTD_inBuffer in{form.data(), form.size(), 0};
    // Each pass decodes one frame and runs until all input is consumed. The frame index picks
    // which slice of the base that frame is decoded against.
    for (std::int64_t frame = 0; in.pos < in.size; ++frame) {
        const PatchReference part = patchReference(static_cast<std::int64_t>(base.size()), frame);
        // zstd uses a referenced prefix for one frame only, so it is set again before each frame.
        // A zero-size reference leaves the frame plain.
        if (part.size > 0)
            ZSTD_DCtx_refPrefix(context, base.data() + part.offset,
                                static_cast<std::size_t>(part.size));
        // left starts at 1 only to enter the loop. ZSTD_decompressStream returns 0 once the
        // current frame is complete, which ends this loop and moves on to the next frame.
        for (std::size_t left = 1; left != 0;) {
            char buffer[4096];
            ZSTD_outBuffer piece{buffer, sizeof buffer, 0};
            left = ZSTD_decompressStream(context, &piece, &in);
            if (ZSTD_isError(left)) {
                ZSTD_freeDCtx(context);
                // Errors come back as text in angle brackets, so a failing EXPECT_EQ prints the
                // error instead of a wrong file.
                return "<" + std::string(ZSTD_getErrorName(left)) + ">";
            }
            out.append(buffer, piece.pos);
            // Here the input is exhausted, nothing was produced and the frame is still unfinished,
            // so another call could make no progress. The form was cut short, and returning a
            // marker avoids looping forever.
            if (left != 0 && in.pos == in.size && piece.pos == 0) {
                ZSTD_freeDCtx(context);
                return "<cut>";
            }
        }
    }
    ZSTD_freeDCtx(context);
    return out;
}

} // namespace

TEST_F(SignedPublishTest, OneSignedListPerBaseAndOneNamingEveryFile) {
    const auto outcome = publishRelease(options());
    ASSERT_TRUE(outcome.published)
        << outcome.problems.front().path << ": " << outcome.problems.front().reason;
    // The first publish into an empty output gets sequence 1.
    EXPECT_EQ(outcome.sequence, 1u);
    const fs::path release = out() / "OlineUpDate/0,9,0,0190";
    const std::string client = readFile(root() / "new/KeloTalk.exe");

    const std::string from182 = readFile(release / "bases/0,9,0,0182/mft_files.txt");
    // Against 0182, gone.txt is removed and three entries are added: the client, data.dat ("data
    // 190", 8 bytes) and sub/added.dat. mft_info.txt and the closing version line follow.
    EXPECT_EQ(from182, "- gone.txt 0\n+ KeloTalk.exe " + std::to_string(client.size()) +
                           "\n+ data.dat 8\n+ sub/added.dat 5\n+ mft_info.txt 0\n#0,9,0,0190\n");
    const SignedListInfo info182 = verified(release / "bases/0,9,0,0182/mft_files.txt");
    EXPECT_EQ(info182.bases, std::vector<std::string>{"0,9,0,0182"});
    EXPECT_EQ(info182.sequence, 1u);
    // The three signed files are the three added entries; the removal and mft_info.txt appear in
    // the text but not among them.
    EXPECT_EQ(info182.files.size(), 3u);
    const std::int64_t now = std::time(nullptr);
    // Lists expire 30 days after publishing (30 × 86400 = 2,592,000 s); 60 s of slack covers the
    // time the publish took.
    EXPECT_NEAR(static_cast<double>(info182.expiresAt), static_cast<double>(now + 30 * 86400), 60);

    // 0185 already holds the new client and data.dat, so only the added file appears.
    EXPECT_EQ(readFile(release / "bases/0,9,0,0185/mft_files.txt"),
              "+ sub/added.dat 5\n+ mft_info.txt 0\n#0,9,0,0190\n");
    EXPECT_EQ(verified(release / "bases/0,9,0,0185/mft_files.txt").bases,
              std::vector<std::string>{"0,9,0,0185"});

    // The top-level list is signed for any base and names every file of the release, with no
    // removals.
    const SignedListInfo any = verified(release / "mft_files.txt");
    EXPECT_EQ(any.bases, std::vector<std::string>{kAnyBase});
    ASSERT_EQ(any.files.size(), 3u); // every file, nothing removed
    EXPECT_EQ(any.files[0].path, "KeloTalk.exe");
    EXPECT_EQ(any.files[0].sha256Hex, kelo::test::sha256Hex(client));
    // The answer joins the version, the list URL for this base and the repos URL with '#'. The
    // list URL carries the base as a query.
    EXPECT_EQ(readFile(out() / "answers/0,9,0,0182.txt"),
              "0,9,0,0190#http://127.0.0.1:18480/OlineUpDate/0,9,0,0190/mft_files.txt"
              "?base=0,9,0,0182#http://127.0.0.1:18480/OlineUpDate/0,9,0,0190/repos/");
    EXPECT_EQ(readFile(release / "repos/KeloTalk.exe"), client);
    // release_sequence.txt holds the last sequence used, as a number and a newline.
    EXPECT_EQ(readFile(out() / "release_sequence.txt"), "1\n");
}

TEST_F(SignedPublishTest, SequenceOnlyGrowsAndTheKeyMustBePrivate) {
    ASSERT_TRUE(publishRelease(options()).published);

    // Asking for sequence 1 again, already used, is refused and leaves no release folder behind.
    PublishOptions replay = options("0,9,0,0191");
    replay.sequence = 1;
    const auto refused = publishRelease(replay);
    EXPECT_FALSE(refused.published);
    EXPECT_FALSE(fs::exists(out() / "OlineUpDate/0,9,0,0191"));

    // Without an explicit sequence the publisher takes the next one, 2, and it is signed into the
    // list.
    const auto next = publishRelease(options("0,9,0,0191"));
    ASSERT_TRUE(next.published);
    EXPECT_EQ(next.sequence, 2u);
    EXPECT_EQ(verified(out() / "OlineUpDate/0,9,0,0191/mft_files.txt").sequence, 2u);

    ::chmod(keys_.privateKeyFile().c_str(), 0644);
    // Once the private key has been made readable by group and others (0644), the publish stops
    // with that reason and writes no release.
    const auto readable = publishRelease(options("0,9,0,0192"));
    EXPECT_FALSE(readable.published);
    ASSERT_FALSE(readable.problems.empty());
    EXPECT_NE(readable.problems.front().reason.find("may be read by other users"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(out() / "OlineUpDate/0,9,0,0192"));
}

TEST_F(SignedPublishTest, AnOldReleaseWithoutAVersionIsRefused) {
    // A 0182 client holding no version refuses the whole publish; no release folder is left, even
    // for the 0185 base.
    writeFile(root() / "r182/KeloTalk.exe", "no version in here");
    const auto outcome = publishRelease(options());
    EXPECT_FALSE(outcome.published);
    EXPECT_FALSE(fs::exists(out() / "OlineUpDate/0,9,0,0190"));
}

// A real nginx with the generated configuration answers each base with its own list.
TEST_F(SignedPublishTest, NginxRoutesTheAnswerAndTheListByBase) {
    // baseUrl uses the free port so the published answers point at this nginx.
    const int port = kelo::test::freeLoopbackPort();
    PublishOptions o = options();
    o.baseUrl = "http://127.0.0.1:" + std::to_string(port);
    ASSERT_TRUE(publishRelease(o).published);
    const PublishedSite site(out(), port);
    const auto get = [&site](const std::string& target) { return site.get(target).body; };

    const fs::path release = out() / "OlineUpDate/0,9,0,0190";
    for (const char* base : {"0,9,0,0182", "0,9,0,0185"}) {
        const std::string answer = get(std::string("/auto_update_new.php?action=auto&ver=") + base);
        EXPECT_EQ(answer, readFile(out() / "answers" / (std::string(base) + ".txt")));
        // After the first '#' the list URL runs up to the next '#'. Only its path and query, from
        // /OlineUpDate/ on, are requested, e.g.
        // /OlineUpDate/0,9,0,0190/mft_files.txt?base=0,9,0,0182.
        const std::string listUrl = answer.substr(answer.find('#') + 1);
        const std::string listPath = listUrl.substr(
            listUrl.find("/OlineUpDate/"), listUrl.find('#') - listUrl.find("/OlineUpDate/"));
        EXPECT_EQ(get(listPath), readFile(release / "bases" / base / "mft_files.txt")) << base;
        std::string manifestPath = listPath;
        // 13 is the length of "mft_files.txt", so the manifest is fetched with the same base
        // query.
        manifestPath.replace(manifestPath.find("mft_files.txt"), 13, "mft_manifest.txt");
        EXPECT_EQ(get(manifestPath), readFile(release / "bases" / base / "mft_manifest.txt"))
            << base;
    }
    // An older version, an unlisted one and a path-like value all get the latest answer and the
    // any-base list and manifest.
    for (const char* other : {"0,9,0,0100", "9,9,9,0000", "../x"}) {
        EXPECT_EQ(get(std::string("/auto_update_new.php?action=auto&ver=") + other),
                  readFile(out() / "latest_version.txt"));
        EXPECT_EQ(get(std::string("/OlineUpDate/0,9,0,0190/mft_files.txt?base=") + other),
                  readFile(release / "mft_files.txt"));
        EXPECT_EQ(get(std::string("/OlineUpDate/0,9,0,0190/mft_manifest.txt?base=") + other),
                  readFile(release / "mft_manifest.txt"));
    }
    // A doubled slash in a repos path still reaches the file.
    EXPECT_EQ(get("/OlineUpDate/0,9,0,0190/repos//sub/added.dat"), "added");
}

// Each base's manifest records a patch against that base's own file, the list for any base
// only compressed files; each form, served where the manifest says, decodes to the file.
TEST_F(SignedPublishTest, DeltaServesEachBaseAPatchAgainstItsOwnFile) {
    // A data file that changes a little, large enough that a patch beats compression.
    std::string data182(200000, '\0');
    // Deterministic bytes; data190 differs from data182 only in the five bytes at offset 100000.
    for (std::size_t i = 0; i < data182.size(); ++i)
        data182[i] = static_cast<char>((i * 2654435761u) >> 13);
    std::string data190 = data182;
    data190.replace(100000, 5, "12345");
    writeFile(root() / "r182/data.dat", data182);
    writeFile(root() / "new/data.dat", data190);
    // A text whose patch against unrelated bytes is smaller than it, but larger than its
    // compressed form: the patch is not served.
    std::string text;
    // Lines "data 0\n", "data 7\n", "data 14\n" and so on are added until there are at least 5000
    // bytes, then the text is cut to exactly 5000.
    while (text.size() < 5000)
        text += "data " + std::to_string(text.size()) + "\n";
    text.resize(5000);
    std::string unrelated(10000, '\0');
    // xorshift steps from a fixed seed give bytes unrelated to the text.
    for (std::uint64_t i = 0, seed = 3; i < unrelated.size(); ++i) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        unrelated[i] = static_cast<char>(seed >> 24);
    }
    // These two guards pin the case described above. If either fails, the later expectations about
    // text.log would no longer test the choice between patch and compression.
    const std::size_t textPatch = kelo::publisher::packFile(text, unrelated)->bytes.size();
    ASSERT_GT(textPatch, kelo::publisher::packFile(text)->bytes.size());
    ASSERT_LT(textPatch, text.size());
    writeFile(root() / "r182/text.log", unrelated);
    writeFile(root() / "new/text.log", text);
    const auto outcome = publishRelease(options());
    ASSERT_TRUE(outcome.published);
    const fs::path release = out() / "OlineUpDate/0,9,0,0190";

    const SignedListInfo from182 = verified(release / "bases/0,9,0,0182/mft_files.txt");
    const std::string client182 = readFile(root() / "r182/KeloTalk.exe");
    const std::string client190 = readFile(root() / "new/KeloTalk.exe");
    struct Expected {
        const char* path;
        std::string base;
        std::string file;
    };
    for (const Expected& e :
         {Expected{"KeloTalk.exe", client182, client190}, Expected{"data.dat", data182, data190}}) {
        // For both the client and data.dat, the 0182 list must name a patch against the 0182 copy,
        // served under patches/<base SHA-256>/<path>.
        const SignedFile* file = findSignedFile(from182, e.path);
        ASSERT_TRUE(file && file->patch) << e.path;
        EXPECT_EQ(file->patch->baseSha256Hex, kelo::test::sha256Hex(e.base)) << e.path;
        const std::string patch =
            readFile(release / "patches" / file->patch->baseSha256Hex / e.path);
        EXPECT_EQ(file->patch->size, static_cast<std::int64_t>(patch.size())) << e.path;
        EXPECT_EQ(file->patch->sha256Hex, kelo::test::sha256Hex(patch)) << e.path;
        EXPECT_TRUE(framesSigned(*file->patch, patch, e.file.size())) << e.path;
        // The patch must be under a quarter of the file; for data.dat that means below 50,000 of
        // 200,000 bytes.
        EXPECT_LT(patch.size(), e.file.size() / 4) << e.path;
        EXPECT_EQ(decoded(patch, e.base), e.file) << e.path;
    }
    const SignedFile* textRecord = findSignedFile(from182, "text.log");
    ASSERT_TRUE(textRecord && textRecord->packed);
    // The patch is smaller than the text but larger than its compressed form, so only the packed
    // form is offered and no patch file is written.
    EXPECT_FALSE(textRecord->patch);
    EXPECT_FALSE(fs::exists(release / "patches" / kelo::test::sha256Hex(unrelated) / "text.log"));
    // The installation of 0185 already has the new client: its list names no client.
    const SignedListInfo from185 = verified(release / "bases/0,9,0,0185/mft_files.txt");
    EXPECT_EQ(findSignedFile(from185, "KeloTalk.exe"), nullptr);
    const SignedListInfo any = verified(release / "mft_files.txt");
    // The any-base list offers no patches. Each packed form lies under packed/<path> and must
    // decode with an empty base.
    for (const SignedFile& file : any.files) {
        EXPECT_FALSE(file.patch) << file.path;
        if (!file.packed)
            continue;
        const std::string packed = readFile(release / "packed" / file.path);
        EXPECT_EQ(file.packed->sha256Hex, kelo::test::sha256Hex(packed)) << file.path;
        EXPECT_TRUE(framesSigned(*file.packed, packed, static_cast<std::size_t>(file.size)))
            << file.path;
        EXPECT_EQ(decoded(packed, ""), readFile(root() / "new" / file.path)) << file.path;
    }
    EXPECT_TRUE(findSignedFile(any, "data.dat")->packed);
    // Whole files are served as before.
    EXPECT_EQ(readFile(release / "repos/data.dat"), data190);

    // With delta off, neither patches nor packed forms are produced.
    PublishOptions whole = options("0,9,0,0191");
    whole.delta = false;
    ASSERT_TRUE(publishRelease(whole).published);
    EXPECT_FALSE(fs::exists(out() / "OlineUpDate/0,9,0,0191/patches"));
    EXPECT_FALSE(fs::exists(out() / "OlineUpDate/0,9,0,0191/packed"));
}
