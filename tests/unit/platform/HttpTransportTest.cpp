#include "kelo/platform/HttpTransport.h"

#include "kelo/test/RawHttpServer.h"

#include <QTest>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using kelo::platform::HttpFailure;
using kelo::platform::HttpRequest;
using kelo::platform::HttpTransfer;
using kelo::platform::HttpTransport;
using kelo::test::RawHttpReply;
using kelo::test::RawHttpServer;

constexpr std::int64_t kBuffer = 64 * 1024;
// The most a transfer may hold past its buffer: one read from the network.
constexpr std::int64_t kOneRead = 256 * 1024;
constexpr std::int64_t kMiB = 1024 * 1024;

struct Watched {
    std::unique_ptr<HttpTransfer> transfer;
    int bytesEvents = 0;
    bool finished = false;
};

Watched fetch(HttpTransport& transport, const RawHttpServer& server, std::int64_t maxBytes,
              std::chrono::milliseconds deadline = std::chrono::seconds(20),
              const std::string& path = "/file", bool urgent = false,
              std::chrono::milliseconds stallTimeout = {}) {
    Watched watched;
    HttpTransfer::Events events;
    Watched* self = &watched;
    events.bytesArrived = [self] { ++self->bytesEvents; };
    events.finished = [self] { self->finished = true; };
    HttpRequest request{.url = "http://" + server.hostPort() + path,
                        .maxBytes = maxBytes,
                        .deadline = deadline,
                        .stallTimeout = stallTimeout,
                        .bufferBytes = kBuffer,
                        .urgent = urgent};
    watched.transfer = transport.get(request, std::move(events));
    return watched;
}

// A consumer that stops taking bytes holds the answer still: what the transport received
// stays within its buffer and one read, however much the server offers; once the consumer
// takes them, the answer flows again.
TEST(HttpTransport, AConsumerThatStopsTakingBytesPausesTheTransfer) {
    RawHttpServer server;
    server.addReply(RawHttpReply::endless(200, false));
    const auto transport = HttpTransport::create({});
    Watched watched = fetch(*transport, server, std::int64_t(1) << 40);
    // Nobody takes a byte: the buffer fills, then the transfer stands.
    ASSERT_TRUE(QTest::qWaitFor([&] { return watched.transfer->receivedBytes() >= kBuffer; }));
    QTest::qWait(300);
    const std::int64_t stalled = watched.transfer->receivedBytes();
    EXPECT_LE(stalled, kBuffer + kOneRead);
    EXPECT_FALSE(watched.finished);
    const std::string held = watched.transfer->takeBytes();
    EXPECT_EQ(std::int64_t(held.size()), stalled);

    // Taken as it comes, the answer flows again, a buffer at a time.
    std::int64_t taken = 0;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const std::int64_t piece = std::ssize(watched.transfer->takeBytes());
        EXPECT_LE(piece, kBuffer + kOneRead);
        taken += piece;
        return taken > 16 * kBuffer;
    }));
    watched.transfer.reset();
    ASSERT_TRUE(server.waitForEndlessAnswers(1, 5000));
    EXPECT_TRUE(server.endlessAnswers().front().droppedByPeer);
}

// A piece that arrives while the buffer is full waits inside libcurl and comes once on resume:
// an answer taken through many pauses is its bytes exactly, in order, none twice.
TEST(HttpTransport, AnAnswerTakenThroughPausesArrivesByteForByte) {
    std::string sent(4 * kMiB, '\0');
    for (std::size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<char>((i * 2654435761u) >> 13);
    RawHttpServer server;
    server.addReply(RawHttpReply::answer(200, sent));
    const auto transport = HttpTransport::create({});
    Watched watched = fetch(*transport, server, std::ssize(sent));
    // Nothing is taken until the buffer is full, then a piece every few milliseconds: the
    // transfer pauses again and again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return watched.transfer->receivedBytes() >= kBuffer; }));
    std::string taken;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            taken += watched.transfer->takeBytes();
            return watched.finished;
        },
        20000));
    taken += watched.transfer->takeBytes();
    EXPECT_EQ(watched.transfer->failure(), HttpFailure::none);
    EXPECT_EQ(taken.size(), sent.size());
    EXPECT_TRUE(taken == sent);
}

