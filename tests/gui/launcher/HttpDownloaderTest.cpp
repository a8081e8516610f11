#include "HttpDownloader.h"
#include "LauncherTestContext.h"

#include "kelo/test/Files.h"
#include "kelo/test/NginxServer.h"
#include "kelo/test/RawHttpServer.h"
#include "kelo/test/SigningKeys.h"
#include "kelo/test/TempFolder.h"
#include "kelo/test/WaitUntil.h"

#include <QDateTime>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string releasePath = "/OlineUpDate/0,9,0,0190/";
const QString failedText = QStringLiteral("无法下载更新文件， 请稍后再试 ！");

class DownloadTest : public testing::Test {
protected:
    // Files below "repos/slow/" trickle out at 100 bytes a second; a file named "reset…"
    // ends its connection without an answer. wire.log has each request with its connection
    // and its place on that connection.
    DownloadTest()
        : nginx(kelo::test::NginxOptions{
              .root = served.path(),
              .serverConfig = "location " + releasePath +
                              "repos/slow/ { limit_rate 100; }\n"
                              "location ~ /reset[^/]*$ { return 444; }",
              .httpConfig = "log_format wire '$connection $connection_requests $request_uri';\n"
                            "access_log \"" +
                            (logs.path() / "wire.log").string() + "\" wire;"}) {}

    //! Publishes a release: the file list, optional notes and the files below "repos".
    void publish(const std::string& fileList, const std::map<std::string, std::string>& files,
                 const std::string& notes = {}, const std::string& manifest = {}) {
        const fs::path release = served.path() / "OlineUpDate" / "0,9,0,0190";
        kelo::test::writeFile(release / "mft_files.txt", fileList);
        if (!manifest.empty())
            kelo::test::writeFile(release / "mft_manifest.txt", manifest);
        if (!notes.empty())
            kelo::test::writeFile(release / "mft_info.txt", notes);
        for (const auto& [path, content] : files)
            kelo::test::writeFile(release / "repos" / path, content);
    }

    QUrl url(const std::string& tail) const {
        return QUrl(QString::fromStdString(nginx.baseUrl() + releasePath + tail));
    }

    //! Runs the update as the version check hands it over, until the downloader is done.
    //! \return whether the dialog was told that every file is staged.
    bool download(bool waitForNotes = false) {
        StartKeloDlg& dialog =
            launcher.context.dialog ? *launcher.context.dialog : launcher.createDialog();
        QObject::connect(dialog.progressBar, &QProgressBar::valueChanged,
                         [this](int value) { barValues.push_back(value); });
        bool finished = false;
        bool failed = false;
        QObject::connect(&dialog, &StartKeloDlg::onMFTFilesDownloadFinished,
                         [&] { finished = true; });
        QObject::connect(&dialog, &StartKeloDlg::onMFTFilesDownloadFailed, [&] { failed = true; });
        dialog.setFileListUrl(url("mft_files.txt"));
        dialog.setVersions({"0,9,0,0182", "0,9,0,0190"});
        dialog.setReposUrl(url("repos/"));
        if (waitForNotes) {
            // The notes travel beside the download; let them arrive first.
            kelo::test::runEventLoop([] {}, [&] { return notesServed(); });
            QTest::qWait(100);
        }
        const int code = kelo::test::runEventLoop([&] { dialog.startUpdate(); },
                                                  [&] { return finished || failed; });
        EXPECT_EQ(code, kelo::test::settledCode);
        EXPECT_FALSE(finished && failed);
        return finished;
    }

    bool notesServed() const {
        const auto paths = nginx.requestedPaths();
        return std::any_of(paths.begin(), paths.end(), [](const std::string& p) {
            return p.find("mft_info.txt") != std::string::npos;
        });
    }

    //! \return the request paths of the files below "repos", in order.
    std::vector<std::string> fileRequests() const {
        std::vector<std::string> result;
        for (const std::string& p : nginx.requestedPaths())
            if (p.find("/repos") != std::string::npos)
                result.push_back(p.substr(p.find("/repos")));
        return result;
    }

    //! \return every file below the staging folder, relative to it.
    std::set<std::string> staged() const {
        std::set<std::string> result;
        const fs::path staging = launcher.path("mftapply");
        for (const auto& entry : fs::recursive_directory_iterator(staging))
            if (entry.is_regular_file())
                result.insert(fs::relative(entry.path(), staging).generic_string());
        return result;
    }

