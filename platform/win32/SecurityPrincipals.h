#pragma once

#include "UpdateLockFile.h"

#include <vector>
#include <windows.h>

namespace kelo::platform::detail {

// The principals an installation folder may trust besides its user, and the rights that count
// as changing a folder's files.

// \return the TOKEN_USER of the caller's process token, empty when it cannot be read.
std::vector<BYTE> currentTokenUser();

// \return the caller's SID inside \p tokenUser (from currentTokenUser()).
PSID userSidOf(std::vector<BYTE>& tokenUser);

// \return true when \p sid is \p user, SYSTEM, Administrators, the system's installer service
// (TrustedInstaller), or stands for the owner (CREATOR OWNER, OWNER RIGHTS): none of them is
// another ordinary user.
bool isTrustedPrincipal(PSID sid, PSID user);

// The rights of an access mask that let their holder add, replace or delete a folder's files,
// or change who may: the folder's own and those its entries inherit.
constexpr ACCESS_MASK kChangingRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD |
                                        DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                        GENERIC_ALL;

// \return what this process may do, and what others may, in a folder whose security descriptor
// (owner, group and DACL) is \p descriptor: the decision of installationFolderAccess().
FolderAccess folderAccessOf(PSECURITY_DESCRIPTOR descriptor);

} // namespace kelo::platform::detail
