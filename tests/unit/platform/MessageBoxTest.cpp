/*
 * Tests showNotice, which prints "title: text" on standard error, appends "title<TAB>text" to the
 * file named by KELO_NOTICE_LOG, and, when DISPLAY is set, starts a dialog tool found on PATH. The
 * fake tool is a shell script that records its arguments, its input and its LC_ALL in files beside
 * itself. Each test puts a temporary folder alone on PATH and changes the environment through
 * ScopedEnvironment, which restores it when the test ends.
 */
#include "kelo/platform/MessageBox.h"
#include "PlatformTestChild.h"
#include "kelo/test/Files.h"
#include "kelo/test/TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace kelo::platform;
using namespace kelo::platform_test;
using kelo::test::readFile;
using kelo::test::TempFolder;

namespace {

// A stand-in for a dialog tool that records its arguments, its input and its LC_ALL.
void installFakeTool(const fs::path& folder, const std::string& name) {
    const fs::path tool = folder / name;
    // $0 places the record files beside the tool; cat is named by its full path because PATH holds
    // only the temporary folder.
    kelo::test::writeFile(tool, "#!/bin/sh\n"
                                "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n"
                                "printf '%s\\n' \"$LC_ALL\" > \"$0.locale\"\n"
                                "/bin/cat > \"$0.input\"\n");
    // The script must be executable, or the tool cannot be started.
    fs::permissions(tool, fs::perms::owner_all);
}

// Starts with a dash and carries shell substitutions, a semicolon, quotes and non-ASCII text; if
// it were read as an option or passed through a shell, the arguments would differ or a file named
// pwned would appear.
const std::string hostileText = "-x $(touch pwned) `touch pwned` ; \"quoted\" 无法";

} // namespace

TEST(ShowNotice, WritesToStandardErrorAndToTheNoticeLog) {
    TempFolder folder;
    ScopedEnvironment environment;
    environment.set("KELO_NOTICE_LOG", (folder.path() / "notices.log").string());
    environment.set("DISPLAY", ":0");

    ::testing::internal::CaptureStderr();
    showNotice("Kelo", "无法读取更新信息文件 ！", NoticeIcon::None);
    // The icon changes neither the console line nor the log line.
    showNotice("Kelo", "second", NoticeIcon::Error);
    const std::string standardError = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(standardError, "Kelo: 无法读取更新信息文件 ！\nKelo: second\n");
    EXPECT_EQ(readFile(folder.path() / "notices.log"),
              "Kelo\t无法读取更新信息文件 ！\nKelo\tsecond\n");
}

TEST(ShowNotice, HandsTheTextToTheDialogToolAsPlainArguments) {
    struct Case {
        std::string tool;
        NoticeIcon icon;
        std::vector<std::string> arguments; // the text goes where "<text>" stands
        bool textOnInput;
    };
    // xmessage gets no text in its arguments: "-file -" makes it read the text from its input
    // instead.
    const Case cases[] = {
        {"zenity",
         NoticeIcon::None,
         {"--info", "--no-markup", "--title", "Kelo", "--text", "<text>"},
         false},
        {"zenity",
         NoticeIcon::Error,
         {"--error", "--no-markup", "--title", "Kelo", "--text", "<text>"},
         false},
        {"kdialog", NoticeIcon::None, {"--title", "Kelo", "--msgbox", "<text>"}, false},
        {"kdialog", NoticeIcon::Error, {"--title", "Kelo", "--error", "<text>"}, false},
        {"xmessage",
         NoticeIcon::Error,
         {"-title", "Kelo", "-center", "-buttons", "OK:0", "-xrm", "*international: true", "-xrm",
          "*fontSet: -*-*-medium-r-normal--16-*-*-*-*-*-*-*,*", "-file", "-"},
         true},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        installFakeTool(folder.path(), c.tool);
        ScopedEnvironment environment;
        environment.unset("KELO_NOTICE_LOG");
        environment.set("DISPLAY", ":99");
        // Only the fake tool can be found.
        environment.set("PATH", folder.path().string());
        environment.set("LC_ALL", "C");
        const fs::path workingFolder = fs::current_path();
        // The working folder becomes the temporary folder, so any substitution that did run would
        // create pwned exactly where the check below looks.
        fs::current_path(folder.path());

        ::testing::internal::CaptureStderr();
        showNotice("Kelo", hostileText, c.icon);
        ::testing::internal::GetCapturedStderr();
        fs::current_path(workingFolder);

        std::string expected;
        for (const std::string& argument : c.arguments)
            expected += (argument == "<text>" ? hostileText : argument) + "\n";
        EXPECT_EQ(readFile(folder.path() / (c.tool + ".args")), expected) << c.tool;
        EXPECT_EQ(readFile(folder.path() / (c.tool + ".input")), c.textOnInput ? hostileText : "")
            << c.tool;
        EXPECT_FALSE(fs::exists(folder.path() / "pwned")) << c.tool;
        // xmessage reads the UTF-8 text in the locale's encoding; the others take UTF-8 anyway.
        EXPECT_EQ(readFile(folder.path() / (c.tool + ".locale")),
                  c.tool == "xmessage" ? "C.UTF-8\n" : "C\n")
            << c.tool;
    }
}

// With no DISPLAY only the console line is written, and the tool never runs, so no record file
// exists.
TEST(ShowNotice, ShowsNoWindowWithoutADisplay) {
    TempFolder folder;
    installFakeTool(folder.path(), "zenity");
    ScopedEnvironment environment;
    environment.unset("KELO_NOTICE_LOG");
    environment.unset("DISPLAY");
    environment.set("PATH", folder.path().string());

    ::testing::internal::CaptureStderr();
    showNotice("Kelo", "text", NoticeIcon::None);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Kelo: text\n");
    EXPECT_FALSE(fs::exists(folder.path() / "zenity.args"));
}

// The tool exits without reading its input, while the text is larger than a pipe holds; the test
// passes if showNotice returns and this process is still alive.
TEST(ShowNotice, SurvivesADialogToolThatEndsWithoutReadingTheText) {
    TempFolder folder;
    kelo::test::writeFile(folder.path() / "xmessage", "#!/bin/sh\nexit 0\n");
    fs::permissions(folder.path() / "xmessage", fs::perms::owner_all);
    ScopedEnvironment environment;
    environment.unset("KELO_NOTICE_LOG");
    environment.set("DISPLAY", ":99");
    environment.set("PATH", folder.path().string());

    ::testing::internal::CaptureStderr();
    showNotice("Kelo", std::string(1 << 20, 'x'), NoticeIcon::None); // more than a pipe holds
    ::testing::internal::GetCapturedStderr();
    SUCCEED() << "still running";
}