// Requests beyond the connections wait in the order they were made; an urgent one goes out
// even while a paused answer holds every connection.
TEST(HttpTransport, RequestsWaitForAConnectionInTheirOrderAndAnUrgentOneGoesFirst) {
    RawHttpServer server;
    server.addReply(RawHttpReply::endless(200, false));
    server.setDefaultReply(RawHttpReply::answer(200, "done"));
    const auto transport =
        HttpTransport::create({.connectionsPerServer = 1, .certificateAuthorityFile = {}});
    const auto seconds = std::chrono::seconds(20);
    Watched paused = fetch(*transport, server, std::int64_t(1) << 40, seconds, "/paused");
    ASSERT_TRUE(QTest::qWaitFor([&] { return paused.transfer->receivedBytes() >= kBuffer; }));
    Watched waiting = fetch(*transport, server, 4, seconds, "/waiting");
    Watched later = fetch(*transport, server, 4, seconds, "/later");
    Watched urgent = fetch(*transport, server, 4, seconds, "/urgent", true);

    ASSERT_TRUE(QTest::qWaitFor([&] { return urgent.finished; }));
    EXPECT_EQ(urgent.transfer->failure(), HttpFailure::none);
    EXPECT_EQ(urgent.transfer->takeBytes(), "done");
    EXPECT_FALSE(waiting.finished);
    paused.transfer.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return waiting.finished && later.finished; }));
    std::vector<std::string> targets;
    for (const auto& request : server.requests())
        targets.push_back(request.target);
    EXPECT_EQ(targets, (std::vector<std::string>{"/paused", "/urgent", "/waiting", "/later"}));
}

struct EndCase {
    const char* name;
    RawHttpReply reply;
    std::int64_t maxBytes;
    HttpFailure failure;
    int status;
    //! Not compared when none: a part of the answer, whatever arrived before its end.
    std::optional<std::string> body;
    std::chrono::milliseconds stallTimeout{0};
};

class HttpTransportEnd : public testing::TestWithParam<EndCase> {};

TEST_P(HttpTransportEnd, EachAnswerEndsAsItShould) {
    const EndCase& c = GetParam();
    RawHttpServer server;
    server.addReply(c.reply);
    const auto transport = HttpTransport::create({});
    Watched watched = fetch(*transport, server, c.maxBytes, std::chrono::milliseconds(1500),
                            "/file", false, c.stallTimeout);
    std::string body;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            body += watched.transfer->takeBytes();
            return watched.finished;
        },
        10000));
    body += watched.transfer->takeBytes();
    EXPECT_EQ(watched.transfer->failure(), c.failure);
    EXPECT_EQ(watched.transfer->status(), c.status);
    if (c.failure == HttpFailure::tooLong) {
        EXPECT_LE(std::int64_t(body.size()), c.maxBytes);
    }
    if (c.body) {
        EXPECT_EQ(body, *c.body);
    }
    // A redirect is not followed: its target is never asked for.
    if (c.status == 302) {
        QTest::qWait(100);
        EXPECT_EQ(server.requests().size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, HttpTransportEnd,
    testing::Values(
        EndCase{"Whole", RawHttpReply::answer(200, "four"), 4, HttpFailure::none, 200, "four"},
        EndCase{"ARedirectIsNotFollowed", RawHttpReply::answer(302, "", {"Location: /elsewhere"}),
                4, HttpFailure::none, 302, ""},
        EndCase{"AnErrorPageIsNotRead", RawHttpReply::answer(404, "not here"), 100,
                HttpFailure::errorStatus, 404, ""},
        // Refused at its header: not a byte of it is read, however much comes before the bound.
        EndCase{"AnnouncedLongerThanTheBound", RawHttpReply::answer(200, std::string(kMiB, 'x')),
                kMiB / 4, HttpFailure::tooLong, 200, ""},
        EndCase{"AnEndlessChunkedBody", RawHttpReply::endless(200, true), 100000,
                HttpFailure::tooLong, 200, std::nullopt},
        // Each byte restarts the stall timer: an answer that keeps coming runs to its deadline.
        EndCase{"BytesThatKeepComingAreNoStall",
                RawHttpReply::trickle(std::chrono::milliseconds(50)), std::int64_t(1) << 40,
                HttpFailure::deadline, 200, std::nullopt, std::chrono::milliseconds(1000)},
        EndCase{"ClosedWithoutAnswer", RawHttpReply::closeAtOnce(), 4, HttpFailure::connection, 0,
                ""},
        EndCase{"NoAnswerWithinTheDeadline", RawHttpReply::neverAnswer(), 4, HttpFailure::deadline,
                0, ""}),
    [](const testing::TestParamInfo<EndCase>& info) { return info.param.name; });

} // namespace
