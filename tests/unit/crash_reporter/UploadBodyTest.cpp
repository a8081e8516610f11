/*
 * Runs the upload worker's RunUpload on the test thread against a local RawHttpServer, through a
 * platform session wrapped to record each write's size. The received request is compared byte for
 * byte with multipart text rebuilt by the helpers here, which take the boundary as a parameter so
 * a replacement boundary can be checked throughout the body. A RecordingPostTarget collects the
 * statuses the worker posts, and they are compared as stage texts and percentages. Cases cover
 * field order, empty fields, the dump's 1024-byte writes and progress, replacing the preferred
 * boundary when it occurs in the content, and quoting of the file name.
 */
#include "CHttpUploadProc.h"
#include "CrashTestDoubles.h"
#include "UploadStatus.h"

#include "kelo/test/Files.h"
#include "kelo/test/RawHttpServer.h"
#include "kelo/test/TempFolder.h"

#include <gtest/gtest.h>

namespace kelo::crash::test {
namespace {

using kelo::test::RawHttpReply;
using kelo::test::RawHttpRequest;
using kelo::test::RawHttpServer;

// The preferred boundary; each delimiter in the body is two hyphens followed by it.
const std::string B = "---------------------------7d629031603ca";

// One part's header and value, closed by the delimiter that opens the next part. The body starts
// with a delimiter, so concatenated fields form an unbroken chain.
std::string field(const std::string& name, const std::string& value,
                  const std::string& boundary = B) {
    return "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n--" +
           boundary + "\r\n";
}

// Header of the file part; the dump's bytes follow it directly.
std::string filePart(const std::string& name) {
    return "Content-Disposition: form-data; name=\"crash_dump_file0\"; filename=\"" + name +
           "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
}

// Bytes that are not text: each value is (i*7+3) mod 256, so index 0 gives 3 and index 1 gives 10.
// Every byte value appears once in each 256 bytes, since 7 and 256 share no factor.
std::string dumpBytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7 + 3) % 256);
    }
    return bytes;
}

// A session of the platform that also notes the size of every write.
class WriteCountingSession : public platform::UploadSession {
public:
    // The writes vector is held by reference, so it must outlive the session; send() passes the
    // vector of the Upload it is filling.
    explicit WriteCountingSession(std::vector<std::size_t>& writes)
        : m_inner(platform::UploadSession::create({2000, 5000})), m_writes(writes) {}
    bool open(const std::string& agent) override { return m_inner->open(agent); }
    bool connect(const std::string& host, std::uint16_t port, bool tls) override {
        return m_inner->connect(host, port, tls);
    }
    bool openRequest(const std::string& method, const std::string& path) override {
        return m_inner->openRequest(method, path);
    }
    bool start(const std::string& headers, std::uint32_t total) override {
        return m_inner->start(headers, total);
    }
    bool write(const void* data, std::size_t size) override {
        // Recorded before forwarding, so a failing write still counts.
        m_writes.push_back(size);
        return m_inner->write(data, size);
    }
    bool end() override { return m_inner->end(); }
    void close() override { m_inner->close(); }

private:
    std::unique_ptr<platform::UploadSession> m_inner;
    std::vector<std::size_t>& m_writes;
};

struct Upload {
    RawHttpRequest request;
    std::vector<std::string> statuses;
    std::vector<std::size_t> writes;
    // Stays -1 until RunUpload's result is stored.
    int result = -1;
};

class UploadBodyTest : public ::testing::Test {
protected:
    std::string writeDump(const std::string& name, const std::string& bytes) {
        const auto path = folder.path() / name;
        kelo::test::writeFile(path, bytes);
        return path.string();
    }

