/*
 * Runs one crash report upload on a detached thread. RunUpload opens the dump, a session, a
 * connection and a POST request, then SendWithFile or SendFieldsOnly picks a multipart boundary
 * that no content contains, writes the headers, head, file chunks and tail, and waits for the
 * answer. Each step posts its stage through PostStatus, which first passes a gate that the dialog
 * can close with HoldStill and LetGo, and which posts nothing once Cancel has set the flag.
 * Separate locks guard the cancel flag, the hold count and the life flags, so a hold never blocks
 * Cancel or WaitForEnd. The public fields must be filled before Start, because the thread reads
 * them without a lock.
 */
#include "CHttpUploadProc.h"

#include "MultipartBoundary.h"
#include "UploadStatus.h"

#include <algorithm>
#include <array>
#include <random>
#include <thread>
#include <vector>

namespace kelo::crash {
namespace {

// The dump is scanned in pieces of at most 64 KiB.
constexpr std::size_t kScanPieceSize = 64 * 1024;
// Each round tries the preferred boundary plus seven random alternatives, for at most four rounds.
constexpr std::size_t kBoundaryAlternatives = 7;
constexpr int kBoundaryRounds = 4;

// A file name inside a quoted header parameter: the quote, CR and LF are percent-encoded
// (RFC 7578, section 4.2, as browsers do), so the name cannot end the parameter or the line.
std::string quotedParameterValue(const std::string& value) {
    std::string quoted;
    // For example, a file name a"b.dat goes out as a%22b.dat; every other byte passes unchanged.
    for (const char c : value) {
        switch (c) {
        case '"':
            quoted += "%22";
            break;
        case '\r':
            quoted += "%0D";
            break;
        case '\n':
            quoted += "%0A";
            break;
        default:
            quoted += c;
        }
    }
    return quoted;
}

} // namespace

std::shared_ptr<CHttpUploadProc> CHttpUploadProc::Create(SessionFactory createSession,
                                                         ServerAddress server) {
    // An empty factory means the platform's own session.
    if (!createSession) {
        createSession = [] { return platform::UploadSession::create(); };
    }
    // Built with new because the constructor is private, which make_shared cannot reach; this also
    // ensures a shared owner exists for shared_from_this in Start.
    return std::shared_ptr<CHttpUploadProc>(
        new CHttpUploadProc(std::move(createSession), std::move(server)));
}

// The boundary starts as the preferred one, and ChooseBoundary replaces it before any body is
// built.
CHttpUploadProc::CHttpUploadProc(SessionFactory createSession, ServerAddress server)
    : m_createSession(std::move(createSession)), m_server(std::move(server)),
      m_strBoundary(MultipartBoundary::kPreferred) {}

void CHttpUploadProc::Start() {
    {
        std::lock_guard lock(m_lifeLock);
        // Only the first call starts a thread; later calls return.
        if (m_bStarted) {
            return;
        }
        m_bStarted = true;
    }
    // The thread owns a reference, so the worker outlives a dialog that lets go of it.
    std::thread([self = shared_from_this()] {
        self->RunUpload();
        std::lock_guard lock(self->m_lifeLock);
        // m_bEnded is set under m_lifeLock once RunUpload returns, whatever its result, and this
        // wakes WaitForEnd.
        self->m_bEnded = true;
        self->m_ended.notify_all();
    }).detach();
}

bool CHttpUploadProc::WaitForEnd(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_lifeLock);
    // A worker never started counts as ended, so the wait returns true at once; false means the
    // limit ran out first.
    return m_ended.wait_for(lock, limit, [this] { return !m_bStarted || m_bEnded; });
}

void CHttpUploadProc::HoldStill() {
    std::lock_guard lock(m_gateLock);
    // Only the count changes: a step already past the gate finishes, and the next one waits.
    ++m_nHolds;
}

void CHttpUploadProc::LetGo() {
    std::lock_guard lock(m_gateLock);
    // An unmatched LetGo leaves the count at zero, and only the last of nested holds wakes the
    // worker.
    if (m_nHolds > 0 && --m_nHolds == 0) {
        m_gateOpened.notify_all();
    }
}

void CHttpUploadProc::PassGate() {
    std::unique_lock lock(m_gateLock);
    // Blocks the worker thread while any hold is open; the predicate also covers spurious wakeups.
    m_gateOpened.wait(lock, [this] { return m_nHolds == 0; });
}

bool CHttpUploadProc::IsCancelled() const {
    std::lock_guard lock(m_csLock);
    return m_bCancelled;
}