    StartKeloDlg& dialog() { return *launcher.context.dialog; }

    kelo::test::TempFolder served;
    kelo::test::TempFolder logs;
    kelo::test::NginxServer nginx;
    kelo::test::LauncherTestContext launcher;
    std::vector<int> barValues;
};

// A trickle of the small test files would otherwise outlast the test.
void shortenDeadlines(kelo::test::LauncherTestContext& launcher) {
    launcher.context.networkLimits.deadlineBase = std::chrono::seconds(5);
    launcher.context.networkLimits.slowestBytesPerSecond = 1 << 20;
}

TEST_F(DownloadTest, ProgressFollowsTheListSizesAndTheLastEntryIsNeverFetched) {
    publish("+ one.dat 100\r\n- old.dll 5000\n+ two.dat 300\n+ three.dat 600\n#0,9,0,0190\n",
            {{"one.dat", std::string(100, '1')},
             {"two.dat", std::string(300, '2')},
             {"three.dat", std::string(600, '3')}});
    ASSERT_TRUE(download());
    EXPECT_EQ(fileRequests(), (std::vector<std::string>{"/repos/one.dat", "/repos/two.dat"}));
    EXPECT_NE(std::find(barValues.begin(), barValues.end(), 10), barValues.end());
    ASSERT_FALSE(barValues.empty());
    EXPECT_EQ(barValues.back(), 40);
    EXPECT_EQ(staged(), (std::set<std::string>{"mft_files.txt", "one.dat", "two.dat"}));
    EXPECT_EQ(kelo::test::readFile(launcher.path("mftapply/two.dat")), std::string(300, '2'));
    EXPECT_EQ(dialog().btnCancel->text(), QStringLiteral("确 定"));
    EXPECT_TRUE(dialog().progressBar->isHidden());
    EXPECT_FALSE(dialog().downloading);
}

TEST_F(DownloadTest, FirstFileOfANewFolderIsRequestedWithTwoSlashes) {
    publish("+ a/b/one.dat 3\n+ a/b/two.dat 3\n+ last.dat 1\n#0,9,0,0190\n",
            {{"a/b/one.dat", "one"}, {"a/b/two.dat", "two"}, {"last.dat", "l"}});
    ASSERT_TRUE(download());
    EXPECT_EQ(fileRequests(),
              (std::vector<std::string>{"/repos//a/b/one.dat", "/repos/a/b/two.dat"}));
    EXPECT_EQ(kelo::test::readFile(launcher.path("mftapply/a/b/two.dat")), "two");
}

TEST_F(DownloadTest, ReplacesAStagedFileAndFetchesOneOfTwoEntries) {
    launcher.createDialog();
    kelo::test::writeFile(launcher.path("mftapply/one.dat"), "stale and longer");
    publish("+ one.dat 5\n+ two.dat 3\n#0,9,0,0190\n", {{"one.dat", "fresh"}, {"two.dat", "two"}});
    ASSERT_TRUE(download());
    EXPECT_EQ(kelo::test::readFile(launcher.path("mftapply/one.dat")), "fresh");
    EXPECT_EQ(fileRequests(), std::vector<std::string>{"/repos/one.dat"});
}

// The new applier stays staged until "确 定"; when it then cannot start, the old one is back
// in place and the new one staged again.
TEST_F(DownloadTest, ANewApplierIsPutInPlaceOnlyWhenConfirmedAndTheNotesShown) {
    kelo::test::writeFile(launcher.path("mftapply.exe"), "old applier");
    publish("+ mftapply.exe 11\n+ last.dat 1\n#0,9,0,0190\n",
            {{"mftapply.exe", "new applier"}, {"last.dat", "l"}}, "修复了若干问题");
    ASSERT_TRUE(download(true));
    EXPECT_EQ(kelo::test::readFile(launcher.path("mftapply.exe")), "old applier");
    EXPECT_EQ(staged(), (std::set<std::string>{"mft_files.txt", "mftapply.exe"}));
    EXPECT_EQ(dialog().txtInfoTitle->toPlainText(), QStringLiteral("更新内容：\n修复了若干问题"));
    EXPECT_EQ(dialog().btnCancel->text(), QStringLiteral("确 定"));

    // The test program's folder holds no applier to start.
    kelo::test::runEventLoop([&] { dialog().btnCancel->click(); }, [] { return true; });
    EXPECT_EQ(dialog().txtInfoTitle->toPlainText(),
              QStringLiteral("无法启动更新替换程序，您可能需要重新安装 Kelo ！"));
    EXPECT_EQ(kelo::test::readFile(launcher.path("mftapply.exe")), "old applier");
    EXPECT_EQ(kelo::test::readFile(launcher.path("mftapply/mftapply.exe")), "new applier");
    EXPECT_FALSE(fs::exists(launcher.path("mftapply.exe.mftapply-old")));
}

