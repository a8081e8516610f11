/*
 * Tests two launcher download parts. DownloadPlan decides, for each manifest entry, whether it
 * travels as a signed patch over the installed file, as a signed compressed form, or whole, and it
 * counts the bytes each entry puts on the wire. FileReception writes one answer into its staging
 * file under a byte bound, hashes it, optionally decodes it through PatchDecoder, and makes it
 * appear only on commit. The fixture installs into a temporary folder with a mftapply staging
 * folder and makes its LauncherContext current for the length of each test. Records and forms come
 * from the publisher's packFile and signedPacking, so the plan and the reception work on real
 * packed output.
 */
#include "DownloadPlan.h"
#include "FileReception.h"
#include "PatchDecoder.h"
#include "UpdateUrls.h"

#include "FilePacking.h"
#include "LauncherContext.h"

#include "kelo/test/Files.h"
#include "kelo/test/SigningKeys.h"
#include "kelo/test/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <memory>
#include <string>

namespace fs = std::filesystem;

namespace {

// A launcher installed in a temporary folder, whose staging folder is "mftapply".
class DownloadPartsTest : public testing::Test {
protected:
    // The staging folder is made up front because receptions write into it. setCurrent makes this
    // context, with its applicationDir, the one the code under test finds.
    DownloadPartsTest() {
        fs::create_directories(installation.path() / "mftapply");
        context.applicationDir = QString::fromStdString(installation.path().string());
        LauncherContext::setCurrent(&context);
    }
    // Clears the current context so that no later test sees this fixture's context after the
    // fixture is destroyed.
    ~DownloadPartsTest() override { LauncherContext::setCurrent(nullptr); }

    fs::path staged(const std::string& name) const {
        return installation.path() / "mftapply" / name;
    }

    kelo::test::TempFolder installation{"kelo-download-parts"};
    LauncherContext context;
    // The version segment 0,9,0,0190 reappears in the patch and packed URLs that the plan builds
    // from this base.
    const QUrl repos{QStringLiteral("http://127.0.0.1:1/OlineUpDate/0,9,0,0190/repos/")};
};

// --- The plan: which road each file takes, and what the progress counts.

std::string content(char fill, std::size_t size) {
    return std::string(size, fill);
}

struct Files {
    std::string installed = content('a', 64 * 1024);
    // fresh differs from installed only in 5 bytes at offset 1000, so installed can serve as a
    // patch base for fresh.
    std::string fresh = [] {
        std::string text = content('a', 64 * 1024);
        text.replace(1000, 5, "fresh");
        return text;
    }();
};

// Three entries: data/one.dat added with the given size, gone.dat removed, and last.dat added with
// 1 byte. Callers pass size + 1 as the total, since the removed entry adds nothing.
QList<stMFTFileInfo> entriesOf(qint32 size) {
    return {{QStringLiteral("+"), QStringLiteral("data/one.dat"), size},
            {QStringLiteral("-"), QStringLiteral("gone.dat"), 0},
            {QStringLiteral("+"), QStringLiteral("last.dat"), 1}};
}

struct RoadCase {
    const char* name;
    bool patch;           //!< a signed patch is recorded
    bool packed;          //!< a signed compressed form is recorded
    bool installed;       //!< the patch's base is installed
    bool framed;          //!< the forms' frames are signed
    const char* expected; //!< "patch", "packed" or "whole"
};

class PlanRoads : public DownloadPartsTest, public testing::WithParamInterface<RoadCase> {};

TEST_P(PlanRoads, ChoosesTheRoadAndCountsItsBytes) {
    const RoadCase& c = GetParam();
    const Files files;
    // Writing the installed copy makes the patch's base present.
    if (c.installed)
        kelo::test::writeFile(installation.path() / "data/one.dat", files.installed);
    kelo::update_format::SignedListInfo info;
    kelo::update_format::SignedFile record = kelo::test::signedFile("data/one.dat", files.fresh);
    const kelo::publisher::PackedFile patch =
        *kelo::publisher::packFile(files.fresh, files.installed);
    const kelo::publisher::PackedFile packed = *kelo::publisher::packFile(files.fresh);
    const std::string baseSha = kelo::test::sha256Hex(files.installed);
    // The patch is recorded with the base's SHA-256, which the plan puts into the patch URL.
    if (c.patch)
        record.patch = kelo::publisher::signedPacking(patch, baseSha);
    if (c.packed)
        record.packed = kelo::publisher::signedPacking(packed, "");
    // Clearing the frames leaves the forms recorded but with no signed frame, which should send
    // the plan back to the whole file.
    if (!c.framed) {
        if (record.patch)
            record.patch->frames.clear();
        if (record.packed)
            record.packed->frames.clear();
    }
    info.files.push_back(record);
    const qint64 size = static_cast<qint64>(files.fresh.size());

    DownloadPlan plan;
    plan.plan(entriesOf(static_cast<qint32>(size)), {}, size + 1, &info, repos);

    const std::string expected = c.expected;
    // The expected wire bytes are the chosen form's size, or the file size when the file travels
    // whole.
    const qint64 wire = expected == "patch"    ? static_cast<qint64>(patch.bytes.size())
                        : expected == "packed" ? static_cast<qint64>(packed.bytes.size())
                                               : size;
    EXPECT_EQ(plan.isWhole(0), expected == "whole");
    EXPECT_EQ(plan.wireBytesOf(0), wire);
    // The +1 is last.dat's single byte; gone.dat adds none.
    EXPECT_EQ(plan.totalBytes(), wire + 1);
    // The patch URL nests under patches/ and the base hash, the packed URL under packed/, and the
    // whole URL must match entryFileUrl.
    const QString url = plan.requestUrlOf(0, false).toString();
    if (expected == "patch")
        EXPECT_TRUE(url.endsWith(
            QString::fromStdString("/0,9,0,0190/patches/" + baseSha + "/data/one.dat")))
            << url.toStdString();
    else if (expected == "packed")
        EXPECT_TRUE(url.endsWith(QStringLiteral("/0,9,0,0190/packed/data/one.dat")))
            << url.toStdString();
    else
        EXPECT_EQ(url, entryFileUrl(repos, QStringLiteral("data/one.dat"), false).toString());
}

// The last case has a patch but no installed base and no packed form, so neither form can be used.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlanRoads,
    testing::Values(RoadCase{"PatchOverAnInstalledFile", true, true, true, true, "patch"},
                    RoadCase{"PackedWhenNothingIsInstalled", true, true, false, true, "packed"},
                    RoadCase{"WholeWithoutEitherForm", false, false, true, true, "whole"},
                    RoadCase{"WholeWhenNoFrameIsSigned", true, true, true, false, "whole"},
                    RoadCase{"WholeWhenOnlyAPatchAndNothingInstalled", true, false, false, true,
                             "whole"}),
    [](const testing::TestParamInfo<RoadCase>& info) { return info.param.name; });

