/*
 * Runs the publisher from the command line: it parses the arguments once, then takes the first
 * branch whose parsed part is present, in a fixed order: usage text, rollout status, rollout or
 * halt, key generation, list refresh, and finally publishing. Each branch prints its result on
 * standard output and each problem on standard error, prefixed with the program and command name.
 * Exit codes are 0 for success, 1 when the action failed, and 2 when the arguments could not be
 * parsed.
 */
#include "ListRefresh.h"
#include "PublishOptions.h"
#include "ReleasePublisher.h"
#include "ReleaseRollout.h"
#include "RolloutShare.h"
#include "SigningKey.h"

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const kelo::publisher::ParsedOptions parsed = kelo::publisher::parsePublishOptions(arguments);
    // A non-empty usage text ends the run with 0 before any action is taken.
    if (!parsed.usage.empty()) {
        std::cout << parsed.usage;
        return 0;
    }
    // Status only reads the served tree; it must be checked before the general rollout branch,
    // which would otherwise take it.
    if (parsed.rollout &&
        parsed.rollout->action == kelo::publisher::RolloutOptions::Action::Status) {
        const kelo::publisher::ReleaseStatus status =
            kelo::publisher::releaseStatus(parsed.rollout->outFolder);
        (status.problem.empty() ? std::cout : std::cerr) << kelo::publisher::describeStatus(status);
        return status.problem.empty() ? 0 : 1;
    }
    if (parsed.rollout) {
        // Halt and rollout both run changeRollout and differ in their options; this word only
        // labels the messages.
        const char* command =
            parsed.rollout->action == kelo::publisher::RolloutOptions::Action::Halt ? "halt"
                                                                                    : "rollout";
        const kelo::publisher::RolloutOutcome outcome =
            kelo::publisher::changeRollout(*parsed.rollout);
        // Problems are printed even when the change succeeded.
        for (const kelo::publisher::Refusal& problem : outcome.problems)
            std::cerr << "kelo_publish: " << command << ": " << problem.path << ": "
                      << problem.reason << "\n";
        // A partial change leaves changed false but lists non-empty: with 2 of 3 manifests
        // re-signed the message reads "2 manifests were re-signed, the others not; run it again."
        if (!outcome.changed) {
            std::cerr << "kelo_publish: " << command << ": "
                      << (outcome.lists.empty()
                              ? std::string("no manifest was re-signed.")
                              : std::to_string(outcome.lists.size()) +
                                    " manifests were re-signed, the others not; run it again.")
                      << "\n";
            return 1;
        }
        std::cout << (parsed.rollout->action == kelo::publisher::RolloutOptions::Action::Halt
                          ? "Halted "
                          : "Rolled out ")
                  << outcome.version << " to "
                  << kelo::update_format::percentText(outcome.hundredths)
                  << " % of installations: " << outcome.lists.size()
                  << " manifests re-signed with sequence " << outcome.sequence << ".\n";
        return 0;
    }
    // Key generation refuses existing files, so running it again never overwrites a key.
    if (parsed.keygen) {
        const std::string problem = kelo::publisher::SigningKey::generate(
            parsed.keygen->privateKeyFile, parsed.keygen->publicKeyFile);
        if (!problem.empty()) {
            std::cerr << "kelo_publish: keygen: " << problem << "\n";
            return 1;
        }
        std::cout << "Wrote the private key " << parsed.keygen->privateKeyFile.string()
                  << " (keep it secret) and the public key "
                  << parsed.keygen->publicKeyFile.string()
                  << " (build the programs with -DKELO_UPDATE_PUBLIC_KEY=FILE).\n";
        return 0;
    }
    if (parsed.refresh) {
        const kelo::publisher::RefreshOutcome outcome =
            kelo::publisher::refreshLiveLists(*parsed.refresh);
        for (const kelo::publisher::Refusal& problem : outcome.problems)
            std::cerr << "kelo_publish: refresh: " << problem.path << ": " << problem.reason
                      << "\n";
        // Reported like a failed rollout, without the hint to run it again.
        if (!outcome.refreshed) {
            std::cerr << "kelo_publish: refresh: "
                      << (outcome.lists.empty() ? std::string("no list was re-signed.")
                                                : std::to_string(outcome.lists.size()) +
                                                      " lists were re-signed, the others not.")
                      << "\n";
            return 1;
        }
        std::cout << "Re-signed " << outcome.lists.size() << " lists of " << outcome.version
                  << " (sequence " << outcome.sequence << "), valid for "
                  << parsed.refresh->validDays << " days.\n";
        return 0;
    }
    // No other part and no publish options means the arguments did not parse; exit code 2 sets
    // this apart from a failed action.
    if (!parsed.options) {
        std::cerr << "kelo_publish: " << parsed.error << "\nTry kelo_publish --help.\n";
        return 2;
    }
    if (parsed.options->help) {
        std::cout << kelo::publisher::publishUsage();
        return 0;
    }

    const kelo::publisher::PublishOutcome outcome =
        kelo::publisher::publishRelease(*parsed.options);
    if (!outcome.published) {
        // describeFailure may give several lines; each one gets its own prefix.
        std::istringstream lines(kelo::publisher::describeFailure(outcome));
        for (std::string line; std::getline(lines, line);)
            std::cerr << "kelo_publish: " << line << "\n";
        return 1;
    }
    // Entries whose action is '-' are removals and all the others count as new or changed: 5
    // entries with 2 removals print "3 new or changed, 2 removed".
    std::size_t removed = 0;
    for (const auto& entry : outcome.entries)
        removed += entry.action == '-' ? 1 : 0;
    std::cout << "Published " << parsed.options->version << ": " << outcome.entries.size() - removed
              << " new or changed, " << removed << " removed.\nVersion answer: " << outcome.answer
              << "\n";
    // The sequence line appears only when the outcome carries a sequence number.
    if (outcome.sequence)
        std::cout << "Signed with sequence number " << *outcome.sequence << ".\n";
    return 0;
}