    Upload send(const std::string& dumpPath, const std::string& account,
                const std::string& description, const std::string& consoleLog = "") {
        Upload upload;
        // One 200 reply per call, since a test may send more than once against the same server.
        server.addReply(RawHttpReply::answer(200, "OK"));
        auto target = std::make_shared<RecordingPostTarget>();
        // The factory captures upload by reference, so the write sizes land in the Upload that
        // send() returns.
        auto worker = CHttpUploadProc::Create(
            [&upload] { return std::make_unique<WriteCountingSession>(upload.writes); },
            {"127.0.0.1", static_cast<std::uint16_t>(server.port())});
        worker->m_hNotifyWnd = target;
        worker->m_nNotifyMsg = WM_UPLOAD_STATUS;
        worker->m_szDumpPath = dumpPath;
        // A dump is sent only when a path is given.
        worker->m_bHasDump = !dumpPath.empty();
        worker->m_szAccount = account;
        worker->m_szDescription = description;
        worker->m_szConsoleLog = consoleLog;
        // Counts the earlier requests, so the wait is for this call's request even when a test
        // sends twice.
        const std::size_t before = server.requests().size();
        upload.result = worker->RunUpload();
        EXPECT_TRUE(server.waitForRequests(before + 1, 5000));
        const auto requests = server.requests();
        if (!requests.empty()) {
            upload.request = requests.back();
        }
        for (const Posted& posted : target->messages()) {
            EXPECT_EQ(posted.message, WM_UPLOAD_STATUS);
        }
        // Stages appear as their texts and progress as decimal percentages, as the expected lists
        // show.
        upload.statuses = describe(target->messages());
        return upload;
    }

    kelo::test::TempFolder folder{"kelo-crash-body"};
    RawHttpServer server;
};

void expectRequestHead(const RawHttpRequest& request, int port, const std::string& boundary = B) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/crash_reporter/reporter.php");
    EXPECT_EQ(request.version, "HTTP/1.1");
    EXPECT_EQ(request.header("Host"), "127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(request.header("User-Agent"), "Kelo Crash Reporter");
    EXPECT_EQ(request.header("Content-Type"), "multipart/form-data; boundary=" + boundary);
    // The announced length must equal what arrived.
    EXPECT_EQ(request.header("Content-Length"), std::to_string(request.body.size()));
    EXPECT_FALSE(request.header("Expect").has_value());
    EXPECT_FALSE(request.header("Accept").has_value());
    EXPECT_TRUE(request.complete);
    // Nothing follows the announced body.
    EXPECT_EQ(request.raw.substr(request.raw.size() - request.body.size()), request.body);
}

TEST_F(UploadBodyTest, WithoutDumpTheBodyHoldsTheThreeFieldsAndTheDelimiterPair) {
    // The description's CRLF is sent unchanged, not escaped.
    const Upload upload = send("", "kelo_user", "点了开始就崩溃\r\n第二行", "log line");

    expectRequestHead(upload.request, server.port());
    EXPECT_EQ(upload.request.body, "--" + B + "\r\n" + field("passport", "kelo_user") +
                                       field("crashDesc", "点了开始就崩溃\r\n第二行") +
                                       field("console_log", "log line") + "\r\n--" + B + "--\r\n");
    // Without a dump, the send stage is the data one and progress goes straight from 10 to 90. The
    // worker returns 1 on success.
    EXPECT_EQ(upload.statuses,
              (std::vector<std::string>{"打开文件", "5", "初始化网络", "初始化网络连接", "开始通信",
                                        "10", "发送数据", "90", "等待回应", "100", "完成"}));
    EXPECT_EQ(upload.result, 1);
}

TEST_F(UploadBodyTest, EmptyFieldsAreStillSent) {
    // An empty account, description and log still produce their parts, with empty values.
    const Upload upload = send("", "", "");

    EXPECT_EQ(upload.request.body, "--" + B + "\r\n" + field("passport", "") +
                                       field("crashDesc", "") + field("console_log", "") +
                                       "\r\n--" + B + "--\r\n");
}

