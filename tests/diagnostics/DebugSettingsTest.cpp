/*
 * Runs CDebugSettings against real folders and compares what it leaves on disk, the settings files
 * and the log, with the expected content. Helpers parse a settings file back into plain values, so
 * one comparison covers its comments, ids, texts and their order. The first tests let the class
 * write its files itself, and the fixture at the end feeds hand-written ones to the two readers.
 * Files under the default log path outlive a test, so each reader case uses a camera name of its
 * own. The log must have been written out before it is read, hence the waits and the inner blocks.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <tinyxml2.h>

#include "DiagnosticsTestSupport.h"
#include "FileSystemRefusals.h"
#include "diagnostics/DebugSettings.h"
#include "diagnostics/Paths.h"

namespace {

using diagtest::readLog;
using diagtest::texts;
using diagtest::waitUntilWritten;
using Texts = std::vector<std::string>;
namespace fs = boost::filesystem;

// Read when a test runs: the test program sets HOME after load.
std::string home() {
    // getenv() gives null for an unset variable, and a std::string must not be built from null.
    const char* value = std::getenv("HOME");
    return value != nullptr ? value : "";
}

// The comparison lets gtest compare whole vectors of pairs, and the stream operator below makes a
// failure readable, as in SaveCalImages=false. The operator must stay in the same namespace as the
// type for gtest to find it.
struct IdText {
    std::string id;
    std::string text;
    bool operator==(const IdText& other) const { return id == other.id && text == other.text; }
};

std::ostream& operator<<(std::ostream& out, const IdText& value) { return out << value.id << "=" << value.text; }

// The comment and the (id, text) pairs of one section of a settings file.
struct Section {
    std::string comment;
    std::vector<IdText> items;
};

// A missing root or section gives an empty result, so the caller's comparison fails with a message
// instead of the test crashing on a null element.
Section readSection(const tinyxml2::XMLDocument& document, const char* section, const char* item) {
    Section result;
    const tinyxml2::XMLElement* settings = document.FirstChildElement("DebugSettings");
    const tinyxml2::XMLElement* part = settings != nullptr ? settings->FirstChildElement(section) : nullptr;
    if (part == nullptr) return result;
    // Only a comment that comes first in the section is taken. One placed after the items leaves
    // the field empty, so its position is checked along with its text.
    if (part->FirstChild() != nullptr && part->FirstChild()->ToComment() != nullptr) {
        result.comment = part->FirstChild()->Value();
    }
    for (const tinyxml2::XMLElement* e = part->FirstChildElement(item); e != nullptr; e = e->NextSiblingElement(item)) {
        result.items.push_back({e->Attribute("id") ? e->Attribute("id") : "", e->GetText() ? e->GetText() : ""});
    }
    return result;
}

// The order counts, as the vectors are compared element by element with the order in the file.
std::vector<IdText> falseFlags() {
    return {{"SaveLocateImages", "false"}, {"SaveCalImages", "false"}, {"SaveTrackImages", "false"},
            {"SaveVexorImages", "false"}};
}

// The base has no trailing slash and each path ends with one: "/t/logs" gives
// "/t/logs/locateImgs/" for Locate_Image.
std::vector<IdText> pathsUnder(const std::string& base) {
    return {{"Locate_Image", base + "/locateImgs/"}, {"Cal_Image", base + "/calImgs/"},
            {"Track_Image", base + "/trackImgs/"}, {"Vexor_Image", base + "/vexImgs/"}};
}

// A failed ASSERT leaves only this helper, and the calling test goes on with its next line.
void expectSettingsFile(const std::string& file, const std::string& pathBase) {
    std::ifstream in(file);
    std::string firstLine;
    std::getline(in, firstLine);
    // With position 0, rfind() looks only at the start of the line, so this means "does not begin
    // with". A missing file gives an empty line and passes here, but then fails to load below.
    EXPECT_EQ(firstLine.rfind("<?xml", 0), std::string::npos) << "no declaration";

    tinyxml2::XMLDocument document;
    ASSERT_EQ(document.LoadFile(file.c_str()), tinyxml2::XML_SUCCESS) << file;
    ASSERT_NE(document.FirstChild(), nullptr);
    ASSERT_NE(document.FirstChild()->ToComment(), nullptr);
    EXPECT_STREQ(document.FirstChild()->Value(),
                 "Settings file for debugging/saving exposures Taken from AO gui. To be expanded upon in the future.");
    Section flags = readSection(document, "ImageSaveFlags", "SaveFlag");
    EXPECT_EQ(flags.comment,
              "Flags for saving exposures while debugging. Set to 'true' in order to enable and 'false' to disable.");
    EXPECT_EQ(flags.items, falseFlags());
    Section paths = readSection(document, "FilePaths", "Path");
    EXPECT_EQ(paths.comment,
              "Directory locations for each exposure type. Change these value to re-define the save paths. Include "
              "trailing slash after the target directory.");
    EXPECT_EQ(paths.items, pathsUnder(pathBase));
}

// Plays the user who edits one flag by hand. The file is loaded, changed and saved as a whole, so
// the other entries keep their values, and an id that matches nothing leaves all flags as they
// were.
void setFlagText(const std::string& file, const char* flagId, const char* text) {
    tinyxml2::XMLDocument document;
    ASSERT_EQ(document.LoadFile(file.c_str()), tinyxml2::XML_SUCCESS);
    for (tinyxml2::XMLElement* flag =
             document.FirstChildElement("DebugSettings")->FirstChildElement("ImageSaveFlags")->FirstChildElement("SaveFlag");
         flag != nullptr; flag = flag->NextSiblingElement("SaveFlag")) {
        if (std::string(flag->Attribute("id")) == flagId) flag->SetText(text);
    }
    ASSERT_EQ(document.SaveFile(file.c_str()), tinyxml2::XML_SUCCESS);
}

TEST(DebugSettings, FirstConstructionCreatesFolderAndMasterFileSecondWritesNone) {
    diagtest::TempFolder temp;
    const std::string dir = temp / ".qvapi/logs";
    // Joined without a separator, so the master file lies next to the folder under the name
    // logsMaster_DebugSettings.xml.
    const std::string master = dir + "Master_DebugSettings.xml";
    {
        CDebugSettings settings(dir);
        EXPECT_TRUE(fs::is_directory(dir));
        expectSettingsFile(master, dir);
        // The log goes under HOME whatever folder the constructor is given. The path is compared
        // as text, double slash included, while the read below uses a single slash, which names
        // the same file.
        EXPECT_EQ(settings.logger.getLogFilePath(), home() + "/.qvapi/logslogs//LOG.xml");
        EXPECT_TRUE(fs::exists(settings.logger.getLogFilePath()));
        EXPECT_TRUE(settings.getCameraDirs().empty());
    }
    EXPECT_EQ(texts(readLog(home() + "/.qvapi/logslogs/LOG.xml")),
              (Texts{"Logging initialized\n", "debug xml file generated\n"}));

    // remove() returns true only if the file was there. The folder remains, and its presence is
    // what keeps the second construction from writing the master file again.
    ASSERT_TRUE(fs::remove(master));
    CDebugSettings again(dir);
    EXPECT_FALSE(fs::exists(master));
}

TEST(DebugSettings, CameraDirectoryIsSetUpOnceAndKeepsUserEdits) {
    auto settings = std::make_shared<CDebugSettings>(c_defaultLogPath);
    const std::string camDir = home() + "/.qvapi/logsKA1234";
    const std::string file = camDir + "/KA1234_DebugSettings.xml";

    ASSERT_TRUE(waitUntilWritten(settings->logger));  // what was logged before the move stays behind
    settings->createNewCamDirectory("KA1234");
    // The empty name stands for the camera's folder itself. The other five and the settings file
    // make the six entries counted below, so a leftover temporary file would make seven.
    for (const char* folder : {"", "/locateImgs", "/calImgs", "/trackImgs", "/vexImgs", "/logs"}) {
        EXPECT_TRUE(fs::is_directory(camDir + folder)) << folder;
    }
    EXPECT_EQ(settings->getCameraDirs(), (Texts{camDir}));
    expectSettingsFile(file, camDir);
    // The file was saved through a temporary one, which is gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(camDir), {}), 6);
    EXPECT_FALSE(settings->isThisImgSaved("KA1234", "Locate_Image"));

    // The debug log moved into the camera's folder.
    const std::string cameraLog = camDir + "/logs/LOG.xml";
    EXPECT_EQ(settings->logger.getLogFilePath(), cameraLog);
    ASSERT_TRUE(waitUntilWritten(settings->logger));
    EXPECT_EQ(texts(readLog(cameraLog)), (Texts{"---PYRENA DEBUG LOGGER---\n", "debug xml file generated\n"}));

    // The user's edit takes effect at once and survives a second set-up.
    setFlagText(file, "SaveLocateImages", "true");
    EXPECT_TRUE(settings->isThisImgSaved("KA1234", "Locate_Image"));
    // The settings file exists already, so this call keeps it with the edited flag. It does start
    // the log again, which is why only the heading is found at the end, with no entry about a
    // generated file.
    settings->createNewCamDirectory("KA1234");
    EXPECT_TRUE(settings->isThisImgSaved("KA1234", "Locate_Image"));
    EXPECT_FALSE(settings->isThisImgSaved("KA1234", "Cal_Image"));
    EXPECT_EQ(settings->getCameraDirs(), (Texts{camDir}));
    // The image type comes first here and the camera second, the reverse of isThisImgSaved(). Both
    // are strings, so the compiler does not notice a swap.
    EXPECT_EQ(settings->getSavePath("Cal_Image", "KA1234"), camDir + "/calImgs/");
    ASSERT_TRUE(waitUntilWritten(settings->logger));
    EXPECT_EQ(texts(readLog(cameraLog)), (Texts{"---PYRENA DEBUG LOGGER---\n"}));
}

TEST(DebugSettings, InReadOnlyFoldersTheLogStartsAfreshAndTheSettingsFileIsWrittenInPlace) {
    diagtest::TempFolder temp;
    const std::string dir = temp / "base";
    const std::string camDir = dir + "KA1234";
    const std::string file = camDir + "/KA1234_DebugSettings.xml";
    const std::string cameraLog = camDir + "/logs/LOG.xml";
    {
        // An earlier run left the camera's files, its log and the user's edit.
        CDebugSettings earlier(dir);
        // The entries of the constructor must be written before the log moves to the camera's
        // folder, or they could turn up in the log compared below.
        ASSERT_TRUE(waitUntilWritten(earlier.logger));
        earlier.createNewCamDirectory("KA1234");
        earlier.logger.logMsg(logging::INFO, "earlier run", logging::Indent0);
    }
    setFlagText(file, "SaveLocateImages", "true");
    ASSERT_EQ(texts(readLog(cameraLog)),
              (Texts{"---PYRENA DEBUG LOGGER---\n", "debug xml file generated\n", "earlier run\n"}));

    // A read-only folder refuses new, renamed and removed entries, but files already in it can
    // still be opened for writing. That rules out saving through a temporary file. Both guards are
    // declared after `temp`, so they end before the temporary folder is removed.
    const diagtest::ReadOnlyFolder cameraFolder(camDir);
    const diagtest::ReadOnlyFolder logFolder(camDir + "/logs");
    QV_REQUIRE_REFUSED(cameraFolder);
    CDebugSettings settings(dir);
    ASSERT_TRUE(waitUntilWritten(settings.logger));
    settings.createNewCamDirectory("KA1234");
    ASSERT_TRUE(waitUntilWritten(settings.logger));
    // The three entries of the earlier run are gone though the file could not be replaced, so it
    // was emptied in place.
    EXPECT_EQ(texts(readLog(cameraLog)), (Texts{"---PYRENA DEBUG LOGGER---\n"}));

    // Called directly, this writes the defaults even over an existing file: the flag set to true
    // above must read false again.
    settings.initFile(camDir, "KA1234");
    expectSettingsFile(file, camDir);
    EXPECT_EQ(std::distance(fs::directory_iterator(camDir), {}), 6);
    // LOG.xml is the single entry, so nothing was left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(camDir + "/logs"), {}), 1);
}

TEST(DebugSettings, FolderThatCannotBeCreatedThrows) {
    diagtest::TempFolder temp;
    const std::string blocker = temp / "file";
    // The temporary stream is closed at the end of this statement, so the file exists when the
    // next line needs it. A path that leads through a plain file cannot be created, whatever the
    // user's permissions are.
    std::ofstream(blocker) << "x";
    EXPECT_THROW(CDebugSettings settings(blocker + "/logs"), fs::filesystem_error);
    CDebugSettings settings(temp / "dir");
    EXPECT_THROW(settings.createDebugPath(blocker + "/sub"), fs::filesystem_error);
}

TEST(DebugSettings, SharedLoggerKeepsTheSettingsAlive) {
    diagtest::TempFolder temp;
    auto settings = std::make_shared<CDebugSettings>(temp / "logs");
    std::shared_ptr<QVAPILogger> logger = CDebugSettings::sharedLogger(settings);
    // The pointer leads to the logger inside the settings object but shares ownership of the whole
    // object. The count is therefore 2 with both pointers and 1 after the reset, and logging
    // afterwards still reaches a living object.
    EXPECT_EQ(logger.get(), &settings->logger);
    EXPECT_EQ(settings.use_count(), 2);
    settings.reset();
    EXPECT_EQ(logger.use_count(), 1);
    logger->logMsg(logging::INFO, "still here", logging::Indent0);
    EXPECT_EQ(CDebugSettings::sharedLogger(nullptr), nullptr);
}

// The readers over hand-written camera files.
class DebugSettingsReaders : public ::testing::Test {
protected:
    // Uses the same names as createNewCamDirectory(): for camera X the folder is the default path
    // with X appended, and the file in it is X_DebugSettings.xml. The stream closes within the
    // statement, so a reader sees the complete content.
    static void writeCameraFile(const std::string& cam, const std::string& content) {
        const std::string folder = c_defaultLogPath + cam;
        fs::create_directories(folder);
        std::ofstream(folder + "/" + cam + "_DebugSettings.xml") << content;
    }

    static std::string flags(const std::string& inner) {
        return "<DebugSettings><ImageSaveFlags>" + inner + "</ImageSaveFlags></DebugSettings>";
    }

    static std::string paths(const std::string& inner) {
        return "<DebugSettings><FilePaths>" + inner + "</FilePaths></DebugSettings>";
    }

    CDebugSettings settings{c_defaultLogPath};
};

TEST_F(DebugSettingsReaders, IsThisImgSaved) {
    const std::string locateTrue = R"(<SaveFlag id="SaveLocateImages">true</SaveFlag>)";
    struct Case {
        const char* name;
        std::string content;  // empty: no file
        const char* imageType;
        bool saved;
    };
    // Only the exact text "true" enables saving, so TRUE and 1 do not. Two gaps count as enabled,
    // though: a matching flag without text, and a section with no flag at all. If there are flags
    // but none has the wanted id, the answer is false. An image type that is not known, even an
    // empty one, is looked up as SaveVexorImages.
    const Case cases[] = {
        {"NoFile", "", "Locate_Image", false},
        {"True", flags(locateTrue), "Locate_Image", true},
        {"UpperCase", flags(R"(<SaveFlag id="SaveLocateImages">TRUE</SaveFlag>)"), "Locate_Image", false},
        {"One", flags(R"(<SaveFlag id="SaveLocateImages">1</SaveFlag>)"), "Locate_Image", false},
        {"NoText", flags(R"(<SaveFlag id="SaveCalImages"/>)"), "Cal_Image", true},
        {"NoFlagElements", flags("<!--none-->"), "Track_Image", true},
        {"NoFlagWithTheId", flags(locateTrue), "Cal_Image", false},
        {"FlagWithoutIdIsSkipped", flags(R"(<SaveFlag>true</SaveFlag><SaveFlag id="SaveTrackImages">true</SaveFlag>)"),
         "Track_Image", true},
        {"OtherTypeReadsVexor", flags(R"(<SaveFlag id="SaveVexorImages">true</SaveFlag>)"), "Some_Image", true},
        {"VexorFlagOff", flags(locateTrue + R"(<SaveFlag id="SaveVexorImages">false</SaveFlag>)"), "", false},
        {"NoDebugSettings", "<Other/>", "Locate_Image", false},
        {"NoImageSaveFlags", "<DebugSettings><FilePaths/></DebugSettings>", "Locate_Image", false},
        {"NotXml", "this is not <xml", "Locate_Image", false},
    };
    for (const Case& c : cases) {
        // The prefix and the case name make a new camera each time, such as SavedNoFile, so a case
        // without content really finds no file, and the cases of the other reader, which begin
        // with Path, do not collide.
        const std::string cam = std::string("Saved") + c.name;
        if (!c.content.empty()) writeCameraFile(cam, c.content);
        EXPECT_EQ(settings.isThisImgSaved(cam, c.imageType), c.saved) << c.name;
    }
}

TEST_F(DebugSettingsReaders, GetSavePath) {
    struct Case {
        const char* name;
        std::string content;  // empty: no file
        const char* imageType;
        std::string path;
    };
    // Unlike the flags, a path has no fallback: whatever is missing or does not match gives an
    // empty string. The id must match in case too, and the text comes back unchanged, backslashes
    // included, with no conversion to forward slashes.
    const Case cases[] = {
        {"NoFile", "", "Cal_Image", ""},
        {"Exact", paths(R"(<Path id="Locate_Image">/a/</Path><Path id="Cal_Image">/data/cal\imgs\</Path>)"),
         "Cal_Image", "/data/cal\\imgs\\"},
        {"NoPathForType", paths(R"(<Path id="Locate_Image">/a/</Path>)"), "Track_Image", ""},
        {"IdMatchedExactly", paths(R"(<Path id="cal_image">/a/</Path>)"), "Cal_Image", ""},
        {"NoText", paths(R"(<Path id="Cal_Image"/>)"), "Cal_Image", ""},
        {"PathWithoutIdIsSkipped", paths(R"(<Path>/x/</Path><Path id="Cal_Image">/c/</Path>)"), "Cal_Image", "/c/"},
        {"NoFilePaths", "<DebugSettings><ImageSaveFlags/></DebugSettings>", "Cal_Image", ""},
        {"NoDebugSettings", "<FilePaths><Path id=\"Cal_Image\">/c/</Path></FilePaths>", "Cal_Image", ""},
        {"NotXml", "<<<", "Cal_Image", ""},
    };
    for (const Case& c : cases) {
        const std::string cam = std::string("Path") + c.name;
        if (!c.content.empty()) writeCameraFile(cam, c.content);
        EXPECT_EQ(settings.getSavePath(c.imageType, cam), c.path) << c.name;
    }
}

}  // namespace
