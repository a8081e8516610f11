#pragma once

#include "PgConnection.h"

#include <filesystem>

namespace kelo::collector {

//! What one pruning run removed.
struct PruneCounts {
    long reports = 0;
    long dumps = 0;
};

//! Deletes the reports received more than \p days days ago, and the dumps that no report
//! needs any more, keeping per day, version and group how many reports there were. Dump
//! files the store holds without a row (left by an intake whose database failed after the
//! file was written) go too once they are a day old.
//! \throw PgError when the database fails; nothing is then deleted.
PruneCounts pruneOlderThan(PgConnection& database, const std::filesystem::path& dumpStore,
                           int days);

} // namespace kelo::collector