// The dump travels unchanged in 1024-byte writes; progress counts the dump's bytes only.
TEST_F(UploadBodyTest, DumpsAreStreamedInChunksWithProgress) {
    struct Case {
        std::size_t size;
        std::vector<std::size_t> dumpWrites;
    };
    // 0 bytes gives no dump writes, 1024 gives one full write, and 3000 gives two full writes and
    // then 952, since 3000 - 2048 = 952.
    for (const Case& c : {Case{0, {}}, Case{1024, {1024}}, Case{3000, {1024, 1024, 952}}}) {
        SCOPED_TRACE("dump of " + std::to_string(c.size) + " bytes");
        const std::string dump = dumpBytes(c.size);
        const Upload upload = send(writeDump("20261212-0931.dat", dump), "帐号", "描述");

        const std::string head = "--" + B + "\r\n" + field("passport", "帐号") +
                                 field("crashDesc", "描述") + field("console_log", "") +
                                 field("crash_dump_file0", "20261212-0931.dat") +
                                 filePart("20261212-0931.dat");
        const std::string tail = "\r\n--" + B + "--\r\n";
        expectRequestHead(upload.request, server.port());
        EXPECT_EQ(upload.request.body, head + dump + tail);

        // The head goes out in one write and the tail in another, around the dump's pieces.
        std::vector<std::size_t> writes{head.size()};
        writes.insert(writes.end(), c.dumpWrites.begin(), c.dumpWrites.end());
        writes.push_back(tail.size());
        EXPECT_EQ(upload.writes, writes);

        std::vector<std::string> statuses{"打开文件", "5",  "初始化网络", "初始化网络连接",
                                          "开始通信", "10", "发送文件"};
        // Each percentage is 10 plus the dump bytes sent so far as a share of the whole body,
        // scaled to 80 and truncated. A repeat of the previous value posts nothing, so only
        // changes are expected.
        const float total = static_cast<float>(head.size() + dump.size() + tail.size());
        std::size_t sent = 0;
        std::string last = "10";
        for (const std::size_t chunk : c.dumpWrites) {
            sent += chunk;
            const std::string value =
                std::to_string(10 + static_cast<int>(static_cast<float>(sent) / total * 80.0f));
            if (value != last) {
                statuses.push_back(value);
                last = value;
            }
        }
        // For an empty dump the loop adds nothing, and the statuses jump from the file stage to
        // 90.
        for (const char* rest : {"90", "等待回应", "100", "完成"}) {
            statuses.push_back(rest);
        }
        EXPECT_EQ(upload.statuses, statuses);
    }
}

TEST_F(UploadBodyTest, ProgressIsPostedOnlyWhenThePercentageChanges) {
    // 400 KiB gives 400 dump writes of 1024 bytes.
    const Upload upload = send(writeDump("big.dat", dumpBytes(400 * 1024)), "", "");

    std::vector<int> progress;
    for (const std::string& status : upload.statuses) {
        if (!status.empty() && std::isdigit(static_cast<unsigned char>(status[0]))) {
            progress.push_back(std::stoi(status));
        }
    }
    // 400 chunks, but one message per percent at most: 5, 10, 11..89, 90, 100.
    ASSERT_GE(progress.size(), 4u);
    EXPECT_LE(progress.size(), 84u);
    // Strictly rising values mean no percentage is posted twice.
    for (std::size_t i = 1; i < progress.size(); ++i) {
        EXPECT_LT(progress[i - 1], progress[i]);
    }
    EXPECT_EQ(upload.request.body.size(), std::stoul(*upload.request.header("Content-Length")));
}

