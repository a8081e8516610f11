// The processor against the collector's real database and dump store, with a stand-in of
// the signature program that can also misbehave as a reader of hostile dumps does.
#include "CollectorSite.h"
#include "CrashUpload.h"

#include "kelo/test/ChildProcess.h"
#include "kelo/test/WaitUntil.h"

#include <gtest/gtest.h>

#include <map>

namespace kelo::collector::test {
namespace {

std::filesystem::path fakeSignatureProgram() {
    return std::getenv("KELO_FAKE_SIGNATURE");
}

//! Sends a report with \p dump and returns its crash id.
std::string send(CollectorSite& site, const std::string& dump, const std::string& name = "1.dat") {
    // Uploads the report in the crash reporter's part layout, with passport "p", description "d"
    // and the dump under the file name \p name.
    const auto answer = upload(reporterParts("p", "d", name, dump), site.nginx().port());
    EXPECT_EQ(answer.status, 200) << answer.raw;
    // The id is the 39 characters right after the leading "CrashID=" of the answer body; a body
    // shorter than that prefix makes substr throw std::out_of_range.
    return answer.body.substr(std::string("CrashID=").size(), 36 + 3);
}

// Runs the processor binary to its end, or for at most \p timeoutMs, and returns its exit code and
// output.
kelo::test::ChildProcess::Result runProcessor(std::vector<std::string> arguments, int timeoutMs) {
    kelo::test::ChildProcessOptions options;
    options.arguments = std::move(arguments);
    return kelo::test::ChildProcess::run(CollectorSite::processor(), options, timeoutMs);
}

struct Row {
    std::string state, attempts, version, signature, frames, reason;
};

// Every nullable column is coalesced to '' and the frames array is joined with '|', so each cell
// dereferenced below has a value. Rows are keyed by crash id in a std::map, so looking up an id
// with no row yields an empty Row and the expectations fail on empty strings.
std::map<std::string, Row> rowsById(CollectorSite& site) {
    std::map<std::string, Row> rows;
    for (const auto& row : site.connect()->query(
             "SELECT crash_id, state, attempts, coalesce(version, ''), coalesce(signature, ''),"
             " coalesce(array_to_string(frames, '|'), ''), coalesce(reason, '') FROM reports")) {
        rows[*row[0]] = {*row[1], *row[2], *row[3], *row[4], *row[5], *row[6]};
    }
    return rows;
}

TEST(CrashProcessorTest, SignsReadableDumpsAndMarksAnUnreadableOneWithoutRetryingIt) {
    CollectorSite site;
    // The two readable dumps differ only in their salt, so they are separate reports with distinct
    // bytes.
    const std::string first = send(site, fakeDump("0,9,0,0190", "kelo::crashNow", "a"));
    const std::string second = send(site, fakeDump("0,9,0,0190", "kelo::crashNow", "b"));
    // This dump starts with a ZIP-style header instead of MDMP.
    const std::string unreadable = send(site, "PK\3\4 not a minidump");

    // One pass of the processor over all pending reports.
    auto result = runProcessor(site.runOnce(fakeSignatureProgram()), 60000);
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    auto rows = rowsById(site);
    for (const std::string& id : {first, second}) {
        EXPECT_EQ(rows[id].state, "processed") << rows[id].reason;
        EXPECT_EQ(rows[id].version, "0,9,0,0190");
        EXPECT_EQ(rows[id].signature, "kelo::crashNow");
        EXPECT_EQ(rows[id].frames, "kelo::crashNow|main");
        // Each readable dump took one attempt.
        EXPECT_EQ(rows[id].attempts, "1");
    }
    EXPECT_EQ(rows[unreadable].state, "unreadable");
    EXPECT_EQ(rows[unreadable].reason, "the header is not MDMP");

    // A second pass must leave the unreadable report alone, so its attempt count stays at 1.
    result = runProcessor(site.runOnce(fakeSignatureProgram()), 60000);
    ASSERT_EQ(result.exitCode, 0) << result.standardError;
    EXPECT_EQ(rowsById(site)[unreadable].attempts, "1") << "an unreadable dump is read once";
}

TEST(CrashProcessorTest, HostileDumpsUseUpTheirAttemptsAndTheNextDumpIsStillSigned) {
    CollectorSite site;
    struct Case {
        std::string dump;
        std::string reason;
    };
    const std::vector<Case> cases{
        {"HANG", "the signature program ran past its time limit"},
        {"HOG", "the signature program ended with 1"},
        {"CRASH", "the signature program was ended by signal 11 (Segmentation fault)"},
        {"GARBAGE", "the signature program's output is not in its form"},
        {"FLOOD", "the signature program wrote more than its output limit"},
    };
    std::vector<std::string> ids;
    for (const Case& c : cases) {
        ids.push_back(send(site, c.dump));
    }
    // Sent after the hostile dumps, so it shows that they do not stop the work that follows.
    const std::string good = send(site, fakeDump("0,9,0,0190", "kelo::crashNow"));
    // A report whose earlier attempts took the processor down with them.
    const std::string killer = send(site, fakeDump("0,9,0,0190", "kelo::killer"));
    // With attempts already at the limit of 2 given below, the processor must give this report up
    // with the reason for a processor that stopped mid-read.
    site.connect()->query("UPDATE reports SET attempts = 2 WHERE crash_id = $1", {killer});

    auto arguments = site.runOnce(fakeSignatureProgram());
    // The 2 s time limit keeps HANG short. Retry seconds of 0 let both attempts happen within this
    // one pass, which is why attempts reach 2 here.
    arguments.insert(arguments.end(), {"--time-limit-seconds", "2", "--memory-limit-mib", "512",
                                       "--attempts", "2", "--retry-seconds", "0"});
    const auto result = runProcessor(arguments, 120000);
    ASSERT_EQ(result.exitCode, 0) << result.standardError;

    auto rows = rowsById(site);
    // Every hostile case must use exactly its two attempts and record its own reason.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(rows[ids[i]].state, "failed") << cases[i].dump;
        EXPECT_EQ(rows[ids[i]].attempts, "2") << cases[i].dump;
        EXPECT_EQ(rows[ids[i]].reason, cases[i].reason) << cases[i].dump;
    }
    EXPECT_EQ(rows[killer].state, "failed");
    EXPECT_EQ(rows[killer].reason, "the processor stopped while reading it");
    EXPECT_EQ(rows[good].state, "processed");
    EXPECT_EQ(rows[good].signature, "kelo::crashNow");
}

TEST(CrashProcessorTest, WaitsForADatabaseThatWentAwayAndGoesOn) {
    CollectorSite site;
    const std::string first = send(site, fakeDump("1", "kelo::first"));
    kelo::test::ChildProcessOptions options;
    // "run" mode keeps the processor going and polling for new reports every second, unlike the
    // single passes above.
    options.arguments = {"run",
                         "--db",
                         site.postgres().conninfo(),
                         "--dumps",
                         site.dumpStore().string(),
                         "--signature",
                         fakeSignatureProgram().string(),
                         "--poll-seconds",
                         "1"};
    kelo::test::ChildProcess processor(CollectorSite::processor(), options);
    // Returns '' when there is no row yet or the query throws PgError, as it does while the
    // database is down. waitUntil therefore keeps polling through the outage.
    auto state = [&](const std::string& id) {
        try {
            const auto rows =
                site.connect()->query("SELECT state FROM reports WHERE crash_id = $1", {id});
            return rows.empty() ? std::string() : *rows[0][0];
        } catch (const PgError&) {
            return std::string();
        }
    };
    ASSERT_TRUE(kelo::test::waitUntil([&] { return state(first) == "processed"; }, 30000));
    // Restarts the database under the running processor.
    site.postgres().stop();
    site.postgres().start();
    // Sent only after the restart, so it can be processed only if the processor reconnected.
    const std::string second = send(site, fakeDump("1", "kelo::second"));
    EXPECT_TRUE(kelo::test::waitUntil([&] { return state(second) == "processed"; }, 30000))
        << processor.standardError();
    // The processor lived through the outage instead of exiting.
    EXPECT_TRUE(processor.isRunning());
    // Waits up to 10 s after SIGTERM and expects exit code 0.
    EXPECT_EQ(processor.terminate(10000), std::optional<int>(0)) << "SIGTERM ends it cleanly";
}

} // namespace
} // namespace kelo::collector::test