// A fallback's whole file crosses the wire after its patch did: both count, and it is asked for
// in the form its staging folder needs, as the patch would have been.
TEST_F(DownloadPartsTest, AFallbackCountsTheWholeFileAndKeepsItsFolderForm) {
    const Files files;
    kelo::test::writeFile(installation.path() / "data/one.dat", files.installed);
    kelo::update_format::SignedListInfo info;
    info.files.push_back(kelo::test::signedFile("data/one.dat", files.fresh));
    const kelo::publisher::PackedFile patch =
        *kelo::publisher::packFile(files.fresh, files.installed);
    info.files[0].patch =
        kelo::publisher::signedPacking(patch, kelo::test::sha256Hex(files.installed));
    const qint64 size = static_cast<qint64>(files.fresh.size());
    DownloadPlan plan;
    plan.plan(entriesOf(static_cast<qint32>(size)), {}, size + 1, &info, repos);
    const qint64 patchBytes = static_cast<qint64>(patch.bytes.size());
    ASSERT_EQ(plan.totalBytes(), patchBytes + 1);
    // Asks once with the folder form true; the fallback must keep that form, as the next checks
    // show.
    plan.requestUrlOf(0, true);

    const QUrl whole = plan.fallBackToWhole(0);

    EXPECT_EQ(whole, entryFileUrl(repos, QStringLiteral("data/one.dat"), true));
    EXPECT_TRUE(plan.isWhole(0));
    EXPECT_EQ(plan.wireBytesOf(0), size);
    // Both count: the patch bytes that already crossed the wire, the 65536-byte whole file, and
    // last.dat's 1 byte.
    EXPECT_EQ(plan.totalBytes(), patchBytes + size + 1);
}

// Unsigned, every file is whole, and a size that is no number binds nothing; signed, the
// manifest's sizes bind every file.
TEST_F(DownloadPartsTest, OnlyAnUnsignedListLeavesAFileUnsized) {
    DownloadPlan plan;
    // nullptr means an unsigned list, so every entry is whole. With {0}, the first entry's size of
    // 0 binds nothing and its bound becomes the largest qint32, while last.dat keeps its size of
    // 1.
    plan.plan(entriesOf(0), {0}, 1, nullptr, repos);
    EXPECT_TRUE(plan.isWhole(0));
    EXPECT_TRUE(plan.isUnsized(0));
    EXPECT_EQ(plan.wireBytesOf(0), std::numeric_limits<qint32>::max());
    EXPECT_EQ(plan.wireBytesOf(2), 1);

    const kelo::update_format::SignedListInfo info;
    // With an empty signed list, the same entry is sized, and its 0 becomes a real bound.
    plan.plan(entriesOf(0), {0}, 1, &info, repos);
    EXPECT_FALSE(plan.isUnsized(0));
    EXPECT_EQ(plan.wireBytesOf(0), 0);
}

