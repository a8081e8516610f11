#include "kelo/test/TestCertificates.h"

#include "kelo/test/ChildProcess.h"
#include "kelo/test/Executable.h"
#include "kelo/test/Files.h"

#include <stdexcept>
#include <vector>

namespace kelo::test {

namespace {

void openssl(const std::filesystem::path& folder, std::vector<std::string> arguments) {
    const std::filesystem::path program = requireExecutable("/usr/bin/openssl", "openssl");
    ChildProcessOptions options;
    options.arguments = std::move(arguments);
    options.workingFolder = folder;
    const ChildProcess::Result result = ChildProcess::run(program, options, 60000);
    // A run that ends without an exit code within 60 s also differs from 0, so a hang counts as
    // failure.
    if (result.exitCode != 0)
        throw std::runtime_error("openssl failed: " + result.standardError);
}

} // namespace

TestCertificates::TestCertificates(const std::string& authorityName) : folder_("kelo-tls") {
    const std::filesystem::path folder = folder_.path();
    const std::vector<std::string> newKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                                             "-nodes"};
    std::vector<std::string> ca = {"req",     "-x509",
                                   "-days",   "2",
                                   "-keyout", "ca.key",
                                   "-out",    "ca.pem",
                                   "-subj",   "/CN=" + authorityName,
                                   "-addext", "basicConstraints=critical,CA:TRUE",
                                   "-addext", "keyUsage=critical,keyCertSign,cRLSign"};
    // Inserted after "req", "-x509", so the key options come before -days; -nodes leaves the key
    // unencrypted so openssl never asks for a passphrase.
    ca.insert(ca.begin() + 2, newKey.begin(), newKey.end());
    openssl(folder, ca);

    std::vector<std::string> request = {"req",        "-keyout", "server.key",   "-out",
                                        "server.csr", "-subj",   "/CN=127.0.0.1"};
    // Without -x509 this produces a signing request, server.csr, rather than a certificate.
    request.insert(request.begin() + 1, newKey.begin(), newKey.end());
    openssl(folder, request);

    writeFile(folder / "server.ext", "basicConstraints=CA:FALSE\n"
                                     "extendedKeyUsage=serverAuth\n"
                                     "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    // -CAcreateserial makes openssl create the serial file it needs when signing with this
    // authority for the first time.
    openssl(folder,
            {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
             "-CAcreateserial", "-days", "2", "-extfile", "server.ext", "-out", "server.pem"});
}

} // namespace kelo::test