TEST_F(DownloadTest, WhatAnEarlierRunLeftInTheStagingFolderIsNeverInstalled) {
    launcher.createDialog();
    kelo::test::writeFile(launcher.path("mftapply.exe"), "installed applier");
    kelo::test::writeFile(launcher.path("mftapply/mftapply.exe"), "stale applier");
    kelo::test::writeFile(launcher.path("mftapply/old/left.dat"), "left over");
    publish("+ one.dat 1\n+ mftapply.exe 5\n#0,9,0,0190\n", {{"one.dat", "1"}});
    ASSERT_TRUE(download());
    EXPECT_EQ(kelo::test::readFile(launcher.path("mftapply.exe")), "installed applier");
    EXPECT_EQ(dialog().txtInfoTitle->toPlainText(),
              QStringLiteral("读取本地更新文件出错，请重启更新后再试 ！"));
    EXPECT_EQ(staged(), (std::set<std::string>{"mft_files.txt", "one.dat"}));
}

TEST_F(DownloadTest, TheStagingFolderIsPrivateAndAnotherUsersIsRefused) {
    fs::create_directories(launcher.path("mftapply"));
    fs::permissions(launcher.path("mftapply"), fs::perms(0755));
    launcher.createDialog();
    EXPECT_EQ(fs::status(launcher.path("mftapply")).permissions(), fs::perms(0700));

    if (::chown(launcher.path("mftapply").c_str(), 65534, 65534) != 0)
        GTEST_SKIP() << "handing the folder to another user needs root";
    publish("+ one.dat 1\n+ last.dat 1\n#0,9,0,0190\n", {{"one.dat", "1"}});
    EXPECT_FALSE(download());
    EXPECT_EQ(dialog().txtInfoTitle->toPlainText(), failedText);
    const auto paths = nginx.requestedPaths();
    EXPECT_TRUE(std::none_of(paths.begin(), paths.end(), [](const std::string& p) {
        return p.find("mft_files.txt") != std::string::npos;
    }));
}

TEST_F(DownloadTest, NotesPastTheirBoundAreNotShown) {
    publish("+ one.dat 1\n+ last.dat 1\n#0,9,0,0190\n", {{"one.dat", "1"}},
            std::string(256 * 1024 + 1, 'n'));
    ASSERT_TRUE(download(true));
    EXPECT_EQ(dialog().txtInfoTitle->toPlainText(),
              QStringLiteral("更新文件下载完成，请确定应用更新 ！"));
}

// Unsigned: a size that is no number counts as 0 in the progress and binds nothing, so the file
// is staged at the length the server gives.
TEST_F(DownloadTest, ASizeThatIsNoNumberCountsAsZeroAndTheFileComesWhole) {
    publish("+ one.dat many\n+ two.dat 4\n+ last.dat 1\n#0,9,0,0190\n",
            {{"one.dat", "12345"}, {"two.dat", "1234"}});
    ASSERT_TRUE(download());
    EXPECT_EQ(kelo::test::readFile(launcher.path("mftapply/one.dat")), "12345");
    EXPECT_EQ(kelo::test::readFile(launcher.path("mftapply/two.dat")), "1234");
}

TEST_F(DownloadTest, AListJustUnderTheApplierLimitIsTaken) {
    const std::string list = "+ one.dat 1\n+ last 1\n#0,9,0,0190\n";
    publish(list + std::string(61439 - list.size(), '.'), {{"one.dat", "1"}});
    ASSERT_TRUE(download());
    EXPECT_EQ(fs::file_size(launcher.path("mftapply/mft_files.txt")), 61439u);
}

