#include "WinTestSupport.h"

#include "SecurityPrincipals.h"
#include "kelo/platform/FileSystem.h"
#include "kelo/platform/RunningMark.h"
#include "kelo/platform/UpdateLock.h"

#include <windows.h>

#include <aclapi.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sddl.h>
#include <sstream>

namespace fs = std::filesystem;
using kelo::platform::UpdateLock;
using kelo::platform::UpdateLockRefusal;

namespace kelo::wintest {
namespace {

// \return the caller's SID as text.
std::wstring userSid() {
    HANDLE token = nullptr;
    EXPECT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
    alignas(TOKEN_USER) BYTE buffer[256];
    DWORD size = 0;
    EXPECT_TRUE(::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size));
    ::CloseHandle(token);
    LPWSTR text = nullptr;
    EXPECT_TRUE(::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text));
    std::wstring sid = text;
    ::LocalFree(text);
    return sid;
}

// Gives \p path the DACL of the SDDL text \p sddl, protected from its parent's.
// \return whether the system took it.
bool setDacl(const fs::path& path, const std::wstring& sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                &descriptor, nullptr))
        return false;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    ::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    std::wstring name = path.wstring();
    const DWORD result =
        ::SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, dacl, nullptr);
    ::LocalFree(descriptor);
    return result == ERROR_SUCCESS;
}

// The DACL that KeloSetup.exe gives the folder it installs to, as its script asks for it.
std::wstring installerDacl() {
    std::ifstream script(KELO_NSIS_TEMPLATE);
    std::string line;
    const std::string define = "!define PRIVATE_FOLDER_DACL \"";
    while (std::getline(script, line)) {
        if (line.rfind(define, 0) == 0) {
            const std::string head = line.substr(define.size(), line.rfind('"') - define.size());
            return std::wstring(head.begin(), head.end()) + userSid() + L")";
        }
    }
    ADD_FAILURE() << "no PRIVATE_FOLDER_DACL in " << KELO_NSIS_TEMPLATE;
    return {};
}

class WindowsUpdateLock : public ::testing::Test {
protected:
    // A folder of the test's with the DACL \p sddl. \return its path with its final separator.
    std::string folderWith(const std::string& name, const std::wstring& sddl) {
        const fs::path folder = temp_.path() / name;
        fs::create_directories(folder);
        EXPECT_TRUE(setDacl(folder, sddl)) << name;
        return folder.string() + "\\";
    }

    TempFolder temp_;
    const std::wstring user_ = userSid();
};

// The decision on a folder's rights, on the security descriptors a Windows folder may carry:
// Wine keeps no DACL of its own (it keeps what maps to the folder's mode), so the descriptors are
// made here and the system's own access check answers for this process's token.
TEST_F(WindowsUpdateLock, TheFolderDecisionFollowsItsOwnerAndDacl) {
    struct Case {
        const char* name;
        std::wstring sddl;
        platform::detail::FolderAccess access;
    };
    using platform::detail::FolderAccess;
    const std::wstring owned = L"O:" + user_ + L"G:" + user_;
    const std::wstring mine = L"(A;OICI;FA;;;" + user_ + L")";
    for (const Case& c : {
             Case{"the installer's", owned + installerDacl(), FolderAccess::Private},
             Case{"the user's alone", owned + L"D:P" + mine, FolderAccess::Private},
             Case{"everyone may read", owned + L"D:P" + mine + L"(A;OICI;0x1200a9;;;WD)",
                  FolderAccess::Private},
             Case{"an administrator's", L"O:BAG:BA" + installerDacl(), FolderAccess::Private},
             // Program Files: users may read and run, the administrators (filtered out of a
             // user's token on Windows, left out here) and the system change it.
             Case{"users may only read",
                  L"O:SYG:SYD:P(A;OICI;0x1200a9;;;" + user_ +
                      L")(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)",
                  FolderAccess::ReadOnly},
             // What a folder made in a drive's root inherits: users may add and change files.
             Case{"authenticated users may change",
                  owned + L"D:P" + mine + L"(A;OICI;0x1301bf;;;AU)", FolderAccess::OpenToOthers},
             Case{"users may add files", owned + L"D:P" + mine + L"(A;;0x2;;;BU)",
                  FolderAccess::OpenToOthers},
             Case{"everyone may change what it holds",
                  owned + L"D:P" + mine + L"(A;OICIIO;GA;;;WD)", FolderAccess::OpenToOthers},
             Case{"another user's",
                  L"O:S-1-5-21-1004336348-1177238915-682003330-1001G:" + user_ + L"D:P" + mine,
                  FolderAccess::OpenToOthers},
         }) {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
            c.sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
            << c.name;
        EXPECT_EQ(platform::detail::folderAccessOf(descriptor), c.access) << c.name;
        ::LocalFree(descriptor);
    }
}

