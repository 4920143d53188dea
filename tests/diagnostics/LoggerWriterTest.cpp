/*
 * Runs real loggers against a temporary folder and reads back the LOG.xml they write. Entries pass
 * from logMsg into a queue and from there to the file, by way of a writer thread or at
 * destruction. A test picks the writer's period to suit: a very long one leaves entries queued so
 * that order and drops can be predicted, while a short one exercises the thread together with
 * deletion, folder moves and concurrent readers. Tests using the long period usually close the
 * logger's scope before reading, because destruction is what writes the queue.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "DiagnosticsTestSupport.h"
#include "diagnostics/Logger.h"
#include "protocol/Message.h"
#include "protocol/bodies/FWGetStatusResponseBody.h"
#include "protocol/bodies/SetNetworkRequestBody.h"

namespace {

using diagtest::c_fastPeriod;
using diagtest::c_neverWakes;
using diagtest::fileText;
using diagtest::readLog;
using diagtest::texts;
using diagtest::waitUntilWritten;
using Texts = std::vector<std::string>;

// GoogleTest builds a new fixture for each test, so each has its own folder. The folder is a
// member and therefore outlives the loggers local to the test bodies.
class LoggerWriter : public ::testing::Test {
protected:
    diagtest::TempFolder temp;
    std::string logPath() const { return temp / "LOG.xml"; }
};

TEST_F(LoggerWriter, FreshFileHoldsCommentsAndRootThenTheFirstEntry) {
    {
        // The writer sleeps through this block, so the file can be examined as the constructor
        // left it, before an entry reaches it.
        QVAPILogger logger(temp.str(), c_neverWakes);
        EXPECT_EQ(logger.getLogFilePath(), logPath());

        tinyxml2::XMLDocument document;
        ASSERT_EQ(document.LoadFile(logPath().c_str()), tinyxml2::XML_SUCCESS);
        const tinyxml2::XMLNode* first = document.FirstChild();
        ASSERT_NE(first, nullptr);
        ASSERT_NE(first->ToComment(), nullptr);
        EXPECT_STREQ(first->Value(), "Log File for QVAP to be used with an XML parser for debugging");
        const tinyxml2::XMLElement* root = first->NextSiblingElement();
        ASSERT_NE(root, nullptr);
        EXPECT_STREQ(root->Name(), "QVAPILog");
        EXPECT_EQ(root->NextSibling(), nullptr);
        ASSERT_NE(root->FirstChild(), nullptr);
        ASSERT_NE(root->FirstChild()->ToComment(), nullptr);
        EXPECT_STREQ(root->FirstChild()->Value(), "Log nodes");
        EXPECT_EQ(root->FirstChild()->NextSibling(), nullptr);
        // No declaration; the indented form.
        EXPECT_EQ(fileText(logPath()),
                  "<!--Log File for QVAP to be used with an XML parser for debugging-->\n"
                  "<QVAPILog>\n    <!--Log nodes-->\n</QVAPILog>\n");
        // The one waiting entry is the "Logging initialized" that the constructor queues itself.
        // Counts and ids in the other tests have to include it.
        EXPECT_EQ(logger.pendingCount(), 1u);
    }
    // Destruction writes what is still queued.
    auto entries = readLog(logPath());
    ASSERT_EQ(entries.size(), 1u);
    // Comparing the list of names fixes the order of the attributes as well as their presence.
    EXPECT_EQ(entries[0].attributeNames, (Texts{"severity", "threadId", "logId", "timeStamp"}));
    EXPECT_EQ(entries[0].severity, "INFO");
    EXPECT_EQ(entries[0].logId, "0");
    EXPECT_EQ(entries[0].text, "Logging initialized\n");
    // The id is the kernel's thread id of the test thread, which built the logger and so caused
    // the entry.
    EXPECT_EQ(entries[0].threadId, std::to_string(static_cast<std::int32_t>(syscall(SYS_gettid))));
    EXPECT_TRUE(std::regex_match(entries[0].timeStamp, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6})")))
        << entries[0].timeStamp;
}

TEST_F(LoggerWriter, WriterThreadWritesOnItsOwn) {
    QVAPILogger logger(temp.str(), c_fastPeriod);
    logger.logMsg(logging::TRACE, "second", logging::Indent1);
    ASSERT_TRUE(waitUntilWritten(logger));
    auto entries = readLog(logPath());
    // The second message was logged with Indent1, yet no tab or dash is expected in its XML text.
    EXPECT_EQ(texts(entries), (Texts{"Logging initialized\n", "second\n"}));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].severity, "TRACE");
    EXPECT_EQ(entries[1].logId, "1");
}

TEST_F(LoggerWriter, FatalAndErrorOvertakeOthersButKeepTheirOwnOrder) {
    {
        QVAPILogger logger(temp.str(), c_neverWakes);
        logger.logMsg(logging::WARN, "W1", logging::Indent0);
        logger.logMsg(logging::WARN, "W2", logging::Indent0);
        logger.logMsg(logging::WARN, "W3", logging::Indent0);
        logger.logMsg(logging::INFO, "I1", logging::Indent0);
        logger.logMsg(logging::ERROR, "E1", logging::Indent0);
        logger.logMsg(logging::DEBUG, "D1", logging::Indent0);
        logger.logMsg(logging::FATAL, "F1", logging::Indent0);
        logger.logMsg(logging::ERROR, "E2", logging::Indent0);
    }
    // FATAL and ERROR form one class: F1 stays behind E1 because it was queued later, and both
    // pass entries queued before them. Within the rest, severity makes no difference, so D1 stays
    // last.
    EXPECT_EQ(texts(readLog(logPath())),
              (Texts{"E1\n", "F1\n", "E2\n", "Logging initialized\n", "W1\n", "W2\n", "W3\n", "I1\n", "D1\n"}));
}

TEST_F(LoggerWriter, BurstWakesTheWriterBeforeItsPeriodATrickleWaitsForIt) {
    constexpr std::size_t c_burst = QVAPILogger::c_wakeThreshold;
    {
        QVAPILogger logger(temp.str(), c_neverWakes);
        // With "Logging initialized", the burst fills the queue to the threshold.
        for (std::size_t i = 1; i < c_burst; ++i) {
            logger.logMsg(logging::INFO, "burst " + std::to_string(i), logging::Indent0);
        }
        ASSERT_TRUE(waitUntilWritten(logger)) << "an hour before the writer's period is over";
        EXPECT_EQ(readLog(logPath()).size(), c_burst);

        for (int i = 0; i < 10; ++i) logger.logMsg(logging::INFO, "trickle " + std::to_string(i), logging::Indent0);
        // Gives the writer time to wake if ten entries were wrongly enough for it; without the
        // pause the count could be right by mere timing.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(logger.pendingCount(), 10u);
    }
    // Shut-down still writes what waits.
    auto entries = readLog(logPath());
    // The first batch must still be there, so the final write at destruction adds to the file and
    // does not replace it.
    ASSERT_EQ(entries.size(), c_burst + 10);
    EXPECT_EQ(entries.back().text, "trickle 9\n");
}

TEST_F(LoggerWriter, DeletedFileStopsWritingUntilItExistsAgain) {
    QVAPILogger logger(temp.str(), c_fastPeriod);
    // The initial entry must be in the file before the file is removed. Otherwise it would be held
    // back too, and the pending count below would be five.
    ASSERT_TRUE(waitUntilWritten(logger));
    ASSERT_TRUE(boost::filesystem::remove(logPath()));

    logger.logMsg(logging::WARN, "W1", logging::Indent0);
    logger.logMsg(logging::ERROR, "E1", logging::Indent0);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));  // many failed cycles
    logger.logMsg(logging::INFO, "I2", logging::Indent0);
    logger.logMsg(logging::ERROR, "E2", logging::Indent0);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_FALSE(boost::filesystem::exists(logPath()));
    // Failed cycles must neither lose entries nor queue them twice: W1, E1, I2 and E2 make four.
    EXPECT_EQ(logger.pendingCount(), 4u);
    LogMessageData direct;
    // A direct write reports failure as well and does not bring the file back; that is left to
    // initXMLLog.
    EXPECT_FALSE(logger.writeToXMLFile(direct));

    // Entries kept back by failed writes keep the order rules with those queued since.
    logger.initXMLLog();
    ASSERT_TRUE(waitUntilWritten(logger));
    // E2 arrived after W1 had already been through failed writes, and still goes ahead of it.
    // Putting failed entries back as a fixed block at the front would give E1, W1, E2, I2.
    EXPECT_EQ(texts(readLog(logPath())), (Texts{"E1\n", "E2\n", "W1\n", "I2\n"}));

    direct.message = "direct\n";
    EXPECT_TRUE(logger.writeToXMLFile(direct));
    EXPECT_EQ(texts(readLog(logPath())).back(), "direct\n");
}

TEST_F(LoggerWriter, BurstFromFourThreadsIsWrittenOnceAndInOrderByDestruction) {
    constexpr int c_threads = 4;
    constexpr int c_perThread = 5000;
    {
        // Uses the default period and capacity, so the writer may work while the four threads are
        // still logging. Leaving the block writes the rest.
        QVAPILogger logger(temp.str());
        std::vector<std::thread> threads;
        for (int t = 0; t < c_threads; ++t) {
            threads.emplace_back([&logger, t] {
                for (int i = 0; i < c_perThread; ++i) {
                    logger.logMsg(logging::INFO, std::to_string(t) + " " + std::to_string(i), logging::Indent0);
                }
            });
        }
        // The threads hold a reference to the logger, so they must be finished before it is
        // destroyed.
        for (std::thread& thread : threads) thread.join();
    }
    auto entries = readLog(logPath());
    ASSERT_EQ(entries.size(), 1u + c_threads * c_perThread);
    EXPECT_EQ(entries[0].text, "Logging initialized\n");
    std::map<int, int> nextPerThread;
    long previousId = -1;
    // Starts at 1 because entry 0 is the logger's own text and holds no numbers. Ids must rise
    // through the whole file, which shows that numbering and queueing agree across threads.
    for (std::size_t k = 1; k < entries.size(); ++k) {
        const long id = std::stol(entries[k].logId);
        ASSERT_GT(id, previousId) << "entry " << k;
        previousId = id;
        int thread = -1;
        int index = -1;
        std::istringstream(entries[k].text) >> thread >> index;
        // The map starts a thread's count at 0, so a lost, repeated or swapped entry shows up at
        // the first index that does not match.
        ASSERT_EQ(index, nextPerThread[thread]) << "thread " << thread;
        ++nextPerThread[thread];
    }
    for (int t = 0; t < c_threads; ++t) EXPECT_EQ(nextPerThread[t], c_perThread);
}

TEST_F(LoggerWriter, FullQueueDropsOldestBelowErrorAndReportsTheCount) {
    {
        QVAPILogger logger(temp.str(), c_neverWakes, 10);
        for (int i = 1; i <= 15; ++i) logger.logMsg(logging::INFO, "I" + std::to_string(i), logging::Indent0);
        logger.logMsg(logging::ERROR, "E16", logging::Indent0);
        EXPECT_EQ(logger.pendingCount(), 10u);
        EXPECT_EQ(logger.peakQueueLength(), 10u);
    }
    auto entries = readLog(logPath());
    // With the initial entry, I15 is the sixteenth for ten places, so "Logging initialized" and I1
    // to I5 are gone by then. E16 then pushes out I6, making seven. The report does not take a
    // place from the ten kept entries: eleven are written.
    EXPECT_EQ(texts(entries), (Texts{"E16\n", "I7\n", "I8\n", "I9\n", "I10\n", "I11\n", "I12\n", "I13\n", "I14\n",
                                     "I15\n", "Log queue full: 7 entries dropped\n"}));
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().severity, "WARN");
}

TEST_F(LoggerWriter, QueueFullOfErrorsDropsNewEntries) {
    {
        QVAPILogger logger(temp.str(), c_neverWakes, 3);
        logger.logMsg(logging::ERROR, "E1", logging::Indent0);
        logger.logMsg(logging::ERROR, "E2", logging::Indent0);  // drops "Logging initialized"
        logger.logMsg(logging::FATAL, "F3", logging::Indent0);
        logger.logMsg(logging::FATAL, "F4", logging::Indent0);  // nothing below ERROR to drop
        logger.logMsg(logging::INFO, "I5", logging::Indent0);
    }
    // The first three entries fill the queue. F3 then displaces "Logging initialized", while F4
    // and I5 find only ERROR and FATAL entries and are dropped themselves, which gives three.
    EXPECT_EQ(texts(readLog(logPath())), (Texts{"E1\n", "E2\n", "F3\n", "Log queue full: 3 entries dropped\n"}));
}

TEST_F(LoggerWriter, ReadersNeverSeeAPartlyWrittenFile) {
    QVAPILogger logger(temp.str(), std::chrono::milliseconds(1));
    ASSERT_TRUE(waitUntilWritten(logger));
    std::atomic<bool> stop{false};
    std::atomic<int> loads{0};
    std::atomic<int> failures{0};
    std::thread reader([&] {
        while (!stop) {
            // Appends are made in place under an exclusive lock; a reader takes a shared one.
            std::FILE* file = std::fopen(logPath().c_str(), "rb");
            tinyxml2::XMLDocument document;
            // The lock must be held before loading starts. Closing the file releases it, so the
            // writer can get in between two loads.
            if (file == nullptr || flock(fileno(file), LOCK_SH) != 0 || document.LoadFile(file) != tinyxml2::XML_SUCCESS) {
                ++failures;
            }
            if (file != nullptr) std::fclose(file);
            ++loads;
        }
    });
    // Sixty small bursts with pauses spread the appends over time, so that loads fall between and
    // during them.
    for (int round = 0; round < 60; ++round) {
        for (int i = 0; i < 50; ++i) logger.logMsg(logging::DEBUG, "entry " + std::to_string(i), logging::Indent0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(waitUntilWritten(logger));
    stop = true;
    reader.join();
    EXPECT_GT(loads.load(), 0);
    EXPECT_EQ(failures.load(), 0);
    // 60 rounds of 50 entries and the initial one make 3001.
    EXPECT_EQ(readLog(logPath()).size(), 1u + 60 * 50);
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(boost::filesystem::directory_iterator(temp.str()), {}), 1);
}

TEST_F(LoggerWriter, InitCreatesAMissingFolderAndMovesWithTheLogger) {
    const std::string nested = temp / "a/b/c";
    QVAPILogger logger(nested, c_fastPeriod);
    EXPECT_TRUE(boost::filesystem::exists(nested + "/LOG.xml"));
    // Lets the first entry reach the old folder; still queued at the move, it could end up in the
    // new one.
    ASSERT_TRUE(waitUntilWritten(logger));

    const std::string moved = temp / "camera/logs";
    logger.changeFolder(moved);
    logger.logMsg(logging::INFO, "after the move", logging::Indent0);
    ASSERT_TRUE(waitUntilWritten(logger));
    EXPECT_EQ(logger.getFolder(), moved);
    // A move creates the folder and file but queues no new "Logging initialized".
    EXPECT_EQ(texts(readLog(moved + "/LOG.xml")), (Texts{"after the move\n"}));
    EXPECT_EQ(texts(readLog(nested + "/LOG.xml")), (Texts{"Logging initialized\n"}));
}

TEST_F(LoggerWriter, MovesFromAnotherThreadNeverMixWithTheWritersFileWork) {
    const std::string folders[2] = {temp / "one", temp / "two"};
    QVAPILogger logger(folders[0], std::chrono::milliseconds(1));
    std::thread mover([&] {
        // Odd moves go to the second folder and even ones to the first, so move 40 ends in
        // folders[0], as checked below.
        for (int move = 1; move <= 40; ++move) {
            logger.changeFolder(folders[move % 2]);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (int i = 0; i < 4000; ++i) logger.logMsg(logging::INFO, std::to_string(i), logging::Indent0);
    mover.join();
    ASSERT_TRUE(waitUntilWritten(logger));
    EXPECT_EQ(logger.getFolder(), folders[0]);
    // Every file is whole, and no entry is in both.
    std::set<std::string> ids;
    std::size_t total = 0;
    for (const std::string& folder : folders) {
        tinyxml2::XMLDocument document;
        ASSERT_EQ(document.LoadFile((folder + "/LOG.xml").c_str()), tinyxml2::XML_SUCCESS) << folder;
        for (const auto& entry : readLog(folder + "/LOG.xml")) {
            ids.insert(entry.logId);
            ++total;
        }
    }
    // An entry written to both files would make the total larger than the set of ids. The total is
    // not compared with the number of entries logged.
    EXPECT_EQ(ids.size(), total);
}

TEST_F(LoggerWriter, FileRollsAfterItsLimitCountedFromTheLastNewFile) {
    constexpr std::uint64_t c_limit = QVAPILogger::c_entriesPerFile;
    QVAPILogger logger(temp.str(), std::chrono::milliseconds(1));
    // Waits after each batch, so that the file can be read and counted straight afterwards.
    auto logMany = [&logger](std::uint64_t count) {
        for (std::uint64_t i = 0; i < count; ++i) logger.logMsg(logging::DEBUG, "x", logging::Indent0);
        ASSERT_TRUE(waitUntilWritten(logger));
    };
    // 41,000 entries, then a new file: the count starts again from it.
    logMany(41000 - 1);
    ASSERT_EQ(readLog(logPath()).size(), 41000u);
    logger.initXMLLog();
    logMany(1000);
    auto entries = readLog(logPath());
    ASSERT_EQ(entries.size(), 1000u);
    // A new file restarts the count of entries in it, but the ids run on.
    EXPECT_EQ(entries.front().logId, "41000");

    // Filling the file to its limit and two more: the two start a new file.
    logMany(c_limit - 1000 + 2);
    entries = readLog(logPath());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries.front().logId, std::to_string(41000 + c_limit));
}

TEST_F(LoggerWriter, MessagesAreLoggedAsBodyNameAndDataText) {
    ResponseMessage wheel(FWGetStatusType, SeqCrc16FooterType);
    auto status = std::dynamic_pointer_cast<qv::V1::FWGetStatusResponseBody>(wheel.getBody());
    ASSERT_NE(status, nullptr);
    status->status = qv::IFW::FWBusy;
    // Taken from the body itself, so the check below follows its wording; only the prefix is fixed
    // here.
    const std::string wheelText = status->getMessageDataString();
    ASSERT_EQ(wheelText.rfind("Response Data | ", 0), 0u) << wheelText;

    auto network = std::make_shared<RequestMessage>(SetNetworkType, SeqCrc16FooterType);
    auto settings = std::dynamic_pointer_cast<qv::V1::SetNetworkRequestBody>(network->getBody());
    ASSERT_NE(settings, nullptr);
    settings->setSsid("observatory");
    settings->setPassword("s3cret-Passw0rd");
    {
        QVAPILogger logger(temp.str(), c_neverWakes);
        logger.logResponseData(ResponseMessage(AbortExposureType, SeqCrc16FooterType));
        logger.logResponseData(wheel);
        logger.logRequesteData(network);
        logger.logRequesteData(std::make_shared<RequestMessage>(GetCameraInfoType, NoFooterType));
        // A null request must leave no entry: the five calls add only four texts to the expected
        // list.
        logger.logRequesteData(nullptr);
    }
    auto entries = readLog(logPath());
    EXPECT_EQ(texts(entries), (Texts{"Logging initialized\n", "AbortExposure No Data\n", "FWGetStatus " + wheelText + "\n",
                                     "SetNetwork " + settings->getMessageDataString() + "\n",
                                     "GetCameraInfo No Data\n"}));
    // Entry 0 is the logger's own and has severity INFO.
    for (std::size_t k = 1; k < entries.size(); ++k) EXPECT_EQ(entries[k].severity, "DEBUG");
    // Searches the raw file and not just the parsed texts, so the password would be found wherever
    // it was written.
    EXPECT_EQ(fileText(logPath()).find("s3cret"), std::string::npos);
}

}  // namespace
