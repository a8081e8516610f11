#include "LastChanceHandler.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace kelo::crash {
namespace {

// A crash of the crash reporter itself ends it quietly with code 1, whatever the crash.
TEST(LastChanceHandlerDeathTest, EveryCrashEndsTheProcessWithCodeOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            InstallLastChanceHandler();
            // On the upload worker's thread, say, where nothing catches it.
            std::thread([] { throw std::runtime_error("nobody catches this"); }).join();
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            InstallLastChanceHandler();
            std::raise(SIGSEGV);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            InstallLastChanceHandler();
            std::abort();
        },
        ::testing::ExitedWithCode(1), "");
}

} // namespace
} // namespace kelo::crash