TEST_F(DownloadTest, AnApplierAnnouncedLastIsNeverStaged) {
    publish("+ one.dat 1\n+ mftapply.exe 5\n#0,9,0,0190\n", {{"one.dat", "1"}});
    ASSERT_TRUE(download());
    EXPECT_EQ(dialog().txtInfoTitle->toPlainText(),
              QStringLiteral("读取本地更新文件出错，请重启更新后再试 ！"));
    EXPECT_TRUE(dialog().downloading);
    EXPECT_EQ(dialog().btnCancel->text(), QStringLiteral("取 消"));
}

// The list gone between its download and its reading: the dialog keeps saying so.
TEST(DownloadedList, AMissingListKeepsItsTextAndNoFailureFollows) {
    kelo::test::LauncherTestContext launcher;
    StartKeloDlg& dialog = launcher.createDialog();
    dialog.lblInfo->setText(QStringLiteral("10%"));
    bool failed = false;
    QObject::connect(&dialog, &StartKeloDlg::onMFTFilesDownloadFailed, [&] { failed = true; });
    HttpDownloader downloader;

    emit downloader.mftfileGetOK();
    QCoreApplication::processEvents();

    EXPECT_EQ(dialog.txtInfoTitle->toPlainText(),
              QStringLiteral("无法创建更新信息文件，请稍后再试……"));
    EXPECT_TRUE(dialog.lblInfo->text().isEmpty());
    EXPECT_FALSE(failed);
}

// While the list is awaited, the pool's other connections to the files' server open, and
// none carries a request: no file is asked for before the list is checked.
TEST(DownloadedList, ConnectionsToTheFilesServerOpenWhileTheListIsAwaitedButCarryNoRequest) {
    kelo::test::RawHttpServer listServer;
    kelo::test::RawHttpServer filesServer;
    listServer.addReply(kelo::test::RawHttpReply::neverAnswer());
    filesServer.addReply(kelo::test::RawHttpReply::answer(200, "notes"));
    kelo::test::LauncherTestContext launcher;
    StartKeloDlg& dialog = launcher.createDialog();
    const auto url = [](const kelo::test::RawHttpServer& server, const std::string& tail) {
        return QUrl(QString::fromStdString("http://" + server.hostPort() + releasePath + tail));
    };
    dialog.setVersions({"0,9,0,0182", "0,9,0,0190"});
    dialog.setFileListUrl(url(listServer, "mft_files.txt"));
    dialog.setReposUrl(url(filesServer, "repos/"));
    // The notes come first, on a connection of their own that the server closes.
    ASSERT_TRUE(filesServer.waitForRequests(1, 5000));
    const std::size_t expected = 1 + HttpDownloader::connectionsPerServer - 1;

    kelo::test::runEventLoop([&] { dialog.startUpdate(); },
                             [&] { return filesServer.acceptedConnections() >= expected; });
    ASSERT_TRUE(listServer.waitForRequests(1, 5000));
    EXPECT_EQ(filesServer.acceptedConnections(), expected);
    filesServer.stop();
    ASSERT_EQ(filesServer.requests().size(), 1u);
    EXPECT_EQ(filesServer.requests().front().target, releasePath + "mft_info.txt");
}

// Every failure reaches the user, and nothing half-written stays in the staging folder.
struct FailureCase {
    const char* name;
    std::string fileList; // "none": no list on the server
    std::map<std::string, std::string> files;
    std::vector<std::string> requests;
    std::string endlessFile{}; // served as a body far longer than any test waits for
};

class DownloadFailure : public DownloadTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(DownloadFailure, EndsVisiblyWithNothingHalfWritten) {
    const FailureCase& c = GetParam();
    if (c.fileList != "none")
        publish(c.fileList, c.files);
    if (!c.endlessFile.empty()) {
        const fs::path endless = served.path() / ("OlineUpDate/0,9,0,0190/repos/" + c.endlessFile);
        kelo::test::writeFile(endless, "");
        fs::resize_file(endless, std::uintmax_t(1) << 40); // sparse: no disk is used
    }
    shortenDeadlines(launcher);
    EXPECT_FALSE(download());
    EXPECT_EQ(dialog().txtInfoTitle->toPlainText(), failedText);
    EXPECT_FALSE(dialog().downloading);
    // nginx logs a request once the launcher has dropped it.
    kelo::test::waitUntil([&] { return fileRequests().size() >= c.requests.size(); }, 5000);
    EXPECT_EQ(fileRequests(), c.requests);
    for (const std::string& name : staged())
        EXPECT_EQ(name, "mft_files.txt");
    EXPECT_FALSE(fs::exists(launcher.path("evil")));
    for (int value : barValues)
        EXPECT_TRUE(value >= 0 && value <= 100) << value;
}

