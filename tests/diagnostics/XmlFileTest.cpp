#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "diagnostics/XmlFile.h"

namespace {

mode_t modeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST(XmlFile, SaveKeepsTheModeOfTheFileItReplaces) {
    std::string folder = "/tmp/qvapi-xmlfile-XXXXXX";
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::string path = folder + "/settings.xml";

    tinyxml2::XMLDocument document;
    document.InsertEndChild(document.NewElement("DebugSettings"));
    ASSERT_TRUE(xmlfile::saveAtomically(document, path));
    EXPECT_EQ(modeOf(path), 0644u) << "a new file is readable as usual, not owner-only";

    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(xmlfile::saveAtomically(document, path));
    EXPECT_EQ(modeOf(path), 0640u);

    tinyxml2::XMLDocument back;
    EXPECT_EQ(back.LoadFile(path.c_str()), tinyxml2::XML_SUCCESS);
    unlink(path.c_str());
    rmdir(folder.c_str());
}

}  // namespace