TEST_F(UploadBodyTest, ABoundaryFoundInTheContentIsReplaced) {
    // The preferred boundary inside the dump, straddling two of the 1 KiB send pieces.
    std::string dump = dumpBytes(1000) + "\r\n--" + B + "\r\n" + dumpBytes(500);
    // The boundary starts at byte 1004 of the dump, so it runs past the end of the first 1024-byte
    // piece.
    const Upload upload = send(writeDump("x.dat", dump), "", "");

    const std::string contentType = *upload.request.header("Content-Type");
    const std::string boundary = contentType.substr(contentType.find('=') + 1);
    // The replacement keeps B's length and its 27 leading hyphens.
    ASSERT_NE(boundary, B);
    EXPECT_EQ(boundary.size(), B.size());
    EXPECT_EQ(boundary.substr(0, 27), std::string(27, '-'));
    // The body opens with two hyphens and the new boundary at offset 2, and it ends with the
    // closing delimiter.
    EXPECT_EQ(upload.request.body.find(boundary), 2u);
    EXPECT_EQ(upload.request.body.substr(upload.request.body.size() - boundary.size() - 4),
              boundary + "--\r\n");
    EXPECT_NE(upload.request.body.find(dump), std::string::npos);

    // The same holds for the texts.
    const Upload second = send("", "", "a description quoting " + B);
    // Finding B in a text field also changes the boundary.
    EXPECT_NE(*second.request.header("Content-Type"), "multipart/form-data; boundary=" + B);
}

// The dump is scanned in 64 KiB pieces: a boundary split across two of them is found too.
TEST_F(UploadBodyTest, ABoundaryAcrossTwoScanPiecesIsReplaced) {
    constexpr std::size_t kScanPiece = 64 * 1024;
    // The boundary starts this many bytes before the end of the first 64 KiB scan piece; for
    // before = 1, only its first hyphen lies in that piece.
    for (std::size_t before = 1; before < B.size(); ++before) {
        SCOPED_TRACE(std::to_string(before) + " bytes of the boundary before the scan piece's end");
        const std::string dump = dumpBytes(kScanPiece - before) + B + dumpBytes(100);
        const Upload upload = send(writeDump("x.dat", dump), "", "");

        const std::string contentType = *upload.request.header("Content-Type");
        const std::string boundary = contentType.substr(contentType.find('=') + 1);
        ASSERT_NE(boundary, B);
        expectRequestHead(upload.request, server.port(), boundary);
        // The rebuilt body uses the replacement boundary everywhere and keeps the dump unchanged.
        EXPECT_EQ(upload.request.body,
                  "--" + boundary + "\r\n" + field("passport", "", boundary) +
                      field("crashDesc", "", boundary) + field("console_log", "", boundary) +
                      field("crash_dump_file0", "x.dat", boundary) + filePart("x.dat") + dump +
                      "\r\n--" + boundary + "--\r\n");
    }
}

// The scan looks for the hyphens every boundary starts with: a boundary at the end of a
// longer run of hyphens is found too.
TEST_F(UploadBodyTest, ABoundaryAtTheEndOfARunOfHyphensIsReplaced) {
    // B itself starts with 27 hyphens, so these runs hold 28 to 127 hyphens in all. The counts
    // around 27 check that a scan starting at the first hyphen of a run still finds the boundary
    // that ends it.
    for (const std::size_t extra : {1, 26, 27, 28, 100}) {
        SCOPED_TRACE(std::to_string(extra) + " hyphens before the boundary");
        const std::string dump = dumpBytes(500) + std::string(extra, '-') + B + dumpBytes(100);
        const Upload upload = send(writeDump("x.dat", dump), "", "");

        const std::string contentType = *upload.request.header("Content-Type");
        EXPECT_NE(contentType.substr(contentType.find('=') + 1), B);
        EXPECT_NE(upload.request.body.find(dump), std::string::npos);
    }
}

TEST_F(UploadBodyTest, AFileNameIsQuotedInItsHeader) {
    const Upload upload = send(writeDump("crash \"7\".dat", "MDMP"), "", "");

    // A double quote in the file part's header is written as %22.
    EXPECT_NE(upload.request.body.find("filename=\"crash %227%22.dat\"\r\n"), std::string::npos);
    // The text field keeps the name as it is.
    EXPECT_NE(upload.request.body.find(field("crash_dump_file0", "crash \"7\".dat")),
              std::string::npos);
}

} // namespace
} // namespace kelo::crash::test
