/*
 * Drives the crash-report upload worker against a loopback HTTP server on this machine. It checks
 * the exact multipart request the worker sends, and that a server which never finishes its answer
 * cannot hold the worker past its request deadline. CapturingServer accepts one connection on its
 * own thread and records the request until its Content-Length is met, then answers or trickles.
 * request() stops the server and returns the bytes, so it is called only after the worker has
 * sent. send() sets up a worker with a fixed account, description and log, runs the upload on the
 * calling thread and returns what the server received.
 */
#include <winsock2.h>

#include "WinTestSupport.h"

#include "CHttpUploadProc.h"
#include "PostTarget.h"
#include "UploadStatus.h"

#include <gtest/gtest.h>

#include "kelo/platform/UploadSession.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace kelo::wintest {
namespace {

// The crash report upload through WinINet: the same worker and body as on Linux, so the
// expected bytes are the ones the Linux build's tests expect of libcurl.
const std::string B = "---------------------------7d629031603ca";

// Each field part ends with CRLF, "--" and the boundary, so parts chain directly after the body's
// opening "--B\r\n".
std::string field(const std::string& name, const std::string& value) {
    return "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n--" + B +
           "\r\n";
}

// One HTTP exchange on loopback: keeps every byte of the request, answers 200 (or, when
// trickling, sends the answer's head one byte every 100 ms, never ending it).
class CapturingServer {
public:
    // The address keeps port 0, so the system picks a free port, which getsockname reads back.
    explicit CapturingServer(bool trickle = false) : trickle_(trickle) {
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
        listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 1);
        int length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // The thread starts last, since serveOne uses the listener and the port.
        thread_ = std::thread([this] { serveOne(); });
    }
    ~CapturingServer() {
        // Closing the listener makes a pending accept fail, so the join cannot block when no
        // client ever connected.
        stopped_ = true;
        ::closesocket(listener_);
        if (thread_.joinable())
            thread_.join();
        ::WSACleanup();
    }
    std::uint16_t port() const { return port_; }
    // Ends the exchange (a trickle too). \return the request's bytes.
    std::string request() {
        // Stops a trickle loop. The join means received_ is read only after the server thread has
        // finished writing it.
        stopped_ = true;
        if (thread_.joinable())
            thread_.join();
        return received_;
    }

private:
    void serveOne() {
        const SOCKET connection = ::accept(listener_, nullptr, nullptr);
        if (connection == INVALID_SOCKET)
            return;
        char buffer[8192];
        // Stays npos until both the end of the head and Content-Length are seen. The loop then
        // reads until that many bytes arrive or the peer closes.
        std::size_t wanted = std::string::npos;
        while (wanted == std::string::npos || received_.size() < wanted) {
            const int n = ::recv(connection, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            received_.append(buffer, static_cast<std::size_t>(n));
            const std::size_t headEnd = received_.find("\r\n\r\n");
            const std::size_t length = received_.find("Content-Length: ");
            // Content-Length must come before the head's end so a match inside the body is
            // ignored. For example, a head ending at 200 with length 3500 wants 200 + 4 + 3500 =
            // 3704 bytes; 16 is the length of "Content-Length: ".
            if (wanted == std::string::npos && headEnd != std::string::npos &&
                length != std::string::npos && length < headEnd)
                wanted = headEnd + 4 + std::stoul(received_.substr(length + 16));
        }
        const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nOK";
        if (trickle_) {
            // The header line is never ended, so the client keeps waiting for the rest of the
            // head.
            const std::string head = "HTTP/1.1 200 OK\r\nX-Slow: ";
            ::send(connection, head.data(), static_cast<int>(head.size()), 0);
            // The loop ends when request() or the destructor sets stopped_, or when the client has
            // gone and send fails.
            while (!stopped_ && ::send(connection, "z", 1, 0) == 1)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } else {
            ::send(connection, answer, sizeof answer - 1, 0);
        }
        ::shutdown(connection, SD_SEND);
        ::closesocket(connection);
    }

    const bool trickle_;
    // Atomic because the test thread sets it while the server thread reads it.
    std::atomic<bool> stopped_{false};
    SOCKET listener_ = INVALID_SOCKET;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::string received_;
};

class NoPosts : public crash::PostTarget {
public:
    void post(std::uint32_t, std::int32_t, std::int32_t) override {}
};

// Keeps the last status the worker posted.
class LastPost : public crash::PostTarget {
public:
    // Only the status code is kept. The atomic lets the worker's thread post while the test thread
    // reads.
    void post(std::uint32_t, std::int32_t code, std::int32_t) override { last_ = code; }
    std::int32_t last() const { return last_; }

private:
    std::atomic<std::int32_t> last_{0};
};

std::string send(CapturingServer& server, const std::string& dumpPath, int& result) {
    auto worker = crash::CHttpUploadProc::Create({}, {"127.0.0.1", server.port()});
    worker->m_hNotifyWnd = std::make_shared<NoPosts>();
    worker->m_szDumpPath = dumpPath;
    // A dump part is attached only when a path is given.
    worker->m_bHasDump = !dumpPath.empty();
    worker->m_szAccount = "kelo_user";
    worker->m_szDescription = "点了开始就崩溃\r\n第二行";
    worker->m_szConsoleLog = "log line";
    // RunUpload runs on this thread, so the exchange is over before server.request() joins the
    // server.
    result = worker->RunUpload();
    return server.request();
}

TEST(WinInetUploadTest, TheReportGoesOutAsOnLinux) {
    TempFolder temp;
    // The pattern (i * 7 + 3) % 256 takes every byte value, nulls and CR/LF included, since 7 is
    // odd. Any text-mode change or cut in the body would show.
    std::string dump(3000, '\0');
    for (std::size_t i = 0; i < dump.size(); ++i)
        dump[i] = static_cast<char>((i * 7 + 3) % 256);
    writeFile(temp.path() / "20261212-0931.dat", dump);
    CapturingServer server;
    int result = 0;

    const std::string request = send(server, (temp.path() / "20261212-0931.dat").string(), result);

    EXPECT_EQ(result, 1);
    const std::size_t headEnd = request.find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos) << request;
    // The head keeps the last header's CRLF, so every header line can be searched framed by CRLF
    // on both sides; the request line is checked apart at 744.
    const std::string head = request.substr(0, headEnd + 2);
    const std::string body = request.substr(headEnd + 4);
    // The description's CRLF goes out unchanged, and the dump's name is sent both as a plain field
    // and as the file part's filename.
    const std::string expectedBody =
        "--" + B + "\r\n" + field("passport", "kelo_user") +
        field("crashDesc", "点了开始就崩溃\r\n第二行") + field("console_log", "log line") +
        field("crash_dump_file0", "20261212-0931.dat") +
        "Content-Disposition: form-data; name=\"crash_dump_file0\"; "
        "filename=\"20261212-0931.dat\"\r\nContent-Type: application/octet-stream\r\n\r\n" +
        dump + "\r\n--" + B + "--\r\n";
    EXPECT_EQ(body, expectedBody);
    EXPECT_EQ(head.substr(0, head.find("\r\n")), "POST /crash_reporter/reporter.php HTTP/1.1");
    for (const std::string& line : {"Content-Type: multipart/form-data; boundary=" + B,
                                    std::string("User-Agent: Kelo Crash Reporter"),
                                    "Host: 127.0.0.1:" + std::to_string(server.port()),
                                    "Content-Length: " + std::to_string(expectedBody.size())})
        EXPECT_NE(head.find("\r\n" + line + "\r\n"), std::string::npos) << line << "\n" << head;
    // Without an Expect header, the body goes out at once instead of waiting for a 100-continue.
    EXPECT_EQ(head.find("Expect:"), std::string::npos) << head;
}

