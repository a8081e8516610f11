/*
 * Reads the calling process's user from its token and decides whether a SID is that user or one of
 * a fixed set of system principals.
 */
#include "SecurityPrincipals.h"

namespace kelo::platform::detail {

std::vector<BYTE> currentTokenUser() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    // The first query only reports the needed size; zero means it failed, and an empty buffer is
    // returned.
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    const bool read =
        size != 0 && ::GetTokenInformation(token, TokenUser, user.data(), size, &size);
    ::CloseHandle(token);
    return read ? user : std::vector<BYTE>{};
}

// The pointer aims into tokenUser's buffer and is valid only while that vector stays unchanged.
PSID userSidOf(std::vector<BYTE>& tokenUser) {
    return tokenUser.empty() ? nullptr : reinterpret_cast<TOKEN_USER*>(tokenUser.data())->User.Sid;
}

bool isTrustedPrincipal(PSID sid, PSID user) {
    if (sid == nullptr || !::IsValidSid(sid))
        return false;
    if (user != nullptr && ::EqualSid(sid, user))
        return true;
    // An invalid or null SID was refused above.
    for (const WELL_KNOWN_SID_TYPE known : {WinLocalSystemSid, WinBuiltinAdministratorsSid,
                                            WinCreatorOwnerSid, WinCreatorOwnerRightsSid}) {
        if (::IsWellKnownSid(sid, known))
            return true;
    }
    // NT SERVICE\TrustedInstaller, which owns what Windows itself installs.
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID installer = nullptr;
    // Built for each call and freed after the comparison; a failed allocation counts as untrusted.
    if (!::AllocateAndInitializeSid(&nt, 6, SECURITY_SERVICE_ID_BASE_RID, 956008885, 3418522649,
                                    1831038044, 1853292631, 2271478464, 0, 0, &installer))
        return false;
    const bool isInstaller = ::EqualSid(sid, installer);
    ::FreeSid(installer);
    return isInstaller;
}

} // namespace kelo::platform::detail
