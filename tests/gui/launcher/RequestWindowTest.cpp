#include "RequestWindow.h"
#include "DownloadPlan.h"
#include "LauncherTestContext.h"
#include "NetworkLimits.h"

#include "kelo/test/RawHttpServer.h"

#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Which requests the window sends ahead, seen on the wire: every answer is whole at once and
// its connection closed, so each request sent reaches the server whatever else is out.
struct WindowCase {
    const char* name;
    int fileBytes;
    std::size_t firstWindow; //!< requests out after the first fill
};

class RequestWindowTest : public testing::TestWithParam<WindowCase> {};

TEST_P(RequestWindowTest, SendsAheadUpToItsBoundsAndOneMoreForEachAnswerTaken) {
    const WindowCase& c = GetParam();
    kelo::test::RawHttpServer server;
    server.setDefaultReply(kelo::test::RawHttpReply::answer(200, std::string(c.fileBytes, 'x')));
    QList<stMFTFileInfo> entries;
    for (int i = 0; i < 40; ++i)
        entries.push_back({QStringLiteral("+"), QStringLiteral("f%1.dat").arg(i), c.fileBytes});
    entries.push_back({QStringLiteral("+"), QStringLiteral("last.dat"), 1});
    DownloadPlan plan;
    plan.plan(entries, {}, 0, nullptr,
              QUrl(QString::fromStdString("http://" + server.hostPort() + "/r/")));
    RequestWindow window(6, 18, {[](UpdateAnswer*) {}, [](UpdateAnswer*) {}});
    const NetworkLimits limits;
    const auto settle = [&](std::size_t count) {
        kelo::test::runEventLoop([] {}, [&] { return server.requests().size() >= count; });
        // Nothing more follows on its own.
        QTest::qWait(300);
        return server.requests().size();
    };

    window.restart();
    window.fill(plan, QStringLiteral("+"), limits);
    EXPECT_EQ(settle(c.firstWindow), c.firstWindow);
    const auto taken = window.takeNext();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->url.path(), QStringLiteral("/r/f0.dat"));
    window.fill(plan, QStringLiteral("+"), limits);
    EXPECT_EQ(settle(c.firstWindow + 1), c.firstWindow + 1);
    // In list order.
    const std::vector<kelo::test::RawHttpRequest> requests = server.requests();
    std::vector<std::string> targets;
    for (const auto& request : requests)
        targets.push_back(request.target);
    std::sort(targets.begin(), targets.end(), [](const std::string& a, const std::string& b) {
        return std::stoi(a.substr(4)) < std::stoi(b.substr(4));
    });
    for (std::size_t i = 0; i < targets.size(); ++i)
        EXPECT_EQ(targets[i], "/r/f" + std::to_string(i) + ".dat");
}

INSTANTIATE_TEST_SUITE_P(Sizes, RequestWindowTest,
                         // Small answers: the count binds (18 out). 200 KiB answers: the 2 MiB they
                         // may hold together binds (10 out).
                         testing::Values(WindowCase{"SmallFiles", 4096, 18},
                                         WindowCase{"LargerFiles", 200 * 1024, 10}),
                         [](const testing::TestParamInfo<WindowCase>& info) {
                             return info.param.name;
                         });

} // namespace