// WinINet limits each receive, not the whole answer: a server that trickles its answer's
// head would hold the report forever. The request's deadline ends it.
TEST(WinInetUploadTest, AServerTricklingItsAnswerEndsAtTheRequestDeadline) {
    CapturingServer server(true);
    auto worker = crash::CHttpUploadProc::Create(
        [] {
            // Short session limits, so the deadline ends the exchange well inside the 20 s wait
            // below.
            return platform::UploadSession::create({2000, 1000, 3000});
        },
        {"127.0.0.1", server.port()});
    auto posts = std::make_shared<LastPost>();
    worker->m_hNotifyWnd = posts;
    worker->m_szAccount = "kelo_user";
    // Start runs the upload on the worker's own thread; WaitForEnd bounds how long the test waits
    // for it.
    worker->Start();

    ASSERT_TRUE(worker->WaitForEnd(std::chrono::seconds(20))) << "still waiting for the answer";
    EXPECT_EQ(posts->last(), crash::UPLOAD_E_SEND_DATA); // after UPLOAD_E_WAIT_RESPONSE
    // The closing boundary reached the server, so the body was sent in full before the wait for
    // the answer began.
    EXPECT_NE(server.request().find("--\r\n"), std::string::npos) << "the body went out first";
}

} // namespace
} // namespace kelo::wintest
