/*
 * Checks that XML files on disk survive being replaced or extended. Saving a whole document must
 * keep the permissions of the file it replaces, and an append that breaks off must leave the old
 * bytes in place. The second case is provoked with a limit on file size, which applies to the
 * whole process and is therefore lifted again before the results are checked.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "DiagnosticsTestSupport.h"
#include "diagnostics/XmlFile.h"

namespace {

// Masks off the file type and keeps the permission bits with set-id and sticky. If stat fails, the
// check is recorded and the zeroed structure gives 0.
mode_t modeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST(XmlFile, SaveKeepsTheModeOfTheFileItReplaces) {
    // mkdtemp replaces the X characters in this buffer, so the string holds the real name
    // afterwards.
    std::string folder = "/tmp/qvapi-xmlfile-XXXXXX";
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::string path = folder + "/settings.xml";

    tinyxml2::XMLDocument document;
    document.InsertEndChild(document.NewElement("DebugSettings"));
    ASSERT_TRUE(xmlfile::saveAtomically(document, path));
    EXPECT_EQ(modeOf(path), 0644u) << "a new file is readable as usual, not owner-only";

    // A mode other than the one a new file gets, so that falling back to the default would show.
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
    rlimit unlimited{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &unlimited), 0);
    rlimit limited = unlimited;
    // An item takes 118 bytes, and the text goes in ahead of the 9-byte closing part. The limit
    // thus leaves 259 bytes: 236 for two items and 23 of the third.
    limited.rlim_cur = log.size() + 250;
    // By default this signal ends the process. Ignored, it lets the write return an error that the
    // appender can handle.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool written = appender.append(path, items);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &unlimited), 0);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(diagtest::fileText(path), log);
    // The same appender is used again, so the failure must not have left it with a wrong idea of
    // the file.
    EXPECT_TRUE(appender.append(path, items));
    EXPECT_EQ(diagtest::fileText(path), "<!--c-->\n<Root>\n    <!--n-->" + items + "\n</Root>\n");
}

}  // namespace