INSTANTIATE_TEST_SUITE_P(
    Lists, DownloadFailure,
    testing::Values(
        FailureCase{"NoList", "none", {}, {}}, FailureCase{"EmptyList", "", {}, {}},
        FailureCase{"OneEntry", "+ one.dat 1\n#0,9,0,0190\n", {{"one.dat", "1"}}, {}},
        FailureCase{"TwoSpaces", "+ one.dat 1\n+  two.dat 1\n#0,9,0,0190\n", {}, {}},
        FailureCase{"Traversal", "+ ../evil 4\n+ last 1\n#0,9,0,0190\n", {{"x", "x"}}, {}},
        FailureCase{
            "MissingFile", "+ missing.dat 4\n+ last 1\n#0,9,0,0190\n", {}, {"/repos/missing.dat"}},
        FailureCase{"Truncated",
                    "+ short.dat 10\n+ last 1\n#0,9,0,0190\n",
                    {{"short.dat", "four"}},
                    {"/repos/short.dat"}},
        FailureCase{"Longer",
                    "+ long.dat 2\n+ last 1\n#0,9,0,0190\n",
                    {{"long.dat", "longer than listed"}},
                    {"/repos/long.dat"}},
        // Progress counts 25 MB against a listed total of 1 byte: 2.5 billion percent.
        FailureCase{"FarLongerThanListed",
                    "+ big.dat 1\n+ last 0\n#0,9,0,0190\n",
                    {{"big.dat", std::string(25'000'000, 'b')}},
                    {"/repos/big.dat"}},
        FailureCase{
            "NegativeSize", "+ one.dat -5\n+ last 1\n#0,9,0,0190\n", {{"one.dat", "1"}}, {}},
        FailureCase{"EndlessBody",
                    "+ endless.dat 10\n+ last 1\n#0,9,0,0190\n",
                    {},
                    {"/repos/endless.dat"},
                    "endless.dat"},
        FailureCase{"Trickling",
                    "+ slow/file.dat 3000\n+ last 1\n#0,9,0,0190\n",
                    {{"slow/file.dat", std::string(3000, 's')}},
                    {"/repos//slow/file.dat"}},
        // The applier refuses a list of 61,440 bytes or more.
        FailureCase{"ListOfTheApplierLimit",
                    "+ one.dat 1\n+ last 1\n#0,9,0,0190\n" + std::string(61440 - 33, '.'),
                    {{"one.dat", "1"}},
                    {}},
        FailureCase{"ListTooLong",
                    "+ one.dat 1\n+ last 1\n#0,9,0,0190\n" + std::string(61440, '.'),
                    {{"one.dat", "1"}},
                    {}},
        FailureCase{"VersionLineDiffersFromTheAnswer",
                    "+ one.dat 1\n+ last 1\n#0,9,0,0191\n",
                    {{"one.dat", "1"}},
                    {}},
        FailureCase{"NoVersionLine", "+ one.dat 1\n+ last 1\n", {{"one.dat", "1"}}, {}},
        FailureCase{"VersionLineIsNoVersion",
                    "+ one.dat 1\n+ last 1\n#0,9,0,190\n",
                    {{"one.dat", "1"}},
                    {}}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// A release whose requests go out ahead of the file being written: 30 files in three folders
// (the first file of a new folder asked for with "//"), a removal among them and the last
// entry, which is never fetched.
struct AheadRelease {
    std::string list;
    std::string manifest; //!< signed, or empty
    std::map<std::string, std::string> files;
    std::vector<std::string> fetched;  //!< the fetched paths, in list order
    std::vector<std::string> requests; //!< what today's downloader asks for, in order
};

//! \p failure: "missing" leaves out the tenth file, "reset" names it so that nginx ends its
//! connection without an answer, "hash" changes a byte of it (for a signed list).
AheadRelease aheadRelease(const std::string& failure = {}) {
    AheadRelease r;
    for (int i = 0; i < 30; ++i) {
        const std::string folder = i < 10 ? "a/" : i < 20 ? "a/b/" : "c/";
        const std::string name = i == 10 && failure == "reset" ? "reset" : "f";
        const std::string path = folder + name + std::to_string(i) + ".dat";
        if (i == 12)
            r.list += "- a/old.dll 5\n";
        const std::string content(1000 + 37 * i, static_cast<char>('A' + i % 26));
        r.list += "+ " + path + " " + std::to_string(content.size()) + "\n";
        if (i != 10 || failure != "missing")
            r.files[path] = content;
        r.fetched.push_back(path);
        const bool newFolder = i == 0 || i == 10 || i == 20;
        r.requests.push_back("/repos/" + std::string(newFolder ? "/" : "") + path);
    }
    r.list += "+ last.dat 1\n#0,9,0,0190\n";
    r.files["last.dat"] = "l";
    return r;
}

class DownloadAhead : public DownloadTest {
protected:
    //! One request as wire.log has it: the connection, its place there and the target.
    struct WireRequest {
        long connection;
        long place;
        std::string target;
    };

    std::vector<WireRequest> wireRequests() const {
        std::vector<WireRequest> result;
        std::ifstream in(logs.path() / "wire.log");
        WireRequest r;
        while (in >> r.connection >> r.place >> r.target)
            if (r.target.find("/repos") != std::string::npos)
                result.push_back({r.connection, r.place, r.target.substr(r.target.find("/repos"))});
        return result;
    }

    //! \return the place in \p requests of each request sent, connection by connection, in
    //! the order each connection carried them.
    std::vector<std::vector<std::ptrdiff_t>>
    placesByConnection(const std::vector<std::string>& requests) const {
        std::map<long, std::map<long, std::ptrdiff_t>> byConnection;
        for (const WireRequest& r : wireRequests())
            byConnection[r.connection][r.place] =
                std::find(requests.begin(), requests.end(), r.target) - requests.begin();
        std::vector<std::vector<std::ptrdiff_t>> result;
        for (const auto& [connection, places] : byConnection) {
            result.emplace_back();
            for (const auto& [place, index] : places)
                result.back().push_back(index);
        }
        return result;
    }

    //! Records, at every step of the progress bar, the label and which files are staged.
    void watchEachStep(const AheadRelease& r) {
        QObject::connect(
            launcher.createDialog().progressBar, &QProgressBar::valueChanged, [this, &r] {
                const QString label = dialog().lblInfo->text();
                const auto shown = std::find_if(r.fetched.begin(), r.fetched.end(), [&](auto& p) {
                    return label == QStringLiteral("正在下载 %1").arg(QString::fromStdString(p));
                });
                ASSERT_NE(shown, r.fetched.end()) << label.toStdString();
                labels.push_back(shown - r.fetched.begin());
                // Everything before the labelled file is staged whole, nothing after it at all.
                std::set<std::string> expected{"mft_files.txt"};
                if (!r.manifest.empty())
                    expected.insert("mft_manifest.txt");
                for (auto p = r.fetched.begin(); p != shown; ++p)
                    expected.insert(*p);
                std::set<std::string> onDisk = staged();
                // The labelled file itself, or its temporary file while it is written.
                std::erase_if(onDisk, [&](const std::string& name) {
                    return name == *shown || name.starts_with(*shown + ".");
                });
                EXPECT_EQ(onDisk, expected) << label.toStdString();
            });
    }

    std::vector<std::ptrdiff_t> labels;
};

TEST_F(DownloadAhead, RequestsGoOutAheadButFilesAreLabelledCountedAndStagedInListOrder) {
    const AheadRelease r = aheadRelease();
    publish(r.list, r.files);
    watchEachStep(r);
    ASSERT_TRUE(download());

    EXPECT_TRUE(std::is_sorted(labels.begin(), labels.end()));
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels.back(), 29);
    EXPECT_TRUE(std::is_sorted(barValues.begin(), barValues.end()));
    EXPECT_EQ(barValues.back(), 99); // the last entry's byte is never fetched
    std::vector<std::string> sent = fileRequests();
    std::sort(sent.begin(), sent.end());
    std::vector<std::string> expected = r.requests;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sent, expected);
    // Each connection carried its requests in list order.
    for (const auto& places : placesByConnection(r.requests))
        EXPECT_TRUE(std::is_sorted(places.begin(), places.end()));
    std::set<std::string> files{"mft_files.txt"};
    for (const std::string& path : r.fetched) {
        files.insert(path);
        EXPECT_EQ(kelo::test::readFile(launcher.path("mftapply/" + path)), r.files.at(path));
    }
    EXPECT_EQ(staged(), files);
}

