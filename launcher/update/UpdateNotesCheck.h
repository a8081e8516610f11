#pragma once

#include <string_view>

//! \return whether the update notes \p notesBytes may be shown by a build whose update key is
//! \p publicKeyPem: always without a key; with one, only when \p manifestBytes (the update's
//! staged manifest) verifies under it and signs exactly the notes' size and SHA-256. A manifest
//! without a notes record shows none: notes no one signed are the server's text, not the
//! publisher's.
bool updateNotesMayBeShown(std::string_view notesBytes, std::string_view manifestBytes,
                           std::string_view publicKeyPem);
