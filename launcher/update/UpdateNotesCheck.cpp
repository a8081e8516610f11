/*
 * Checks update notes against the notes record of the verified manifest. The sizes are compared
 * first, so the SHA-256 is computed only for notes of exactly the signed length; the hex digests
 * must then be equal.
 */
#include "UpdateNotesCheck.h"

#include "SignedList.h"

#include <kelo/platform/Sha256.h>

bool updateNotesMayBeShown(std::string_view notesBytes, std::string_view manifestBytes,
                           std::string_view publicKeyPem) {
    if (publicKeyPem.empty())
        return true;
    const kelo::update_format::SignedListCheck verified =
        kelo::update_format::checkSignedManifest(manifestBytes, publicKeyPem);
    if (!verified.info || !verified.info->notes ||
        verified.info->notes->size != static_cast<std::int64_t>(notesBytes.size()))
        return false;
    kelo::platform::Sha256 hash;
    hash.update(notesBytes.data(), notesBytes.size());
    return hash.hexDigest() == verified.info->notes->sha256Hex;
}
