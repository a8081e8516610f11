// prune --days N against the collector's real database and dump store.
#include "CollectorSite.h"
#include "CrashUpload.h"

#include "kelo/test/ChildProcess.h"

#include <gtest/gtest.h>

namespace kelo::collector::test {
namespace {

std::string send(CollectorSite& site, const std::string& dump) {
    const auto answer = upload(reporterParts("p", "d", "1.dat", dump), site.nginx().port());
    EXPECT_EQ(answer.status, 200) << answer.raw;
    return answer.body.substr(std::string("CrashID=").size(), 36 + 3);
}

kelo::test::ChildProcess::Result run(std::vector<std::string> arguments) {
    kelo::test::ChildProcessOptions options;
    options.arguments = std::move(arguments);
    return kelo::test::ChildProcess::run(CollectorSite::processor(), options, 60000);
}

std::filesystem::path dumpOf(CollectorSite& site, const std::string& crashId) {
    const std::string sha = *site.connect()->query(
        "SELECT dump_sha256 FROM reports WHERE crash_id = $1", {crashId})[0][0];
    return site.dumpStore() / sha.substr(0, 2) / sha.substr(2, 2) / (sha + ".dmp");
}

TEST(CollectorPruneTest, DeletesOldReportsAndUnneededDumpsAndKeepsDailyCounts) {
    CollectorSite site;
    const std::string shared = fakeDump("0,9,0,0182", "kelo::shared");
    const std::string oldShared = send(site, shared);
    const std::string recentShared = send(site, shared);
    const std::string oldAlone = send(site, fakeDump("0,9,0,0182", "kelo::alone"));
    const std::string oldAlsoAlone = send(site, fakeDump("0,9,0,0182", "kelo::alone", "2"));
    const std::string recent = send(site, fakeDump("0,9,0,0190", "kelo::recent"));
    const auto processed = run(site.runOnce(std::getenv("KELO_FAKE_SIGNATURE")));
    ASSERT_EQ(processed.exitCode, 0) << processed.standardError;
    const auto sharedDump = dumpOf(site, oldShared);
    const auto aloneDump = dumpOf(site, oldAlone);
    const auto recentDump = dumpOf(site, recent);

    auto database = site.connect();
    database->query("UPDATE reports SET received_at = '2026-01-02 10:00+00'"
                    " WHERE crash_id IN ($1, $2, $3)",
                    {oldShared, oldAlone, oldAlsoAlone});
    database->execute("UPDATE dumps SET last_received = now() - interval '100 days'");
    // Dumps without a row, as an intake whose database failed after the rename leaves them:
    // one old enough to go, one that may still be on its way in.
    const std::filesystem::path oldOrphan =
        site.dumpStore() / "ab/cd" / (std::string(64, 'e') + ".dmp");
    const std::filesystem::path newOrphan =
        site.dumpStore() / "ab/cd" / (std::string(64, 'f') + ".dmp");
    kelo::test::writeFile(oldOrphan, "MDMP orphan");
    kelo::test::writeFile(newOrphan, "MDMP orphan");
    std::filesystem::last_write_time(oldOrphan, std::filesystem::file_time_type::clock::now() -
                                                    std::chrono::hours(25));

    const auto pruned = run({"prune", "--db", site.postgres().conninfo(), "--dumps",
                             site.dumpStore().string(), "--days", "90"});
    ASSERT_EQ(pruned.exitCode, 0) << pruned.standardError;
    EXPECT_EQ(pruned.standardOutput, "pruned 3 reports and 2 dumps older than 90 days\n");

    std::vector<std::string> left;
    for (const auto& row : database->query("SELECT crash_id FROM reports ORDER BY id")) {
        left.push_back(*row[0]);
    }
    EXPECT_EQ(left, (std::vector<std::string>{recentShared, recent}));
    EXPECT_TRUE(std::filesystem::exists(sharedDump)) << "a recent report still needs it";
    EXPECT_TRUE(std::filesystem::exists(recentDump));
    EXPECT_FALSE(std::filesystem::exists(aloneDump));
    EXPECT_FALSE(std::filesystem::exists(oldOrphan));
    EXPECT_TRUE(std::filesystem::exists(newOrphan));
    std::vector<std::string> counts;
    for (const auto& row : database->query("SELECT day || ' ' || version || ' ' || signature || ' '"
                                           " || reports FROM daily_counts ORDER BY 1")) {
        counts.push_back(*row[0]);
    }
    EXPECT_EQ(counts, (std::vector<std::string>{"2026-01-02 0,9,0,0182 kelo::alone 2",
                                                "2026-01-02 0,9,0,0182 kelo::shared 1"}));

    // Counted once: a second run finds nothing more to count.
    ASSERT_EQ(run({"prune", "--db", site.postgres().conninfo(), "--dumps",
                   site.dumpStore().string(), "--days", "90"})
                  .exitCode,
              0);
    EXPECT_EQ(*database->query("SELECT sum(reports) FROM daily_counts")[0][0], "3");
}

} // namespace
} // namespace kelo::collector::test