void CHttpUploadProc::Cancel() {
    std::lock_guard lock(m_csLock);
    // Nothing clears the flag once it is set, so every later checkpoint ends the upload.
    m_bCancelled = true;
}

void CHttpUploadProc::PostStatus(std::int32_t code, std::int32_t value) {
    // The gate comes before the cancel check, so a post held up at the gate sees a cancel made
    // before LetGo and is dropped.
    PassGate();
    if (!IsCancelled() && m_hNotifyWnd) {
        // A worker with no notify target posts nothing.
        m_hNotifyWnd->post(m_nNotifyMsg, code, value);
    }
}

int CHttpUploadProc::FileProgress(std::uint64_t sent, std::uint32_t total) {
    // The 32-bit total wraps for a dump near 4 GiB, so more than it may be sent.
    if (total == 0) {
        // A zero total counts as the file part done, giving 90.
        return 90;
    }
    // For example, 512 of 1024 bytes gives 10 + 40 = 50; sent is clamped to total, so the result
    // stays between 10 and 90.
    return 10 + static_cast<int>(std::min<std::uint64_t>(sent, total) * 80 / total);
}

void CHttpUploadProc::PostProgress(int percent) {
    // m_nLastProgress starts at -1, so the first value always goes out, and a repeat such as 50
    // then 50 posts once.
    if (percent != m_nLastProgress) {
        m_nLastProgress = percent;
        PostStatus(UPLOAD_S_PROGRESS, percent);
    }
}

int CHttpUploadProc::RunUpload() {
    PostStatus(UPLOAD_S_OPEN_FILE, 0);
    DumpFile file;
    if (m_bHasDump) {
        // The file is opened only when the dialog found a dump; otherwise it stays unopened and
        // only the fields are sent.
        PassGate();
        if (!file.open(m_szDumpPath)) {
            PostStatus(UPLOAD_E_OPEN_FILE, 0);
            return 0;
        }
    }
    PostProgress(5);
    if (IsCancelled()) {
        return 1;
    }

    // The session closes its request, connection and session (those opened) on every way out.
    PostStatus(UPLOAD_S_INIT_NET, 0);
    PassGate();
    // The factory may return null, which is reported like a failed open.
    std::unique_ptr<platform::UploadSession> session = m_createSession();
    if (!session || !session->open(kUserAgent)) {
        PostStatus(UPLOAD_E_INIT_NET, 0);
        return 0;
    }
    if (IsCancelled()) {
        // Cancelled returns post nothing, since Cancel also silences PostStatus.
        return 0;
    }
    PostStatus(UPLOAD_S_CONNECT, 0);
    PassGate();
    if (!session->connect(m_server.host, m_server.port, m_server.tls)) {
        PostStatus(UPLOAD_E_CONNECT, 0);
        return 0;
    }
    if (IsCancelled()) {
        return 0;
    }
    PostStatus(UPLOAD_S_OPEN_REQUEST, 0);
    PassGate();
    if (!session->openRequest("POST", kPostPath)) {
        PostStatus(UPLOAD_E_OPEN_REQUEST, 0);
        return 0;
    }
    PostProgress(10);
    if (IsCancelled()) {
        return 0;
    }

    int result = 1;
    // m_bHasDump chooses both the body's layout and which failure code is posted.
    const bool sent = m_bHasDump ? SendWithFile(*session, file) : SendFieldsOnly(*session);
    if (!sent) {
        PostStatus(m_bHasDump ? UPLOAD_E_SEND_FILE : UPLOAD_E_SEND_DATA, 0);
        result = 0;
    }
    // Success is posted only if no cancel came during the send.
    if (result == 1 && !IsCancelled()) {
        PostProgress(100);
        PostStatus(UPLOAD_S_COMPLETE, 0);
    }
    session->close();
    file.close();
    return result;
}

bool CHttpUploadProc::WritePiece(platform::UploadSession& request, const void* data,
                                 std::size_t size) {
    // Every write waits at the gate, so a hold pauses the body between chunks.
    PassGate();
    return request.write(data, size);
}

