#include "kelo/platform/UploadSession.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace kelo::platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

bool initialiseCurlOnce() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ok;
}

// libcurl pulls the body through a read callback while the caller pushes it piece by
// piece. The transfer runs on a helper thread; write() puts each piece into a bounded
// hand-off buffer that the read callback drains, so small pieces still leave in large
// sends.
class CurlUploadSession final : public UploadSession {
public:
    explicit CurlUploadSession(const UploadTimeouts& timeouts) : timeouts_(timeouts) {}
    ~CurlUploadSession() override { close(); }

    bool open(const std::string& userAgent) override {
        if (easy_ || !initialiseCurlOnce()) {
            return false;
        }
        easy_ = curl_easy_init();
        if (!easy_) {
            return false;
        }
        // Threads and signals do not mix; the threaded resolver keeps timeouts working.
        curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
        return curl_easy_setopt(easy_, CURLOPT_USERAGENT, userAgent.c_str()) == CURLE_OK;
    }

    bool connect(const std::string& host, std::uint16_t port, bool tls) override {
        if (!easy_ || host.empty() || port == 0) {
            return false;
        }
        // An IPv6 address needs its brackets inside a URL.
        const bool ipv6 = host.find(':') != std::string::npos && host.front() != '[';
        origin_ = std::string(tls ? "https://" : "http://") + (ipv6 ? "[" + host + "]" : host) +
                  ":" + std::to_string(port);
        if (tls) {
            // The server's certificate and name are always checked. OpenSSL's own variable
            // names another trusted bundle (libcurl otherwise uses only its built-in path).
            curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
            curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
            const char* bundle = std::getenv("SSL_CERT_FILE");
            if (bundle != nullptr && bundle[0] != '\0') {
                curl_easy_setopt(easy_, CURLOPT_CAINFO, bundle);
            }
        }
        return true;
    }

    bool openRequest(const std::string& method, const std::string& path) override {
        if (!easy_ || origin_.empty() || path.empty() || path.front() != '/') {
            return false;
        }
        const std::string url = origin_ + path;
        bool ok = curl_easy_setopt(easy_, CURLOPT_URL, url.c_str()) == CURLE_OK;
        ok = ok && curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1) == CURLE_OK;
        ok = ok && curl_easy_setopt(easy_, CURLOPT_POST, 1L) == CURLE_OK;
        if (ok && method != "POST") {
            ok = curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.c_str()) == CURLE_OK;
        }
        requestOpen_ = ok;
        return ok;
    }

    bool start(const std::string& headers, std::uint32_t totalLength) override {
        if (!requestOpen_ || performer_.joinable()) {
            return false;
        }
        // The caller's header lines, then no Accept (the request names no accepted types)
        // and no Expect: a server that never answers "100 Continue" would delay the body.
        std::size_t from = 0;
        while (from < headers.size()) {
            std::size_t to = headers.find("\r\n", from);
            if (to == std::string::npos) {
                to = headers.size();
            }
            if (to > from) {
                headerList_ =
                    curl_slist_append(headerList_, headers.substr(from, to - from).c_str());
            }
            from = to + 2;
        }
        headerList_ = curl_slist_append(headerList_, "Accept:");
        headerList_ = curl_slist_append(headerList_, "Expect:");

        curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headerList_);
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(totalLength));
        curl_easy_setopt(easy_, CURLOPT_READFUNCTION, &CurlUploadSession::readBody);
        curl_easy_setopt(easy_, CURLOPT_READDATA, this);
        curl_easy_setopt(easy_, CURLOPT_UPLOAD_BUFFERSIZE, static_cast<long>(kSendBytes));
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlUploadSession::discardAnswer);
        curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &CurlUploadSession::watchProgress);
        curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts_.connectMs));
        // A server that trickles its answer shows progress forever; the whole request ends.
        curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, static_cast<long>(timeouts_.totalMs));

        {
            std::lock_guard lock(mutex_);
            bodyLeft_ = totalLength;
            buffer_.reserve(kBufferBytes);
            lastActivity_ = SteadyClock::now();
        }
        performer_ = std::thread([this] {
            const CURLcode result = curl_easy_perform(easy_);
            std::lock_guard lock(mutex_);
            result_ = result;
            finished_ = true;
            changed_.notify_all();
        });

        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return bodyAsked_ || finished_; });
        return bodyAsked_;
    }

    bool write(const void* data, std::size_t size) override {
        std::unique_lock lock(mutex_);
        if (!bodyAsked_ || finished_ || size > bodyLeft_) {
            return false;
        }
        // Into the hand-off buffer, waiting whenever it is full: the body streams
        // through a bounded buffer, never held whole.
        const char* piece = static_cast<const char*>(data);
        while (size > 0) {
            changed_.wait(lock, [this] { return pending() < kBufferBytes || finished_; });
            if (finished_) {
                return false;
            }
            if (buffer_.size() >= kBufferBytes) {
                // The bytes already taken make room; the buffer never grows past its size.
                buffer_.erase(0, taken_);
                taken_ = 0;
            }
            const std::size_t n = std::min(size, kBufferBytes - buffer_.size());
            buffer_.append(piece, n);
            piece += n;
            size -= n;
            bodyLeft_ -= n;
            // The transfer waits for a whole send's worth or the end of the body.
            if (pending() >= kSendBytes || bodyLeft_ == 0) {
                changed_.notify_all();
            }
        }
        return true;
    }

    bool end() override {
        std::unique_lock lock(mutex_);
        if (!bodyAsked_) {
            return false;
        }
        if (bodyLeft_ > 0) {
            // A body cut short would leave the transfer waiting for pieces that never come.
            abandoned_ = true;
            changed_.notify_all();
        }
        changed_.wait(lock, [this] { return finished_; });
        return result_ == CURLE_OK && bodyLeft_ == 0;
    }

    void close() override {
        {
            std::lock_guard lock(mutex_);
            abandoned_ = true;
            changed_.notify_all();
        }
        if (performer_.joinable()) {
            performer_.join();
        }
        if (easy_) {
            curl_easy_cleanup(easy_);
            easy_ = nullptr;
        }
        if (headerList_) {
            curl_slist_free_all(headerList_);
            headerList_ = nullptr;
        }
        requestOpen_ = false;
    }

