/*
 * Decides whether this installation is offered a release described by a signed manifest, and keeps
 * the installation's rollout number. refusal runs its checks in a fixed order: the key, the
 * signature, a replayed older sequence, trustProblem, and then the rollout share. The first check
 * that fails gives the returned line. installationRolloutNumber returns the stored number, or
 * draws a new one from the secure random source, stores it and returns what reads back.
 */
#include "RolloutGate.h"

#include "SignedList.h"

#include <kelo/platform/InstalledVersionStore.h>
#include <kelo/platform/SecureRandom.h>

using kelo::update_format::RolloutNumber;

RolloutGate::RolloutGate(std::string publicKeyPem) : publicKeyPem_(std::move(publicKeyPem)) {}

std::string RolloutGate::refusal(std::string_view manifestBytes, std::string_view answerVersion,
                                 std::string_view installedVersion, std::int64_t now) const {
    namespace format = kelo::update_format;
    // Without a key every release is offered, and no sequence number is read or recorded.
    if (publicKeyPem_.empty())
        return {};
    const format::SignedListCheck verified =
        format::checkSignedManifest(manifestBytes, publicKeyPem_);
    if (!verified.info)
        return verified.problem;
    const format::SignedListInfo& info = *verified.info;
    // A halt is a newer manifest; once one is seen, the one before it is a replay.
    const std::uint64_t seen = kelo::platform::readSeenSequence().value_or(0);
    if (info.sequence < seen)
        return "the manifest's sequence number " + std::to_string(info.sequence) +
               " is below the " + std::to_string(seen) + " already seen (an older one replayed)";
    // An equal sequence passes unchanged; only a higher one is written, so the stored value never
    // decreases. E.g. with 7 seen, 6 is refused, 7 passes and 8 is recorded. This runs before
    // trustProblem and the rollout draw, so a verified manifest raises the record even when it is
    // refused below.
    if (info.sequence > seen)
        kelo::platform::writeSeenSequence(info.sequence);
    if (std::string problem =
            format::trustProblem(info, answerVersion, installedVersion,
                                 kelo::platform::readUpdateSequence().value_or(0), now);
        !problem.empty())
        return problem;
    // With no rollout record, or a share at or above kWholeShare, the release is offered without
    // reading or creating a rollout number.
    if (!info.rollout || info.rollout->hundredths >= format::kWholeShare)
        return {};
    const std::string share = format::percentText(info.rollout->hundredths) + " %";
    // Zero is tested before the number is fetched, so a halted release never creates a rollout
    // number.
    if (info.rollout->hundredths == 0)
        return "the release is halted (rollout 0.00 %)";
    const std::optional<RolloutNumber> number = installationRolloutNumber();
    if (!number)
        return "no rollout number can be kept here, so a rollout of " + share + " is not offered";
    if (!format::drawsIn(*info.rollout, *number))
        return "this installation is outside the release's rollout of " + share;
    return {};
}

std::optional<RolloutNumber> installationRolloutNumber() {
    namespace format = kelo::update_format;
    // A recorded value that does not parse as hex is not returned; a fresh number is drawn and
    // written over it.
    if (const auto recorded = kelo::platform::readRolloutNumber()) {
        if (const auto number = format::rolloutNumberFromHex(*recorded))
            return number;
    }
    RolloutNumber number{};
    // Both the draw and the write must succeed; a number that could not be stored is never used.
    if (!kelo::platform::fillSecureRandom(number.data(), number.size()) ||
        !kelo::platform::writeRolloutNumber(format::rolloutNumberHex(number)))
        return std::nullopt;
    // Only a number read back is kept: another launcher may have written its own meanwhile.
    const auto recorded = kelo::platform::readRolloutNumber();
    // If the read-back fails or does not parse, nothing is returned even though a number was
    // written.
    return recorded ? format::rolloutNumberFromHex(*recorded) : std::nullopt;
}
