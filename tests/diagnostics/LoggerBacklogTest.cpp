#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "DiagnosticsTestSupport.h"
#include "FileSystemRefusals.h"
#include "StrictXmlReader.h"
#include "diagnostics/Logger.h"

namespace {

using diagtest::c_fastPeriod;
using diagtest::readLog;
using diagtest::texts;
using diagtest::waitUntilWritten;
using Texts = std::vector<std::string>;
using namespace std::chrono_literals;

constexpr std::size_t c_backlog = 600;

std::string backlogText(std::size_t index) {
    char text[48];
    std::snprintf(text, sizeof text, "backlog entry %03zu", index);
    return text;
}

// The texts of a log that holds "Logging initialized" and the first `count` backlog entries.
Texts backlogTexts(std::size_t count) {
    Texts result = {"Logging initialized\n"};
    for (std::size_t i = 0; i < count; ++i) result.push_back(backlogText(i) + "\n");
    return result;
}

struct DiskSpace {
    std::uint64_t blockSize = 0;
    std::uint64_t freeBytes = 0;
};

DiskSpace spaceOf(const std::string& folder) {
    struct statvfs info {};
    EXPECT_EQ(statvfs(folder.c_str(), &info), 0);
    return {info.f_frsize, static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize};
}

// Waits until the logger has written nothing new for a while; gives the number written.
std::uint64_t waitUntilWritingStops(const QVAPILogger& logger) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    std::uint64_t written = logger.writtenCount();
    for (auto still = std::chrono::steady_clock::now(); std::chrono::steady_clock::now() - still < 500ms;) {
        std::this_thread::sleep_for(10ms);
        if (logger.writtenCount() != written) {
            written = logger.writtenCount();
            still = std::chrono::steady_clock::now();
        }
        if (std::chrono::steady_clock::now() > deadline) break;
    }
    return written;
}

// The length of the last "Log" element of the file's text, from its line break to its end tag.
std::size_t lastEntryLength(const std::string& log) {
    const std::size_t start = log.rfind("\n    <Log ");
    const std::size_t end = log.rfind("</Log>");
    return start == std::string::npos || end == std::string::npos ? 0 : end + 6 - start;
}

// The index of a text of backlogText.
std::size_t backlogIndex(const std::string& text) { return std::stoul(text.substr(std::strlen("backlog entry "))); }

constexpr const char* c_dropReportStart = "Log queue full: ";

bool isDropReport(const std::string& text) { return text.rfind(c_dropReportStart, 0) == 0; }

// The tests of a small disk run in a mount namespace of their own, which their outer tests make
// (see runOnSmallDisk): each mounts a tmpfs of c_diskBytes on a temporary folder.
class LoggerOnSmallDisk : public ::testing::Test {
protected:
    static constexpr std::size_t c_diskBytes = 256 * 1024;

    void SetUp() override {
        ASSERT_TRUE(diagtest::insidePrivateMountNamespace()) << "mounts a file system: only in a mount namespace of its own";
        QV_REQUIRE_STRICT_XML_READER();
        disk_ = std::make_unique<diagtest::SmallDisk>(temp.str(), c_diskBytes);
        if (!disk_->mounted()) GTEST_SKIP() << "cannot mount a tmpfs in the namespace: " << std::strerror(errno);
    }

    // Another file takes all but `left` bytes of the disk.
    void fillDisk(std::uint64_t left) {
        std::ofstream(filler(), std::ios::binary) << std::string(spaceOf(temp.str()).freeBytes - left, 'f');
        ASSERT_EQ(spaceOf(temp.str()).freeBytes, left);
    }
    void makeRoom() { ASSERT_TRUE(boost::filesystem::remove(filler())); }
    std::string filler() const { return temp / "filler"; }

    diagtest::TempFolder temp;

private:
    std::unique_ptr<diagtest::SmallDisk> disk_;
};