bool CHttpUploadProc::SendWithFile(platform::UploadSession& request, DumpFile& file) {
    // ChooseBoundary reads the whole file before anything is sent, so the file is read twice in
    // all.
    if (!ChooseBoundary(&file)) {
        return false;
    }
    const std::string head = MakeFileHead(file.name());
    const std::string tail = MakeTail();
    // Only the low 32 bits of the file's length count: dumps of 4 GiB are not provided for.
    const auto fileLength = static_cast<std::uint32_t>(file.length());
    // The announced length is head + file + tail, for example 600 + 5000 + 40 = 5640 bytes, cut to
    // 32 bits.
    const auto total = static_cast<std::uint32_t>(head.size() + fileLength + tail.size());
    if (!StartBody(request, UPLOAD_S_SEND_FILE, total, head, UPLOAD_E_SEND_FILE)) {
        return false;
    }
    // Rewound again because ChooseBoundary left the file at its end.
    if (IsCancelled() || !file.rewind()) {
        return false;
    }
    std::uint32_t sent = 0;
    std::array<char, kChunkSize> chunk{};
    for (;;) {
        if (IsCancelled()) {
            return false;
        }
        // Never more than the length announced, even when the file grows meanwhile.
        const std::size_t wanted = std::min<std::size_t>(kChunkSize, fileLength - sent);
        // An empty result is a read error; a count of zero means the end of the file or of the
        // announced length.
        const auto count = file.read(chunk.data(), wanted);
        if (!count) {
            PostStatus(UPLOAD_E_SEND_FILE, 0);
            return false;
        }
        if (*count == 0) {
            break;
        }
        if (!WritePiece(request, chunk.data(), *count)) {
            PostStatus(UPLOAD_E_SEND_FILE, 0);
            return false;
        }
        sent += static_cast<std::uint32_t>(*count);
        // Progress counts file bytes against the whole body's total: 5000 of 5640 gives 10 + 70 =
        // 80.
        PostProgress(FileProgress(sent, total));
        // A short read ends the loop: a 2500-byte file reads 1024, 1024 and 452 bytes, then stops.
        if (*count < kChunkSize) {
            break;
        }
    }
    // A file that shrank after it was measured cannot fill the announced length.
    if (sent != fileLength) {
        PostStatus(UPLOAD_E_SEND_FILE, 0);
        return false;
    }
    return SendTailAndWait(request, tail, UPLOAD_E_SEND_FILE);
}

bool CHttpUploadProc::SendFieldsOnly(platform::UploadSession& request) {
    if (!ChooseBoundary(nullptr)) {
        return false;
    }
    const std::string body = MakeFieldsBody();
    const std::string tail = MakeTail();
    // Without a file, the length is just the fields body plus the tail.
    const auto total = static_cast<std::uint32_t>(body.size() + tail.size());
    return StartBody(request, UPLOAD_S_SEND_DATA, total, body, UPLOAD_E_SEND_DATA) &&
           SendTailAndWait(request, tail, UPLOAD_E_SEND_DATA);
}

bool CHttpUploadProc::StartBody(platform::UploadSession& request, std::int32_t stage,
                                std::uint32_t total, const std::string& head,
                                std::int32_t writeFailure) {
    if (IsCancelled()) {
        return false;
    }
    PostStatus(stage, 0);
    PassGate();
    // A failed start posts nothing here; RunUpload posts the send failure when this returns false.
    if (!request.start(MakeHeaders(), total)) {
        return false;
    }
    if (!WritePiece(request, head.data(), head.size())) {
        PostStatus(writeFailure, 0);
        return false;
    }
    return true;
}

bool CHttpUploadProc::SendTailAndWait(platform::UploadSession& request, const std::string& tail,
                                      std::int32_t writeFailure) {
    if (IsCancelled()) {
        return false;
    }
    if (!WritePiece(request, tail.data(), tail.size())) {
        PostStatus(writeFailure, 0);
        return false;
    }
    // 90 marks the body as fully written; 100 is posted only after the answer.
    PostProgress(90);
    if (IsCancelled()) {
        return false;
    }
    PostStatus(UPLOAD_S_WAIT_RESPONSE, 0);
    PassGate();
    if (!request.end()) {
        PostStatus(UPLOAD_E_WAIT_RESPONSE, 0);
        return false;
    }
    return true;
}