// A failure in the middle of the list: the file before it staged, the specified text shown,
// nothing after it staged, no request beyond the window of requests sent ahead.
struct MiddleFailure {
    const char* name;
    std::string failure; //!< as aheadRelease() takes it
};

//! Signs \p r's list with new keys the launcher trusts, then changes a byte of its tenth file.
void signAndSpoilTheTenthFile(AheadRelease& r, kelo::test::LauncherTestContext& launcher,
                              const fs::path& keyFolder) {
    const kelo::test::SigningKeys keys(keyFolder);
    kelo::update_format::SignedListInfo info{
        "0,9,0,0190", {"0,9,0,0182"}, 1, QDateTime::currentSecsSinceEpoch() + 86400, {}, {}};
    for (const std::string& path : r.fetched)
        info.files.push_back(kelo::test::signedFile(path, r.files.at(path)));
    r.manifest = keys.sign(r.list, info).manifest;
    r.files[r.fetched[10]][0] ^= 1;
    launcher.context.updatePublicKey = keys.publicKeyPem();
}

class DownloadAheadFailure : public DownloadAhead,
                             public testing::WithParamInterface<MiddleFailure> {};

TEST_P(DownloadAheadFailure, StagesNothingAfterTheFailedFileAndStopsAsking) {
    AheadRelease r = aheadRelease(GetParam().failure);
    if (GetParam().failure == "hash")
        signAndSpoilTheTenthFile(r, launcher, logs.path() / "keys");
    publish(r.list, r.files, {}, r.manifest);
    watchEachStep(r);
    EXPECT_FALSE(download());
    EXPECT_EQ(dialog().txtInfoTitle->toPlainText(), failedText);
    std::set<std::string> expected{"mft_files.txt"};
    if (!r.manifest.empty())
        expected.insert("mft_manifest.txt");
    for (int i = 0; i < 10; ++i)
        expected.insert(r.fetched[i]);
    EXPECT_EQ(staged(), expected);
    // nginx logs the requests still out once the launcher has dropped them.
    QTest::qWait(500);
    for (const auto& places : placesByConnection(r.requests))
        for (std::ptrdiff_t place : places)
            EXPECT_LT(place, 10 + HttpDownloader::requestsInFlight);
    EXPECT_NE(std::find(labels.begin(), labels.end(), 9), labels.end());
}