private:
    static std::size_t readBody(char* buffer, std::size_t size, std::size_t count, void* self) {
        auto& session = *static_cast<CurlUploadSession*>(self);
        std::unique_lock lock(session.mutex_);
        session.bodyAsked_ = true;
        session.changed_.notify_all();
        // A whole send's worth (or the rest of the body): the caller's 1 KiB pieces would
        // otherwise wake this thread, and leave as a send, one by one.
        const std::size_t wanted = std::min<std::uint64_t>(size * count, kSendBytes);
        session.changed_.wait(lock, [&session, wanted] {
            return session.pending() >= wanted || session.bodyLeft_ == 0 || session.abandoned_;
        });
        if (session.abandoned_) {
            return CURL_READFUNC_ABORT;
        }
        const std::size_t n = std::min(session.pending(), size * count);
        std::memcpy(buffer, session.buffer_.data() + session.taken_, n);
        session.taken_ += n;
        if (session.taken_ == session.buffer_.size()) {
            session.buffer_.clear();
            session.taken_ = 0;
        }
        // Time spent waiting for the caller's next piece is not the server's stall.
        session.lastActivity_ = SteadyClock::now();
        session.changed_.notify_all();
        return n;
    }

    static std::size_t discardAnswer(char*, std::size_t size, std::size_t count, void*) {
        return size * count;
    }

    // Ends the transfer when it is abandoned or when nothing has moved for too long.
    static int watchProgress(void* self, curl_off_t, curl_off_t downloaded, curl_off_t,
                             curl_off_t uploaded) {
        auto& session = *static_cast<CurlUploadSession*>(self);
        std::lock_guard lock(session.mutex_);
        if (session.abandoned_) {
            return 1;
        }
        const auto now = SteadyClock::now();
        if (downloaded != session.downloaded_ || uploaded != session.uploaded_) {
            session.downloaded_ = downloaded;
            session.uploaded_ = uploaded;
            session.lastActivity_ = now;
        }
        return now - session.lastActivity_ > std::chrono::milliseconds(session.timeouts_.stallMs)
                   ? 1
                   : 0;
    }

    const UploadTimeouts timeouts_;
    CURL* easy_ = nullptr;
    curl_slist* headerList_ = nullptr;
    std::string origin_;
    bool requestOpen_ = false;
    std::thread performer_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t pending() const { return buffer_.size() - taken_; }

    // libcurl sends kSendBytes at a time while the caller fills the rest of the buffer.
    static constexpr std::size_t kSendBytes = 128 * 1024;
    static constexpr std::size_t kBufferBytes = 2 * kSendBytes;
    std::string buffer_; // body bytes written and not yet taken by libcurl, from taken_ on
    std::size_t taken_ = 0;
    std::uint64_t bodyLeft_ = 0;
    bool bodyAsked_ = false;
    bool finished_ = false;
    bool abandoned_ = false;
    CURLcode result_ = CURLE_OK;
    curl_off_t downloaded_ = 0;
    curl_off_t uploaded_ = 0;
    SteadyClock::time_point lastActivity_;
};

} // namespace

std::unique_ptr<UploadSession> UploadSession::create(const UploadTimeouts& timeouts) {
    return std::make_unique<CurlUploadSession>(timeouts);
}

} // namespace kelo::platform