TEST_F(LoggerOnSmallDisk, DISABLED_TakesWhatFitsAndTheRestFollowsWhenThereIsRoom) {
    QVAPILogger logger(temp / "logs", c_fastPeriod);
    ASSERT_TRUE(waitUntilWritten(logger));
    const std::string path = logger.getLogFilePath();
    // Room for about 350 of the entries.
    fillDisk(40 * 1024);
    const DiskSpace space = spaceOf(temp.str());
    const std::uint64_t logSize = boost::filesystem::file_size(path);
    const std::uint64_t roomForTheLog = (logSize + space.blockSize - 1) / space.blockSize * space.blockSize + space.freeBytes;

    for (std::size_t i = 0; i < c_backlog; ++i) logger.logMsg(logging::DEBUG, backlogText(i), logging::Indent0);
    const std::uint64_t written = waitUntilWritingStops(logger);
    ASSERT_GT(written, 101u);
    ASSERT_LT(written, 1 + c_backlog);
    EXPECT_EQ(logger.pendingCount(), 1 + c_backlog - written);
    const diagtest::StrictRead fitted = diagtest::readStrictly(path);
    ASSERT_TRUE(fitted.parsed) << fitted.output;
    EXPECT_EQ(fitted.texts, backlogTexts(written - 1));
    // As many as fit: the next entry, as long as the last, would not have.
    const std::string log = diagtest::lockedFileText(path);
    EXPECT_GT(log.size() + lastEntryLength(log), roomForTheLog);

    makeRoom();
    ASSERT_TRUE(waitUntilWritten(logger));
    const diagtest::StrictRead all = diagtest::readStrictly(path);
    ASSERT_TRUE(all.parsed) << all.output;
    EXPECT_EQ(all.texts, backlogTexts(c_backlog));
    EXPECT_EQ(logger.droppedCount(), 0u);
}

TEST_F(LoggerOnSmallDisk, DISABLED_LogThatCouldNotBeMadeIsMadeOnceThereIsRoom) {
    constexpr std::size_t c_entries = 100;
    struct Case {
        const char* name;
        bool movedOntoTheFullDisk;  // else started on it
    };
    for (const Case& c : {Case{"StartedOnAFullDisk", false}, Case{"MovedOntoAFullDisk", true}}) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QVAPILogger> logger;
        if (c.movedOntoTheFullDisk) {
            logger = std::make_unique<QVAPILogger>(temp / "before-the-move", c_fastPeriod);
            ASSERT_TRUE(waitUntilWritten(*logger));
            fillDisk(0);
            logger->changeFolder(temp / c.name);
        } else {
            fillDisk(0);
            logger = std::make_unique<QVAPILogger>(temp / c.name, c_fastPeriod);
        }
        for (std::size_t i = 0; i < c_entries; ++i) logger->logMsg(logging::DEBUG, backlogText(i), logging::Indent0);
        std::this_thread::sleep_for(100ms);  // many writer cycles on the full disk
        const std::string path = logger->getLogFilePath();
        EXPECT_FALSE(boost::filesystem::exists(path));
        Texts expected = backlogTexts(c_entries);
        if (c.movedOntoTheFullDisk) expected.erase(expected.begin());
        EXPECT_EQ(logger->pendingCount(), expected.size());

        makeRoom();
        ASSERT_TRUE(waitUntilWritten(*logger, 10s));
        const diagtest::StrictRead read = diagtest::readStrictly(path);
        ASSERT_TRUE(read.parsed) << read.output;
        EXPECT_EQ(read.texts, expected);
        EXPECT_EQ(logger->droppedCount(), 0u);
    }
}

TEST_F(LoggerOnSmallDisk, DISABLED_DropsWhileTheDiskIsFullAreReportedOnceWithTheirCount) {
    constexpr std::size_t c_capacity = 50;
    QVAPILogger logger(temp / "logs", c_fastPeriod, c_capacity);
    ASSERT_TRUE(waitUntilWritten(logger));
    fillDisk(0);
    // Entries keep coming while the disk is full, far more than the queue holds.
    std::size_t logged = 0;
    for (const auto end = std::chrono::steady_clock::now() + 2s; std::chrono::steady_clock::now() < end;) {
        for (int i = 0; i < 10; ++i) logger.logMsg(logging::DEBUG, backlogText(logged++), logging::Indent0);
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_GT(logger.droppedCount(), logged / 2);

    makeRoom();
    ASSERT_TRUE(waitUntilWritten(logger, 10s));
    const diagtest::StrictRead read = diagtest::readStrictly(logger.getLogFilePath());
    ASSERT_TRUE(read.parsed) << read.output;
    ASSERT_FALSE(read.texts.empty());
    EXPECT_EQ(read.texts.front(), "Logging initialized\n");
    Texts reports;
    std::uint64_t reportedDrops = 0;
    std::vector<std::size_t> kept;
    for (auto text = read.texts.begin() + 1; text != read.texts.end(); ++text) {
        if (isDropReport(*text)) {
            reports.push_back(*text);
            reportedDrops += std::stoull(text->substr(std::strlen(c_dropReportStart)));
        } else {
            kept.push_back(backlogIndex(*text));
        }
    }
    EXPECT_LE(reports.size(), 1u) << ::testing::PrintToString(reports);
    EXPECT_EQ(reportedDrops, logged - kept.size());
    EXPECT_EQ(logger.droppedCount(), reportedDrops);
    // What was kept is written once and in order, the newest entry included.
    EXPECT_EQ(std::adjacent_find(kept.begin(), kept.end(), std::greater_equal<std::size_t>()), kept.end());
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.back(), logged - 1);
}