INSTANTIATE_TEST_SUITE_P(Failures, DownloadAheadFailure,
                         testing::Values(MiddleFailure{"NotFound", "missing"},
                                         MiddleFailure{"ConnectionReset", "reset"},
                                         MiddleFailure{"WrongHashOfASignedFile", "hash"}),
                         [](const testing::TestParamInfo<MiddleFailure>& info) {
                             return info.param.name;
                         });

TEST_F(DownloadAhead, EndingTheLauncherMidWayLeavesOnlyWholeFiles) {
    AheadRelease r = aheadRelease();
    // The tenth file trickles, so the launcher ends while it is being written.
    r.list.replace(r.list.find("a/b/f10.dat"), 11, "slow/f10.dat");
    r.files["slow/f10.dat"] = r.files.extract("a/b/f10.dat").mapped();
    r.fetched[10] = "slow/f10.dat";
    publish(r.list, r.files);
    StartKeloDlg& dialog = launcher.createDialog();
    dialog.setFileListUrl(url("mft_files.txt"));
    dialog.setVersions({"0,9,0,0182", "0,9,0,0190"});
    dialog.setReposUrl(url("repos/"));
    const auto writing = [&] {
        for (const std::string& name : staged())
            if (name.starts_with("slow/f10.dat."))
                return kelo::test::readFile(launcher.path("mftapply/" + name)).size() > 0;
        return false;
    };
    kelo::test::runEventLoop([&] { dialog.startUpdate(); }, writing);
    ASSERT_TRUE(writing());
    delete launcher.context.dialog;
    launcher.context.dialog = nullptr;
    std::set<std::string> expected{"mft_files.txt"};
    for (int i = 0; i < 10; ++i)
        expected.insert(r.fetched[i]);
    EXPECT_EQ(staged(), expected);
}

} // namespace