bool CHttpUploadProc::ChooseBoundary(DumpFile* file) {
    // Seeded afresh from random_device on each call, so separate uploads draw different
    // alternatives.
    std::random_device randomDevice;
    std::mt19937 random(randomDevice());
    for (int round = 0; round < kBoundaryRounds; ++round) {
        // The preferred boundary comes first, so the body keeps it whenever it can.
        auto boundary = MultipartBoundary::withRandomAlternatives(
            kBoundaryAlternatives, [&random] { return static_cast<unsigned>(random()); });
        // Every text the body carries is scanned, and each is closed with endContent before the
        // next.
        for (const std::string* text : {&m_szAccount, &m_szDescription, &m_szConsoleLog}) {
            boundary.scan(*text);
            boundary.endContent();
        }
        if (file) {
            // The file name is scanned too, because MakeFileHead puts it into the body.
            boundary.scan(file->name());
            boundary.endContent();
            if (!file->rewind()) {
                return false;
            }
            // The buffer shrinks to the file when it is smaller: a 3000-byte dump gets 3000 bytes,
            // and an empty one gets none, so the loop below never runs.
            std::vector<char> piece(std::min<std::uint64_t>(kScanPieceSize, file->length()));
            std::uint64_t left = file->length();
            while (left > 0) {
                if (IsCancelled()) {
                    return false;
                }
                // Reads never go past the length measured before the scan.
                const auto count =
                    file->read(piece.data(), std::min<std::uint64_t>(piece.size(), left));
                if (!count) {
                    return false;
                }
                if (*count == 0) {
                    // A file that ends early stops the scan here; the send then fails its length
                    // check.
                    break;
                }
                boundary.scan(std::string_view(piece.data(), *count));
                left -= *count;
            }
            boundary.endContent();
        }
        // firstUnused gives the first candidate that none of the contents held, so the preferred
        // boundary wins whenever it is free.
        if (auto chosen = boundary.firstUnused()) {
            m_strBoundary = *chosen;
            return true;
        }
    }
    // Four rounds without a free candidate make the send fail.
    return false;
}

std::string CHttpUploadProc::StatusText(std::int32_t code) {
    switch (code) {
    case UPLOAD_S_OPEN_FILE:
        return "打开文件";
    case UPLOAD_S_INIT_NET:
        return "初始化网络";
    case UPLOAD_S_CONNECT:
        return "初始化网络连接";
    case UPLOAD_S_OPEN_REQUEST:
        return "开始通信";
    case UPLOAD_S_SEND_FILE:
        return "发送文件";
    case UPLOAD_S_WAIT_RESPONSE:
        return "等待回应";
    case UPLOAD_S_SEND_DATA:
        return "发送数据";
    case UPLOAD_S_COMPLETE:
        return "完成";
    case UPLOAD_E_OPEN_FILE:
        return "打开文件失败";
    case UPLOAD_E_INIT_NET:
        return "初始化网络失败";
    case UPLOAD_E_CONNECT:
        return "初始化网络连接失败";
    case UPLOAD_E_OPEN_REQUEST:
        return "无法开始网络通信";
    case UPLOAD_E_SEND_FILE:
        return "文件传输失败";
    case UPLOAD_E_WAIT_RESPONSE:
        return "等待回应失败";
    case UPLOAD_E_SEND_DATA:
        return "数据传输失败";
    default:
        // Any other code gives empty text, which clears the dialog's status line.
        return {};
    }
}

std::string CHttpUploadProc::MakeHeaders() const {
    // The boundary parameter must match the body's delimiter lines, so both read m_strBoundary.
    return "Content-Type: multipart/form-data; boundary=" + GetBoundary() + "\r\n";
}

std::string CHttpUploadProc::MakeField(const std::string& name, const std::string& value) const {
    // Each field ends with the next delimiter line, so the fields chain and the last one's
    // delimiter opens whatever part follows.
    return "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n--" +
           GetBoundary() + "\r\n";
}

std::string CHttpUploadProc::MakeFileHead(const std::string& fileName) const {
    // The file name goes out twice: once as the plain crash_dump_file0 field, and once, quoted, as
    // the filename parameter of the file part that follows.
    return "--" + GetBoundary() + "\r\n" + MakeField("passport", m_szAccount) +
           MakeField("crashDesc", m_szDescription) + MakeField("console_log", m_szConsoleLog) +
           MakeField("crash_dump_file0", fileName) +
           "Content-Disposition: form-data; name=\"crash_dump_file0\"; filename=\"" +
           quotedParameterValue(fileName) + "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
}

std::string CHttpUploadProc::MakeFieldsBody() const {
    return "--" + GetBoundary() + "\r\n" + MakeField("passport", m_szAccount) +
           MakeField("crashDesc", m_szDescription) + MakeField("console_log", m_szConsoleLog);
}

std::string CHttpUploadProc::MakeTail() const {
    // The CRLF before the closing delimiter belongs to the delimiter, not to the file bytes, and
    // the trailing "--" ends the body.
    return "\r\n--" + GetBoundary() + "--\r\n";
}

} // namespace kelo::crash
