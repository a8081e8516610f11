#include "UpdateLockFile.h"

#include "SecurityPrincipals.h"
#include "WideText.h"

#include <windows.h>

#include <aclapi.h>
#include <cstdio>
#include <optional>
#include <vector>

namespace kelo::platform::detail {

namespace {

// The lock file held open without sharing: nobody else can open it until the handle is
// closed, which the system does when the holder ends. The handle is not inherited.
class ExclusiveFileLock final : public UpdateLock {
public:
    explicit ExclusiveFileLock(HANDLE file) : file_(file) {}
    ~ExclusiveFileLock() override { ::CloseHandle(file_); }
    ExclusiveFileLock(const ExclusiveFileLock&) = delete;
    ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;

private:
    HANDLE file_;
};

// Opens \p folder itself (a link there is opened, not followed) with \p access.
HANDLE openFolder(const std::string& folder, DWORD access) {
    const auto wide = pathToWide(folder);
    if (!wide)
        return INVALID_HANDLE_VALUE;
    return ::CreateFileW(
        wide->c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// \return whether the owner of \p file (an open handle) is the user or a trusted principal.
bool hasTrustedOwner(HANDLE file, PSID user) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                          nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    const bool trusted = isTrustedPrincipal(owner, user);
    ::LocalFree(descriptor);
    return trusted;
}

// What the system's own access check grants this process in the folder: adding files and
// folders is what an update needs. \return nothing when the check cannot be made.
std::optional<bool> mayAddFiles(PSECURITY_DESCRIPTOR descriptor) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &token))
        return std::nullopt;
    HANDLE impersonation = nullptr;
    const bool duplicated = ::DuplicateToken(token, SecurityImpersonation, &impersonation);
    ::CloseHandle(token);
    if (!duplicated)
        return std::nullopt;
    GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                            FILE_ALL_ACCESS};
    PRIVILEGE_SET privileges{};
    DWORD privilegesSize = sizeof privileges;
    DWORD granted = 0;
    BOOL allowed = FALSE;
    const bool checked =
        ::AccessCheck(descriptor, impersonation, FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY, &mapping,
                      &privileges, &privilegesSize, &granted, &allowed);
    ::CloseHandle(impersonation);
    if (!checked)
        return std::nullopt;
    return allowed != FALSE;
}

// \return whether an entry of \p dacl lets anyone but the trusted principals change the
// folder's files, on the folder itself or on what it holds. No DACL lets everybody.
bool grantsOthersChanges(const ACL* dacl, PSID user) {
    if (dacl == nullptr)
        return true;
    for (DWORD index = 0; index < dacl->AceCount; ++index) {
        void* entry = nullptr;
        if (!::GetAce(const_cast<ACL*>(dacl), index, &entry))
            return true;
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue;
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        if ((allowed->Mask & kChangingRights) != 0 && !isTrustedPrincipal(sid, user))
            return true;
    }
    return false;
}

} // namespace

UpdateLockAttempt holdLockFile(const std::string& path) {
    const auto wide = pathToWide(path);
    if (!wide)
        return {};
    const bool existed = ::GetFileAttributesW(wide->c_str()) != INVALID_FILE_ATTRIBUTES;
    const HANDLE file =
        ::CreateFileW(wide->c_str(), GENERIC_READ | GENERIC_WRITE | READ_CONTROL, 0, nullptr,
                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_SHARING_VIOLATION)
            return {nullptr, UpdateLockRefusal::Busy};
        // A lock file the user may not create: the folder is closed to the user.
        if (!existed && (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT))
            return {nullptr, UpdateLockRefusal::ReadOnlyFolder};
        return {};
    }
    // Only a regular file of the user's (or of a principal above every user) serves: a planted
    // one, held open by its owner's other handle, would block every update.
    std::vector<BYTE> tokenUser = currentTokenUser();
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
        !hasTrustedOwner(file, userSidOf(tokenUser))) {
        ::CloseHandle(file);
        return {};
    }
    return {std::make_unique<ExclusiveFileLock>(file), UpdateLockRefusal::None};
}

FolderAccess installationFolderAccess(const std::string& folder) {
    const HANDLE handle = openFolder(folder, READ_CONTROL | FILE_READ_ATTRIBUTES);
    if (handle == INVALID_HANDLE_VALUE)
        return FolderAccess::Unknown;
    BY_HANDLE_FILE_INFORMATION info{};
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const bool read =
        ::GetFileInformationByHandle(handle, &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
        ::GetSecurityInfo(handle, SE_FILE_OBJECT,
                          OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                              DACL_SECURITY_INFORMATION,
                          nullptr, nullptr, nullptr, nullptr, &descriptor) == ERROR_SUCCESS;
    ::CloseHandle(handle);
    if (!read)
        return FolderAccess::Unknown;
    const FolderAccess access = folderAccessOf(descriptor);
    ::LocalFree(descriptor);
    return access;
}

FolderAccess folderAccessOf(PSECURITY_DESCRIPTOR descriptor) {
    PSID owner = nullptr;
    BOOL ownerDefaulted = FALSE;
    BOOL present = FALSE;
    BOOL daclDefaulted = FALSE;
    PACL dacl = nullptr;
    if (!::GetSecurityDescriptorOwner(descriptor, &owner, &ownerDefaulted) ||
        !::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &daclDefaulted))
        return FolderAccess::Unknown;
    std::vector<BYTE> tokenUser = currentTokenUser();
    const PSID user = userSidOf(tokenUser);
    // An administrator's installation (Program Files) grants the user reading alone.
    if (mayAddFiles(descriptor) == false)
        return FolderAccess::ReadOnly;
    if (!isTrustedPrincipal(owner, user) || grantsOthersChanges(present ? dacl : nullptr, user))
        return FolderAccess::OpenToOthers;
    return FolderAccess::Private;
}

std::string folderIdentity(const std::string& folder) {
    const HANDLE handle = openFolder(folder, FILE_READ_ATTRIBUTES);
    if (handle == INVALID_HANDLE_VALUE)
        return {};
    BY_HANDLE_FILE_INFORMATION info{};
    const bool read = ::GetFileInformationByHandle(handle, &info);
    ::CloseHandle(handle);
    if (!read)
        return {};
    char identity[32];
    std::snprintf(identity, sizeof identity, "%08lx-%08lx%08lx", info.dwVolumeSerialNumber,
                  info.nFileIndexHigh, info.nFileIndexLow);
    return identity;
}

} // namespace kelo::platform::detail
