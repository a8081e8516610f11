#pragma once

#include "kelo/test/HttpExchange.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace kelo::collector::test {

//! One part of a multipart/form-data body.
struct UploadPart {
    std::string name;
    std::string value;
    std::optional<std::string> fileName{}; //!< set: a file part
};

inline constexpr const char* kBoundary = "---------------------------7d629031603ca";

//! \return the parts the crash reporter sends, in its order.
inline std::vector<UploadPart> reporterParts(const std::string& passport,
                                             const std::string& description,
                                             const std::optional<std::string>& dumpName = {},
                                             const std::string& dump = {}) {
    std::vector<UploadPart> parts{
        {"passport", passport}, {"crashDesc", description}, {"console_log", ""}};
    if (dumpName) {
        parts.push_back({"crash_dump_file0", *dumpName});
        parts.push_back({"crash_dump_file0", dump, *dumpName});
    }
    return parts;
}

//! \return a POST of \p parts to the intake, laid out as the crash reporter lays out a body:
//! without a file part, an opening delimiter comes directly before the closing one.
inline std::string uploadRequest(const std::vector<UploadPart>& parts, int port) {
    const std::string boundary = kBoundary;
    std::string body;
    for (const UploadPart& part : parts) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + part.name + "\"";
        if (part.fileName) {
            body +=
                "; filename=\"" + *part.fileName + "\"\r\nContent-Type: application/octet-stream";
        }
        body += "\r\n\r\n" + part.value + "\r\n";
    }
    const bool file = std::any_of(parts.begin(), parts.end(),
                                  [](const UploadPart& part) { return part.fileName.has_value(); });
    if (!file) {
        body += "--" + boundary + "\r\n\r\n";
    }
    body += "--" + boundary + "--\r\n";
    return "POST /crash_reporter/reporter.php HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nUser-Agent: Kelo Crash Reporter\r\nConnection: close\r\n"
           "Content-Type: multipart/form-data; boundary=" +
           boundary + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

//! \return the intake's answer to \p parts.
inline kelo::test::HttpResponse upload(const std::vector<UploadPart>& parts, int port) {
    return kelo::test::httpExchange(port, uploadRequest(parts, port), 30000);
}

//! \return a dump that the test's stand-in of the signature program reads as a crash in
//! \p function of \p version; \p salt makes distinct bytes for the same crash.
inline std::string fakeDump(const std::string& version, const std::string& function,
                            const std::string& salt = "") {
    return "MDMP\nversion " + version + "\nfunction " + function + "\nsalt " + salt + "\n";
}

} // namespace kelo::collector::test
