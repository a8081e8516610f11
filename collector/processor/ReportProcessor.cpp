/*
 * Works through the reports table one report at a time. claim takes the oldest waiting, unclaimed
 * report and counts an attempt. processOne checks the dump file and runs the signature program on
 * it under limits. storeVerdict or storeFailure then records the result and releases the claim.
 * Each database call stands alone, so the attempt count is committed before the dump is touched.
 */
#include "ReportProcessor.h"

#include "DumpStorePath.h"
#include "SignatureVerdict.h"

#include <iostream>
#include <numeric>

namespace kelo::collector {

// Keeps a reference to the connection, which must outlive the processor.
ReportProcessor::ReportProcessor(PgConnection& database, ProcessorSettings settings)
    : m_database(database), m_settings(std::move(settings)) {}

bool ReportProcessor::processOne() {
    Claim taken;
    if (!claim(taken)) {
        return false;
    }
    // With maxAttempts 3, a count of 4 means attempt 3 ended without storing anything, since
    // storeFailure already gives up at 3.
    if (taken.attempts > m_settings.maxAttempts) {
        // Earlier attempts ended without a word: the processor itself died on this dump.
        storeFailure(taken, "the processor stopped while reading it");
        return true;
    }
    std::filesystem::path dump;
    try {
        dump = dumpStorePath(m_settings.dumpStore, taken.sha256);
    } catch (const std::invalid_argument& error) {
        storeFailure(taken, error.what());
        return true;
    }
    std::error_code error;
    if (!std::filesystem::is_regular_file(dump, error)) {
        storeFailure(taken, "the dump is missing from the dump store");
        return true;
    }
    std::vector<std::string> arguments{m_settings.signatureProgram.string(), dump.string()};
    if (!m_settings.symbols.empty()) {
        arguments.insert(arguments.end(), {"--symbols", m_settings.symbols.string()});
    }
    // Output is parsed only after a clean exit with code 0. A timeout, a signal or another exit
    // code is stored with the outcome's own description.
    const ChildOutcome outcome = runLimited(arguments, m_settings.limits);
    std::optional<SignatureVerdict> verdict;
    if (outcome.end == ChildOutcome::End::Exited && outcome.exitCode == 0) {
        verdict = parseSignatureVerdict(outcome.output);
    }
    if (verdict) {
        storeVerdict(taken, *verdict);
    } else if (outcome.end == ChildOutcome::End::Exited && outcome.exitCode == 0) {
        storeFailure(taken, "the signature program's output is not in its form");
    } else {
        storeFailure(taken, outcome.describe());
    }
    return true;
}

// The lease is the wall-clock limit plus 60 seconds, e.g. 90 seconds for a 30-second limit, so a
// report held by a processor that dies can be taken again once the lease runs out. SKIP LOCKED
// keeps two processors off the same row.
bool ReportProcessor::claim(Claim& claim) {
    // Counted and committed before the dump is read, so that a dump that brings the
    // processor down still uses up its attempts.
    const auto rows = m_database.query(
        "UPDATE reports SET attempts = attempts + 1,"
        "    claimed_until = now() + make_interval(secs => $1::double precision)"
        " WHERE id = (SELECT id FROM reports"
        "             WHERE state = 'new' AND (claimed_until IS NULL OR claimed_until < now())"
        "             ORDER BY id LIMIT 1 FOR UPDATE SKIP LOCKED)"
        " RETURNING id, dump_sha256, attempts",
        {std::to_string(
            std::chrono::duration_cast<std::chrono::seconds>(m_settings.limits.wallClock).count() +
            60)});
    if (rows.empty()) {
        return false;
    }
    claim.id = rows[0][0].value_or("");
    claim.sha256 = rows[0][1].value_or("");
    claim.attempts = std::stoi(rows[0][2].value_or("0"));
    return true;
}

void ReportProcessor::storeVerdict(const Claim& claim, const SignatureVerdict& verdict) {
    // An unreadable dump is a final answer: the claim is cleared and the report leaves the waiting
    // state.
    if (!verdict.readable) {
        m_database.query("UPDATE reports SET state = 'unreadable', reason = $2,"
                         "    processed_at = now(), claimed_until = NULL WHERE id = $1",
                         {claim.id, verdict.reason});
        return;
    }
    // Frames are single lines, so a line break separates them safely.
    const std::string frames =
        std::accumulate(verdict.frames.begin(), verdict.frames.end(), std::string(),
                        [](const std::string& all, const std::string& frame) {
                            return all.empty() ? frame : all + "\n" + frame;
                        });
    // An empty join of frames is stored explicitly as an empty array.
    m_database.query(
        "UPDATE reports SET state = 'processed', version = $2, module = $3, signature = $4,"
        "    frames = CASE WHEN $5 = '' THEN '{}'::text[] ELSE string_to_array($5, E'\\n') END,"
        "    reason = NULL, processed_at = now(), claimed_until = NULL WHERE id = $1",
        {claim.id, verdict.version, verdict.module, verdict.signature, frames});
}

void ReportProcessor::storeFailure(const Claim& claim, const std::string& reason) {
    std::cerr << "kelo_crash_processor: report " << claim.id << ", attempt " << claim.attempts
              << ": " << reason << "\n";
    // At or past the limit the report is failed for good. Below it the report stays 'new' but
    // cannot be claimed for retryDelay times the attempt count, e.g. 30 s after attempt 1 and 60 s
    // after attempt 2.
    if (claim.attempts >= m_settings.maxAttempts) {
        m_database.query("UPDATE reports SET state = 'failed', reason = $2,"
                         "    processed_at = now(), claimed_until = NULL WHERE id = $1",
                         {claim.id, reason});
        return;
    }
    m_database.query(
        "UPDATE reports SET reason = $2,"
        "    claimed_until = now() + make_interval(secs => $3::double precision)"
        " WHERE id = $1",
        {claim.id, reason, std::to_string(m_settings.retryDelay.count() * claim.attempts)});
}

} // namespace kelo::collector
