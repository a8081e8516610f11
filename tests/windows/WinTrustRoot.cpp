// Makes the current user of the tests' Wine prefix trust a test certificate authority, or
// stop trusting it: "add <PEM file>" puts it into the user's root store, "remove <PEM file>"
// takes it out. The launcher's Schannel checks a server's chain against that store.
#include <windows.h>

#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<BYTE> derFromPem(const wchar_t* file) {
    std::ifstream in(file, std::ios::binary);
    const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DWORD size = 0;
    if (pem.empty() ||
        !::CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()),
                                CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr))
        return {};
    std::vector<BYTE> der(size);
    if (!::CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()),
                                CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr))
        return {};
    der.resize(size);
    return der;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring action = argc == 3 ? argv[1] : L"";
    if (action != L"add" && action != L"remove") {
        std::fprintf(stderr, "usage: kelo_windows_trust_root add|remove CA.pem\n");
        return 2;
    }
    const std::vector<BYTE> der = derFromPem(argv[2]);
    if (der.empty()) {
        std::fprintf(stderr, "kelo_windows_trust_root: no certificate in the file\n");
        return 1;
    }
    const HCERTSTORE store =
        ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    if (store == nullptr) {
        std::fprintf(stderr, "kelo_windows_trust_root: no root store (%lu)\n", ::GetLastError());
        return 1;
    }
    bool done = false;
    if (action == L"add") {
        done = ::CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(),
                                                  static_cast<DWORD>(der.size()),
                                                  CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    } else if (const PCCERT_CONTEXT wanted = ::CertCreateCertificateContext(
                   X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()))) {
        const PCCERT_CONTEXT found = ::CertFindCertificateInStore(
            store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, wanted, nullptr);
        // Deleting frees the found context; nothing to delete counts as done.
        done = found == nullptr || ::CertDeleteCertificateFromStore(found);
        ::CertFreeCertificateContext(wanted);
    }
    if (!done)
        std::fprintf(stderr, "kelo_windows_trust_root: %ls failed (%lu)\n", argv[1],
                     ::GetLastError());
    ::CertCloseStore(store, 0);
    return done ? 0 : 1;
}
