/*
 * Checks what saving and appending XML files leave on disk when the file system refuses part of
 * the work. File size limits stand in for a full disk, and a read-only folder prevents temporary
 * files. RootAppender must write a batch whole or not at all, whereas XmlLog keeps as many whole
 * entries as fit and reports their number. In both cases a later append must succeed once there is
 * room.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "DiagnosticsTestSupport.h"
#include "FileSystemRefusals.h"
#include "diagnostics/XmlFile.h"
#include "diagnostics/XmlLog.h"

namespace {

// The mask drops the file type and keeps the permission, set-id and sticky bits. If stat fails,
// the zeroed struct makes the result 0.
mode_t modeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST(XmlFile, SaveKeepsTheModeOfTheFileItReplaces) {
    // Not const, because mkdtemp writes the chosen name over the six X characters.
    std::string folder = "/tmp/qvapi-xmlfile-XXXXXX";
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::string path = folder + "/settings.xml";

    tinyxml2::XMLDocument document;
    document.InsertEndChild(document.NewElement("DebugSettings"));
    ASSERT_TRUE(xmlfile::saveAtomically(document, path));
    EXPECT_EQ(modeOf(path), 0644u) << "a new file is readable as usual, not owner-only";

    // 0640 differs from the 0644 of a new file, so the next save passes only if it takes over the
    // existing mode.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(xmlfile::saveAtomically(document, path));
    EXPECT_EQ(modeOf(path), 0640u);

    tinyxml2::XMLDocument back;
    EXPECT_EQ(back.LoadFile(path.c_str()), tinyxml2::XML_SUCCESS);
    unlink(path.c_str());
    rmdir(folder.c_str());
}

TEST(XmlFile, AppendThatFailsPartWayLeavesTheFileAsItWas) {
    diagtest::TempFolder temp;
    const std::string path = temp / "log.xml";
    const std::string log = "<!--c-->\n<Root>\n    <!--n-->\n</Root>\n";
    diagtest::writeFile(path, log);
    std::string items;
    for (char name : {'a', 'b', 'c'}) items += "\n    <Item>" + std::string(100, name) + "</Item>";
    xmlfile::RootAppender appender("Root", "Item");

    // A limit on the file size lets two whole items and part of the third through, as a full disk
    // would.
    xmlfile::RootAppender::Result result = xmlfile::RootAppender::Result::Appended;
    {
        // Each item is 118 bytes and goes in before the 9-byte "\n</Root>\n", so 250 + 9 = 259
        // bytes are free: two items take 236 and the third gets 23. The limit ends with this
        // scope, before the retry.
        const diagtest::FileSizeLimit limit(log.size() + 250);
        result = appender.append(path, items);
    }

    EXPECT_EQ(result, xmlfile::RootAppender::Result::WriteFailed);
    // Not even the two items that fitted may stay.
    EXPECT_EQ(diagtest::fileText(path), log);
    // The same appender is used again, so a failed write must not spoil it for later ones.
    EXPECT_EQ(appender.append(path, items), xmlfile::RootAppender::Result::Appended);
    EXPECT_EQ(diagtest::fileText(path), "<!--c-->\n<Root>\n    <!--n-->" + items + "\n</Root>\n");
}

TEST(XmlFile, SaveWhereNoTemporaryFileCanBeMadeReplacesTheFileInPlaceUnderTheAppendLock) {
    diagtest::TempFolder temp;
    diagtest::TempFolder elsewhere;
    const std::string path = temp / "settings.xml";
    const std::string target = elsewhere / "target.xml";
    diagtest::writeFile(path, "<Old/>\n");
    diagtest::writeFile(target, "<Target/>\n");
    ASSERT_EQ(symlink(target.c_str(), (temp / "link.xml").c_str()), 0);
    tinyxml2::XMLDocument document;
    document.InsertEndChild(document.NewElement("DebugSettings"));

    // Set up after the files and the link exist, because no name can be added from here on. An
    // existing file can still be opened for writing, which is what saving in place relies on.
    const diagtest::ReadOnlyFolder readOnly(temp.str());
    QV_REQUIRE_REFUSED(readOnly);
    {
        // A reader holding its shared lock keeps the file as it is.
        const int reader = open(path.c_str(), O_RDONLY);
        // flock locks belong to the open file description, so this one conflicts with the save's
        // own lock even within one process. The save has to give up and return false, as nothing
        // releases the lock meanwhile.
        ASSERT_EQ(flock(reader, LOCK_SH), 0);
        EXPECT_FALSE(xmlfile::saveAtomically(document, path));
        EXPECT_EQ(diagtest::fileText(path), "<Old/>\n");
        // Closing the descriptor releases the lock, without which the next save would be refused
        // as well.
        close(reader);
    }
    EXPECT_TRUE(xmlfile::saveAtomically(document, path));
    EXPECT_EQ(diagtest::fileText(path), "<DebugSettings/>\n");

    // Nothing is made where nothing was, and a link is not followed out of the folder.
    EXPECT_FALSE(xmlfile::saveAtomically(document, temp / "missing.xml"));
    EXPECT_FALSE(xmlfile::saveAtomically(document, temp / "link.xml"));
    EXPECT_EQ(diagtest::fileText(target), "<Target/>\n");
    // Only settings.xml and link.xml remain: no missing.xml and no leftover temporary file.
    EXPECT_EQ(std::distance(boost::filesystem::directory_iterator(temp.str()), {}), 2);
}

TEST(XmlLog, BatchLargerThanTheRoomLeftIsWrittenAsFarAsWholeEntriesFit) {
    constexpr std::size_t c_entries = 7;
    diagtest::TempFolder temp;
    std::vector<LogMessageData> entries(c_entries);
    for (std::size_t i = 0; i < c_entries; ++i) {
        entries[i].logId = i;
        entries[i].message = "entry " + std::to_string(i) + "\n";
        entries[i].timestamp = logging::TimeStamp(std::chrono::microseconds(1715913000000001));
    }
    // The file after each entry, appended one by one: filesAfter[n] holds the first n.
    const std::string model = temp / "model.xml";
    // Creates a log without entries, which becomes filesAfter[0].
    ASSERT_TRUE(logging::XmlLog::create(model));
    std::vector<std::string> filesAfter = {diagtest::fileText(model)};
    logging::XmlLog modelLog;
    for (const LogMessageData& entry : entries) {
        modelLog.add(entry);
        ASSERT_EQ(modelLog.appendBatch(model), 1u);
        filesAfter.push_back(diagtest::fileText(model));
    }

    // Six is the highest usable value: filesAfter has eight elements, and the limit reads element
    // fit + 1.
    for (std::size_t fit : {0, 1, 2, 3, 5, 6}) {
        const std::string path = temp / ("fits" + std::to_string(fit) + ".xml");
        ASSERT_TRUE(logging::XmlLog::create(path));
        logging::XmlLog log;
        for (const LogMessageData& entry : entries) log.add(entry);
        std::size_t appended = 0;
        {
            // One byte short of the room for the next entry.
            const diagtest::FileSizeLimit limit(filesAfter[fit + 1].size() - 1);
            appended = log.appendBatch(path);
        }
        EXPECT_EQ(appended, fit);
        EXPECT_EQ(diagtest::fileText(path), filesAfter[fit]) << fit << " fit";

        // Once there is room, the rest follows.
        for (std::size_t k = fit; k < c_entries; ++k) log.add(entries[k]);
        EXPECT_EQ(log.appendBatch(path), c_entries - fit);
        EXPECT_EQ(diagtest::fileText(path), filesAfter[c_entries]) << fit << " fit";
    }
}

}  // namespace
