#include "HttpDownloader.h"
#include "LauncherTestContext.h"

#include "kelo/test/Files.h"
#include "kelo/test/NginxServer.h"
#include "kelo/test/TempFolder.h"
#include "kelo/test/WaitUntil.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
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
    // Files below "repos/slow/" trickle out at 100 bytes a second.
    DownloadTest()
        : nginx(kelo::test::NginxOptions{.root = served.path(),
                                         .serverConfig = "location " + releasePath +
                                                         "repos/slow/ { limit_rate 100; }"}) {}

    //! Publishes a release: the file list, optional notes and the files below "repos".
    void publish(const std::string& fileList, const std::map<std::string, std::string>& files,
                 const std::string& notes = {}) {
        const fs::path release = served.path() / "OlineUpDate" / "0,9,0,0190";
        kelo::test::writeFile(release / "mft_files.txt", fileList);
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

TEST_F(DownloadTest, ANewApplierIsMovedIntoTheInstallationFolderAndTheNotesShown) {
    kelo::test::writeFile(launcher.path("mftapply.exe"), "old applier");
    publish("+ mftapply.exe 11\n+ last.dat 1\n#0,9,0,0190\n",
            {{"mftapply.exe", "new applier"}, {"last.dat", "l"}}, "修复了若干问题");
    ASSERT_TRUE(download(true));
    EXPECT_EQ(kelo::test::readFile(launcher.path("mftapply.exe")), "new applier");
    EXPECT_NE(fs::status(launcher.path("mftapply.exe")).permissions() & fs::perms::owner_exec,
              fs::perms::none);
    EXPECT_EQ(staged(), std::set<std::string>{"mft_files.txt"});
    EXPECT_EQ(dialog().txtInfoTitle->toPlainText(), QStringLiteral("更新内容：\n修复了若干问题"));
    EXPECT_EQ(dialog().btnCancel->text(), QStringLiteral("确 定"));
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

} // namespace
