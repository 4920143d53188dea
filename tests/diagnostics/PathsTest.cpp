/*
 * Checks how the library finds the home folder and builds its path constants from it. The
 * constants take their value once, on first use, so the tests in this process depend on HOME
 * having been set before that. The fallback order is tested on plain arguments and then through
 * the real environment, and a death test gets a process of its own to see the first use.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <boost/filesystem/operations.hpp>
#include <pwd.h>
#include <unistd.h>

#include "diagnostics/Paths.h"

namespace {

// An unset HOME is mapped to an empty string, because a std::string must not be built from a null
// pointer.
std::string environmentHome() {
    const char* home = std::getenv("HOME");
    return home != nullptr ? home : "";
}

// The test program points HOME at a fresh folder after the library has loaded; the constants
// follow it because they are built on first use.
TEST(Paths, ConstantsFollowTheHomeOfTheProcessAtFirstUse) {
    const std::string home = environmentHome();
    // Stops the test if HOME is not the test program's folder, as the paths expected below would
    // then mean nothing.
    ASSERT_NE(home.find("qvapi-test-home-"), std::string::npos);
    struct Case {
        const LazyPath& constant;
        std::string expected;
    };
    // The expected suffixes follow "logs" directly, with no separator between them.
    const Case cases[] = {
        {c_defaultLogPath, home + "/.qvapi/logs"},
        {c_locateImgPath, home + "/.qvapi/logslocateImgs/"},
        {c_calibImgPath, home + "/.qvapi/logscalImgs/"},
        {c_trackImgPath, home + "/.qvapi/logstrackImgs/"},
        {c_vexorImgPath, home + "/.qvapi/logsvexImgs/"},
        {c_logFilePath, home + "/.qvapi/logslogs/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.constant.str(), c.expected);
    }
    EXPECT_EQ(c_defaultLogPath + "Master_DebugSettings.xml", home + "/.qvapi/logsMaster_DebugSettings.xml");
}

TEST(Paths, HomeFallsBackToPasswordDatabaseThenTemporaryFolder) {
    const std::string temporary = boost::filesystem::temp_directory_path().string();
    struct Case {
        const char* home;
        const char* passwordHome;
        std::string expected;
    };
    // An empty string counts as missing, just like null, for both sources.
    const Case cases[] = {
        {"/home/user", "/home/other", "/home/user"},
        {"", "/home/other", "/home/other"},
        {nullptr, "/home/other", "/home/other"},
        {nullptr, "", temporary},
        {"", nullptr, temporary},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(paths::homeFolderFrom(c.home, c.passwordHome), c.expected);
    }
}

TEST(Paths, UnsetOrEmptyHomeReadsThePasswordDatabase) {
    const std::string saved = environmentHome();
    const passwd* record = getpwuid(getuid());
    // Repeats the fallback rule for the expected value, so the test also holds for an account
    // without a home folder.
    const std::string fromDatabase = record != nullptr && record->pw_dir != nullptr && *record->pw_dir != '\0'
                                         ? record->pw_dir
                                         : boost::filesystem::temp_directory_path().string();
    unsetenv("HOME");
    const std::string whenUnset = paths::currentHomeFolder();
    setenv("HOME", "", 1);
    const std::string whenEmpty = paths::currentHomeFolder();
    // HOME is put back before the checks, so a failing one cannot leave later tests with an empty
    // value.
    setenv("HOME", saved.c_str(), 1);
    EXPECT_EQ(whenUnset, fromDatabase);
    EXPECT_EQ(whenEmpty, fromDatabase);
}

// In a process of its own, HOME set by the test before anything reads the constants.
TEST(PathsDeathTest, HomeSetBeforeFirstUseIsTheOneUsed) {
    // This style starts the test program afresh for the child. A plain fork would inherit
    // constants already built by earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through its exit status. c_defaultLogPath is first read directly after
    // HOME has changed again, yet must still show the first home, so reading c_logFilePath has to
    // settle it for both.
    EXPECT_EXIT(
        {
            setenv("HOME", "/nonexistent/own-home", 1);
            const bool matches = c_logFilePath.str() == "/nonexistent/own-home/.qvapi/logslogs/";
            setenv("HOME", "/elsewhere", 1);
            std::exit(matches && c_defaultLogPath.str() == "/nonexistent/own-home/.qvapi/logs" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
