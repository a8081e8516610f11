/*
 * Creates a folder, with any missing parents, and restricts it to the current user. The folder is
 * opened once without following reparse points. It is then checked to be a real directory that the
 * process's user owns. Only then does it get a protected DACL that grants that user full control,
 * inherited by subfolders and files. A failed step returns false and leaves any created folder
 * with its default rights.
 */
#include "SecurityPrincipals.h"
#include "WideText.h"
#include "kelo/platform/FileSystem.h"

#include <windows.h>

#include <aclapi.h>
#include <memory>
#include <vector>

namespace kelo::platform {

namespace {

// Lets UniqueHandle close the folder on every early return.
struct HandleCloser {
    void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

} // namespace

bool makePrivateFolder(const std::string& path) {
    const auto wide = detail::pathToWide(path);
    // The parent search starts at index 1, so a leading separator never yields an empty prefix.
    // For C:\a\b it tries C: and C:\a before the full path.
    if (!wide || wide->empty())
        return false;
    // Missing parents first, one level at a time; existing ones fail harmlessly.
    for (std::size_t slash = wide->find_first_of(L"\\/", 1); slash != std::wstring::npos;
         slash = wide->find_first_of(L"\\/", slash + 1))
        ::CreateDirectoryW(wide->substr(0, slash).c_str(), nullptr);
    ::CreateDirectoryW(wide->c_str(), nullptr);

    // Checked and changed through one handle that never follows a link.
    const UniqueHandle folder(::CreateFileW(
        wide->c_str(), READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (folder.get() == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info{};
    // A link or junction planted at the path is refused here, so its target's rights are never
    // changed.
    if (!::GetFileInformationByHandle(folder.get(), &info) ||
        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;

    // user must outlive self, which points into its buffer.
    std::vector<BYTE> user = detail::currentTokenUser();
    PSID self = detail::userSidOf(user);
    if (self == nullptr)
        return false;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(folder.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                          nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    // A folder at that path owned by someone else is refused.
    const bool ours = owner != nullptr && ::EqualSid(owner, self);
    ::LocalFree(descriptor);
    if (!ours)
        return false;

    // Full control for the caller alone, inherited by everything inside and not by the
    // folder's parent rules.
    EXPLICIT_ACCESSW access{};
    access.grfAccessPermissions = GENERIC_ALL;
    access.grfAccessMode = SET_ACCESS;
    access.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.TrusteeType = TRUSTEE_IS_USER;
    access.Trustee.ptstrName = static_cast<LPWSTR>(self);
    PACL acl = nullptr;
    // With no old ACL, SET_ACCESS makes this entry the only one.
    if (::SetEntriesInAclW(1, &access, nullptr, &acl) != ERROR_SUCCESS)
        return false;
    // The protected flag keeps the parent's inheritable entries from being merged back in.
    const DWORD result =
        ::SetSecurityInfo(folder.get(), SE_FILE_OBJECT,
                          DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                          nullptr, acl, nullptr);
    ::LocalFree(acl);
    return result == ERROR_SUCCESS;
}

} // namespace kelo::platform
