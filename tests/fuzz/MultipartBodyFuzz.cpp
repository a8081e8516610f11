// The crash report's multipart body, as the upload worker sends it through a recording
// session: for any account, description, dump name and dump, the announced length is the
// body's length, the boundary occurs only at part boundaries, and an independent multipart
// reader gets every field and the dump back unchanged.
#include "CHttpUploadProc.h"
#include "FuzzCheck.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

using namespace kelo;

namespace {

struct Recorded {
    std::string headers;
    std::uint64_t total = 0;
    std::string body;
};

class RecordingSession : public platform::UploadSession {
public:
    explicit RecordingSession(Recorded& record) : record_(record) {}
    bool open(const std::string&) override { return true; }
    bool connect(const std::string&, std::uint16_t, bool) override { return true; }
    bool openRequest(const std::string&, const std::string&) override { return true; }
    bool start(const std::string& headers, std::uint32_t total) override {
        record_.headers = headers;
        record_.total = total;
        return true;
    }
    bool write(const void* data, std::size_t size) override {
        record_.body.append(static_cast<const char*>(data), size);
        return true;
    }
    bool end() override { return true; }
    void close() override {}

private:
    Recorded& record_;
};

struct Part {
    std::string headers;
    std::string content;
};

// Reads a body of "--B CRLF", parts each followed by "CRLF --B", and then either
// "CRLF" (more parts, or the end) or "--" CRLF (the close delimiter). Empty parts are
// passed over.
std::vector<Part> readMultipart(const std::string& body, const std::string& boundary) {
    std::vector<Part> parts;
    const std::string delimiter = "\r\n--" + boundary;
    KELO_FUZZ_CHECK(body.rfind("--" + boundary + "\r\n", 0) == 0);
    std::size_t pos = boundary.size() + 4;
    while (pos < body.size()) {
        const std::size_t end = body.find(delimiter, pos);
        KELO_FUZZ_CHECK(end != std::string::npos);
        const std::string part = body.substr(pos, end - pos);
        const std::size_t headEnd = part.find("\r\n\r\n");
        // The body without a dump keeps one empty part before its close delimiter.
        if (!part.empty()) {
            KELO_FUZZ_CHECK(headEnd != std::string::npos);
            parts.push_back({part.substr(0, headEnd), part.substr(headEnd + 4)});
        }
        pos = end + delimiter.size();
        if (body.compare(pos, 4, "--\r\n") == 0) {
            KELO_FUZZ_CHECK(pos + 4 == body.size());
            break;
        }
        KELO_FUZZ_CHECK(body.compare(pos, 2, "\r\n") == 0);
        pos += 2;
    }
    return parts;
}

std::string nameOf(const Part& part) {
    const std::string marker = "form-data; name=\"";
    const std::size_t at = part.headers.find(marker);
    KELO_FUZZ_CHECK(at != std::string::npos);
    const std::size_t end = part.headers.find('"', at + marker.size());
    return part.headers.substr(at + marker.size(), end - at - marker.size());
}

// The file name parameter as sent, still quoted.
std::string quotedFileNameOf(const Part& part) {
    const std::string marker = "; filename=\"";
    const std::size_t at = part.headers.find(marker);
    const std::size_t end = part.headers.find("\"\r\n", at + marker.size());
    KELO_FUZZ_CHECK(at != std::string::npos && end != std::string::npos);
    return part.headers.substr(at + marker.size(), end - at - marker.size());
}

// A quoted-string may hold neither the quote nor a line break: those are percent-encoded.
std::string expectedQuoting(const std::string& name) {
    std::string quoted;
    for (const char c : name)
        quoted += c == '"' ? "%22" : c == '\r' ? "%0D" : c == '\n' ? "%0A" : std::string(1, c);
    return quoted;
}

const std::filesystem::path& dumpFolder() {
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() /
                    ("kelo-fuzz-multipart-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string account = input.ConsumeRandomLengthString(64);
    const std::string description = input.ConsumeRandomLengthString(256);
    std::string fileName = input.ConsumeRandomLengthString(32);
    const bool withDump = input.ConsumeBool();
    const std::string dump = input.ConsumeRemainingBytesAsString();
    // The dump's name comes from a folder listing: one name, no separator, no NUL.
    for (char& c : fileName) {
        if (c == '/' || c == '\0')
            c = '_';
    }
    fileName += ".dat";
    const std::filesystem::path dumpPath = dumpFolder() / fileName;
    if (withDump) {
        std::ofstream(dumpPath, std::ios::binary | std::ios::trunc) << dump;
    }

    Recorded record;
    auto upload = crash::CHttpUploadProc::Create(
        [&record] { return std::make_unique<RecordingSession>(record); }, {"127.0.0.1", 80});
    upload->m_szAccount = account;
    upload->m_szDescription = description;
    upload->m_szDumpPath = dumpPath.string();
    upload->m_bHasDump = withDump;
    const int result = upload->RunUpload();
    std::filesystem::remove(dumpPath);
    KELO_FUZZ_CHECK(result == 1);

    KELO_FUZZ_CHECK(record.total == record.body.size());
    const std::string announce = "Content-Type: multipart/form-data; boundary=";
    KELO_FUZZ_CHECK(record.headers.rfind(announce, 0) == 0);
    KELO_FUZZ_CHECK(record.headers.size() > announce.size() + 2);
    const std::string boundary =
        record.headers.substr(announce.size(), record.headers.size() - announce.size() - 2);
    KELO_FUZZ_CHECK(!boundary.empty());

    const std::vector<Part> parts = readMultipart(record.body, boundary);
    std::map<std::string, std::string> fields;
    std::string uploadedName;
    std::string uploadedDump;
    bool sawFile = false;
    for (const Part& part : parts) {
        KELO_FUZZ_CHECK(part.headers.find(boundary) == std::string::npos);
        if (part.headers.find("; filename=\"") != std::string::npos) {
            sawFile = true;
            uploadedName = quotedFileNameOf(part);
            uploadedDump = part.content;
        } else {
            fields[nameOf(part)] = part.content;
        }
    }
    KELO_FUZZ_CHECK(fields["passport"] == account);
    KELO_FUZZ_CHECK(fields["crashDesc"] == description);
    KELO_FUZZ_CHECK(fields.count("console_log") == 1);
    KELO_FUZZ_CHECK(sawFile == withDump);
    if (withDump) {
        KELO_FUZZ_CHECK(fields["crash_dump_file0"] == fileName);
        KELO_FUZZ_CHECK(uploadedName == expectedQuoting(fileName));
        KELO_FUZZ_CHECK(uploadedDump == dump);
    }
    return 0;
}