// As far as Wine keeps a folder's rights: Everyone's right to change it is its mode's, and the
// lock then refuses the folder and writes nothing there.
TEST_F(WindowsUpdateLock, AFolderEveryoneMayChangeIsRefused) {
    const std::string open =
        folderWith("open", L"D:P(A;OICI;FA;;;" + user_ + L")(A;OICI;0x1301bf;;;WD)");
    const auto attempt = UpdateLock::tryAcquire(open);
    EXPECT_FALSE(attempt.lock);
    EXPECT_EQ(attempt.refusal, UpdateLockRefusal::FolderOpenToOthers);
    EXPECT_FALSE(fs::exists(open + UpdateLock::fileName()));

    const auto held = UpdateLock::tryAcquire(folderWith("private", installerDacl()));
    EXPECT_TRUE(held.lock);
}

// The DACL KeloSetup.exe asks for: protected from the parent's, full control inherited by
// everything in the folder, for SYSTEM, Administrators and the installing user, and nobody else.
TEST_F(WindowsUpdateLock, TheInstallersDaclIsTheUsersSystemsAndAdministratorsAlone) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
        installerDacl().c_str(), SDDL_REVISION_1, &descriptor, nullptr));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(::GetSecurityDescriptorControl(descriptor, &control, &revision));
    EXPECT_TRUE(control & SE_DACL_PROTECTED);
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
    ASSERT_TRUE(present && dacl != nullptr);
    std::vector<std::wstring> principals;
    for (DWORD index = 0; index < dacl->AceCount; ++index) {
        void* entry = nullptr;
        ASSERT_TRUE(::GetAce(dacl, index, &entry));
        const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        EXPECT_EQ(ace->Header.AceFlags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
        EXPECT_EQ(ace->Mask, FILE_ALL_ACCESS);
        LPWSTR sid = nullptr;
        ASSERT_TRUE(::ConvertSidToStringSidW(const_cast<DWORD*>(&ace->SidStart), &sid));
        principals.emplace_back(sid);
        ::LocalFree(sid);
    }
    ::LocalFree(descriptor);
    EXPECT_EQ(principals, (std::vector<std::wstring>{L"S-1-5-18", L"S-1-5-32-544", user_}));
}

// A lock file another user planted while the folder was open to others is never held.
TEST_F(WindowsUpdateLock, ALockFileOfAnotherOwnerIsUnusable) {
    const std::string folder = folderWith("planted", installerDacl());
    writeFile(folder + UpdateLock::fileName(), "");
    PSID other = nullptr;
    ASSERT_TRUE(::ConvertStringSidToSidW(L"S-1-5-21-1004336348-1177238915-682003330-1001", &other));
    std::wstring lock = fs::path(folder + UpdateLock::fileName()).wstring();
    const DWORD changed = ::SetNamedSecurityInfoW(
        lock.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, other, nullptr, nullptr, nullptr);
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const bool kept =
        changed == ERROR_SUCCESS &&
        ::GetNamedSecurityInfoW(lock.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                nullptr, nullptr, nullptr, &descriptor) == ERROR_SUCCESS &&
        ::EqualSid(owner, other);
    ::LocalFree(descriptor);
    ::LocalFree(other);
    if (!kept)
        GTEST_SKIP() << "the system keeps no owner of another user here (Wine)";
    const auto attempt = UpdateLock::tryAcquire(folder);
    EXPECT_FALSE(attempt.lock);
    EXPECT_EQ(attempt.refusal, UpdateLockRefusal::Unusable);
}

TEST_F(WindowsUpdateLock, TheApplyingMarkIsSeenForItsOwnFolderOnly) {
    const std::string folder = folderWith("install", installerDacl());
    const std::string other = folderWith("other", installerDacl());
    EXPECT_FALSE(UpdateLock::isApplying(folder));
    {
        const auto mark = UpdateLock::markApplying(folder);
        ASSERT_TRUE(mark);
        EXPECT_TRUE(UpdateLock::isApplying(folder));
        // Another spelling of the same folder.
        std::string upper = folder;
        for (char& c : upper)
            c = static_cast<char>(::toupper(static_cast<unsigned char>(c)));
        EXPECT_TRUE(UpdateLock::isApplying(upper));
        EXPECT_FALSE(UpdateLock::isApplying(other));
    }
    EXPECT_FALSE(UpdateLock::isApplying(folder));
}

} // namespace
} // namespace kelo::wintest
