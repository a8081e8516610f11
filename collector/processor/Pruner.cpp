/*
 * Removes reports and dumps past a retention period while keeping per-day totals, then sweeps the
 * dump store for files that no row refers to. pruneOlderThan does all of its database work in one
 * transaction and removes the dropped dumps' files only after COMMIT. The orphan sweep runs last,
 * outside that transaction, against whatever rows remain.
 */
#include "Pruner.h"

#include "DumpStorePath.h"

#include <chrono>
#include <string>
#include <unordered_set>

namespace kelo::collector {

namespace {

// Loads every stored sha256 before walking the store. An iteration error ends the walk quietly. A
// file goes only when its name is a 64-character prefix followed by ".dmp", that prefix has no
// row, and its last write is over 24 hours old, so a recently written file without a row is left
// alone.
void removeOrphanFiles(PgConnection& database, const std::filesystem::path& dumpStore) {
    std::unordered_set<std::string> known;
    for (const PgRow& row : database.query("SELECT sha256 FROM dumps")) {
        known.insert(row[0].value_or(""));
    }
    const auto dayAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
    std::error_code error;
    for (auto entry = std::filesystem::recursive_directory_iterator(dumpStore, error);
         !error && entry != std::filesystem::recursive_directory_iterator();
         entry.increment(error)) {
        if (!entry->is_regular_file(error)) {
            continue;
        }
        const std::string name = entry->path().filename().string();
        // Whole dumps are "<sha256>.dmp"; temporary copies have a suffix after it.
        const std::string sha256 = name.substr(0, 64);
        const bool orphan =
            name.size() > 64 && name.compare(64, 4, ".dmp") == 0 && known.count(sha256) == 0;
        std::error_code timeError;
        if (orphan && entry->last_write_time(timeError) < dayAgo && !timeError) {
            std::filesystem::remove(entry->path(), timeError);
        }
    }
}

} // namespace

PruneCounts pruneOlderThan(PgConnection& database, const std::filesystem::path& dumpStore,
                           int days) {
    PruneCounts counts;
    const std::string interval = std::to_string(days);
    database.execute("BEGIN");
    try {
        // Totals are added before the reports are deleted, inside the same transaction, so a
        // rollback loses neither. A null version or signature becomes '' to fit the key. A key
        // already counted is increased: e.g. 2 stored plus 3 old reports of that day gives 5.
        database.query(
            "INSERT INTO daily_counts (day, version, signature, reports)"
            " SELECT (received_at AT TIME ZONE 'UTC')::date, coalesce(version, ''),"
            "        coalesce(signature, ''), count(*)"
            " FROM reports WHERE received_at < now() - make_interval(days => $1::integer)"
            " GROUP BY 1, 2, 3"
            " ON CONFLICT (day, version, signature)"
            " DO UPDATE SET reports = daily_counts.reports + excluded.reports",
            {interval});
        counts.reports =
            std::stol(database
                          .query("WITH gone AS (DELETE FROM reports"
                                 " WHERE received_at < now() - make_interval(days => $1::integer)"
                                 " RETURNING 1) SELECT count(*) FROM gone",
                                 {interval})[0][0]
                          .value_or("0"));
        // A dump row that an intake holds right now is skipped, and one an intake renewed
        // within the period is kept: its report may still be on its way in.
        const auto gone = database.query(
            "DELETE FROM dumps WHERE sha256 IN (SELECT sha256 FROM dumps d"
            "  WHERE d.last_received < now() - make_interval(days => $1::integer)"
            "    AND NOT EXISTS (SELECT 1 FROM reports r WHERE r.dump_sha256 = d.sha256)"
            "  FOR UPDATE SKIP LOCKED) RETURNING sha256",
            {interval});
        // Files are removed only after the commit, so a rollback never leaves a row whose file is
        // gone. A failed removal is ignored and still counted.
        database.execute("COMMIT");
        for (const PgRow& row : gone) {
            std::error_code error;
            std::filesystem::remove(dumpStorePath(dumpStore, row[0].value_or("")), error);
            ++counts.dumps;
        }
    } catch (...) {
        if (database.isOpen()) {
            database.execute("ROLLBACK");
        }
        throw;
    }
    removeOrphanFiles(database, dumpStore);
    return counts;
}

} // namespace kelo::collector