// Runs the test `name` of LoggerOnSmallDisk in a mount namespace of its own and takes its outcome;
// gives why it cannot run, or an empty text when it ran.
std::string runOnSmallDisk(const std::string& name) {
    const std::string test = "LoggerOnSmallDisk.DISABLED_" + name;
    const diagtest::NamespaceRun inside = diagtest::runInPrivateMountNamespace(test);
    if (!inside.skipReason.empty()) return inside.skipReason;
    if (inside.run.output.find("[  SKIPPED ]") != std::string::npos) return inside.run.output;
    EXPECT_EQ(inside.run.exitCode, 0) << inside.run.output;
    EXPECT_NE(inside.run.output.find("[       OK ] " + test), std::string::npos) << inside.run.output;
    return std::string();
}

TEST(LoggerBacklog, SmallDiskTakesWhatFitsAndTheRestFollowsWhenThereIsRoom) {
    const std::string skipped = runOnSmallDisk("TakesWhatFitsAndTheRestFollowsWhenThereIsRoom");
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

TEST(LoggerBacklog, LogThatCouldNotBeMadeOnAFullDiskIsMadeOnceThereIsRoom) {
    const std::string skipped = runOnSmallDisk("LogThatCouldNotBeMadeIsMadeOnceThereIsRoom");
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

TEST(LoggerBacklog, DropsWhileTheDiskIsFullAreReportedOnceWithTheirCount) {
    const std::string skipped = runOnSmallDisk("DropsWhileTheDiskIsFullAreReportedOnceWithTheirCount");
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

TEST(LoggerBacklog, EntriesPutBackAfterAFailedWriteStayWithinTheQueueBound) {
    constexpr std::size_t c_capacity = 10;
    diagtest::TempFolder temp;
    QVAPILogger logger(temp.str(), 1ms, c_capacity);
    ASSERT_TRUE(waitUntilWritten(logger));
    const std::string path = logger.getLogFilePath();
    {
        // A reader that keeps its shared lock makes the writer's append fail after a while, with
        // its batch out of the queue all that time.
        const int reader = open(path.c_str(), O_RDONLY);
        ASSERT_EQ(flock(reader, LOCK_SH), 0);
        for (int i = 0; i < 5; ++i) logger.logMsg(logging::INFO, "taken " + std::to_string(i), logging::Indent0);
        std::this_thread::sleep_for(30ms);
        for (std::size_t i = 0; i < c_capacity; ++i) {
            logger.logMsg(logging::INFO, "queued " + std::to_string(i), logging::Indent0);
        }
        // Put back in front of a full queue, the batch makes room as a new entry would.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (logger.droppedCount() < 5 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_GE(logger.droppedCount(), 5u);
        close(reader);
    }
    ASSERT_TRUE(waitUntilWritten(logger));
    Texts written = texts(readLog(path));
    const auto isReport = [](const std::string& text) { return text.rfind("Log queue full: ", 0) == 0; };
    written.erase(std::remove_if(written.begin(), written.end(), isReport), written.end());
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.back(), "queued 9\n") << "the newest entry is never the one that makes room";
    // What is left is written once, in the order it was logged.
    std::vector<std::string> ids;
    for (const auto& entry : readLog(path)) ids.push_back(entry.logId);
    for (std::size_t k = 1; k < ids.size(); ++k) EXPECT_LT(std::stol(ids[k - 1]), std::stol(ids[k])) << k;
}

}  // namespace