// --- One answer into its staging file.

TEST_F(DownloadPartsTest, AnAnswerOfExactlyItsBoundIsStagedAndOneByteMoreIsNot) {
    const std::string body = "0123456789";
    // Bound 10, hashed, no decoder. Bytes go to a temporary file until commit, so the staged name
    // does not exist yet.
    auto exact =
        FileReception::open(QString::fromStdString(staged("a.dat").string()), 10, true, nullptr);
    ASSERT_TRUE(exact);
    // Two pieces of 4 and 6 bytes reach the bound exactly, and both are accepted.
    EXPECT_TRUE(exact->take(QByteArrayView(body.data(), 4)));
    EXPECT_TRUE(exact->take(QByteArrayView(body.data() + 4, 6)));
    EXPECT_EQ(exact->trouble(), FileReception::Trouble::none);
    EXPECT_EQ(exact->bytes(), 10);
    EXPECT_EQ(exact->hexDigest(), kelo::test::sha256Hex(body));
    EXPECT_FALSE(fs::exists(staged("a.dat")));
    ASSERT_TRUE(exact->commit());
    EXPECT_EQ(kelo::test::readFile(staged("a.dat")), body);

    auto longer =
        FileReception::open(QString::fromStdString(staged("b.dat").string()), 10, false, nullptr);
    ASSERT_TRUE(longer);
    EXPECT_FALSE(longer->isHashed());
    longer->take(QByteArrayView(body.data(), 10));
    longer->take(QByteArrayView("x", 1));
    EXPECT_EQ(longer->trouble(), FileReception::Trouble::pastLimit);
    EXPECT_EQ(longer->bytes(), 10);
    // Dropped without commit, so nothing of b.dat may remain.
    longer.reset();
    // Only the first file: the dropped one left not even its temporary file.
    EXPECT_EQ(kelo::test::readFile(staged("a.dat")), body);
    // The staging folder must hold only a.dat.
    EXPECT_EQ(std::distance(fs::directory_iterator(staged("")), fs::directory_iterator()), 1);
}

// A compressed form fed in small pieces decodes to the file; a spoilt one stops the answer.
TEST_F(DownloadPartsTest, ACompressedFormDecodesIntoTheStagingFileOrStopsTheAnswer) {
    const std::string file = Files().fresh;
    const kelo::publisher::PackedFile packed = *kelo::publisher::packFile(file);
    const auto frames = kelo::publisher::signedPacking(packed, "").frames;
    // Feeds the bytes in 7-byte pieces and stops at the first piece that take refuses. It returns
    // whether every piece was useful, together with the reception for further checks.
    const auto receive = [&](const std::string& name, std::string bytes) {
        auto reception = FileReception::open(
            QString::fromStdString(staged(name).string()), static_cast<qint64>(bytes.size()), true,
            std::make_unique<PatchDecoder>(QString(), static_cast<qint64>(file.size()), frames));
        bool useful = true;
        for (std::size_t at = 0; at < bytes.size() && useful; at += 7)
            useful = reception->take(
                QByteArrayView(bytes.data() + at, std::min<std::size_t>(7, bytes.size() - at)));
        return std::make_pair(useful, std::move(reception));
    };

    auto [good, whole] = receive("good.dat", packed.bytes);
    EXPECT_TRUE(good);
    // The digest matches the decoded file, so it is taken over the decoder's output, not over the
    // bytes on the wire.
    EXPECT_TRUE(whole->decodedWhole());
    EXPECT_EQ(whole->hexDigest(), kelo::test::sha256Hex(file));
    ASSERT_TRUE(whole->commit());
    EXPECT_EQ(kelo::test::readFile(staged("good.dat")), file);

    std::string spoilt = packed.bytes;
    // Flipping bit 0x20 of the middle byte spoils the compressed form. take then returns false,
    // and the reception reports decodeFailed without a whole decoded file.
    spoilt[spoilt.size() / 2] ^= 0x20;
    auto [stillUseful, broken] = receive("bad.dat", spoilt);
    EXPECT_FALSE(stillUseful);
    EXPECT_EQ(broken->trouble(), FileReception::Trouble::decodeFailed);
    EXPECT_FALSE(broken->decodedWhole());
}

} // namespace
