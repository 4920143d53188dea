/*
 * Creates the folders for the base directory and for a camera, writes default XML settings into
 * them, and looks up flags and paths in a camera's file. One table of image types drives the
 * folders, flags and paths, so writer and readers share the same ids. The outcome of creating the
 * folders decides whether initFile() runs, which keeps existing settings from being overwritten.
 * The readers parse the file on each call and return a fixed answer when a part of it is missing.
 */
#include "diagnostics/DebugSettings.h"

#include <boost/filesystem/operations.hpp>
#include <tinyxml2.h>

#include "diagnostics/XmlFile.h"

namespace {

struct ImageType {
    const char* pathId;  // the image type text, id of its "Path"
    const char* flagId;  // id of its "SaveFlag"
    const char* folder;  // its folder inside a camera folder
};

// The order matters: flagIdFor() falls back to the last row. A new type placed after it would
// become the fallback for unknown texts.
constexpr ImageType c_imageTypes[] = {
    {"Locate_Image", "SaveLocateImages", "locateImgs"},
    {"Cal_Image", "SaveCalImages", "calImgs"},
    {"Track_Image", "SaveTrackImages", "trackImgs"},
    {"Vexor_Image", "SaveVexorImages", "vexImgs"},
};

constexpr const char* c_settingsFileTail = "_DebugSettings.xml";
constexpr const char* c_masterFileName = "Master_DebugSettings.xml";

// With "/" as separator, "logs" becomes "/logs/", ready to follow a camera folder that has no
// trailing separator.
std::string enclosed(const char* name) { return std::string(c_pathSeparator) + name + c_pathSeparator; }

// The flag id for an image type; every text that names none of the first three reads the
// last flag.
const char* flagIdFor(const std::string& imageType) {
    for (const ImageType& type : c_imageTypes) {
        if (imageType == type.pathId) return type.flagId;
    }
    return c_imageTypes[std::size(c_imageTypes) - 1].flagId;
}

// `base` must end in a separator: "/d/" and "C1" give "/d/C1/C1_DebugSettings.xml" where the
// separator is "/". initFile() builds the same tail, so change both together.
std::string cameraSettingsFile(const std::string& base, const std::string& cam) {
    return base + cam + c_pathSeparator + cam + c_settingsFileTail;
}

// `first` or the first of its following sibling elements whose "id" is `id`; null when none.
const tinyxml2::XMLElement* findById(const tinyxml2::XMLElement* first, const std::string& id) {
    // Siblings are visited whatever their element name, those without an id are skipped, and the
    // first of several equal ids wins.
    for (const tinyxml2::XMLElement* element = first; element != nullptr; element = element->NextSiblingElement()) {
        const char* elementId = element->Attribute("id");
        if (elementId != nullptr && id == elementId) return element;
    }
    return nullptr;
}

// The section `name` of the settings ("ImageSaveFlags", "FilePaths"); null when the file lacks it.
const tinyxml2::XMLElement* settingsSection(const tinyxml2::XMLDocument& document, const char* name) {
    const tinyxml2::XMLElement* settings = document.FirstChildElement("DebugSettings");
    return settings != nullptr ? settings->FirstChildElement(name) : nullptr;
}

void addElementWithId(tinyxml2::XMLDocument& document, tinyxml2::XMLElement& parent, const char* name,
                      const char* id, const std::string& text) {
    tinyxml2::XMLElement* element = document.NewElement(name);
    element->SetAttribute("id", id);
    element->SetText(text.c_str());
    parent.InsertEndChild(element);
}

}  // namespace

// The logger and `dir` are set before the body runs, because createDebugPath() can reach
// initFile(), which uses both.
CDebugSettings::CDebugSettings(std::string directory) : logger(c_logFilePath), dir(std::move(directory)) {
    createDebugPath(dir);
}

std::shared_ptr<QVAPILogger> CDebugSettings::sharedLogger(const std::shared_ptr<CDebugSettings>& settings) {
    if (!settings) return nullptr;
    // The aliasing constructor points at the member but counts references to the whole settings
    // object, so the logger is never deleted on its own.
    return std::shared_ptr<QVAPILogger>(settings, &settings->logger);
}

void CDebugSettings::createDebugPath(std::string path) {
    if (boost::filesystem::create_directories(path)) {
        // The empty camera name selects the master file.
        initFile(path, "");
    }
}

void CDebugSettings::createNewCamDirectory(std::string cam) {
    const std::string camDir = dir + cam;
    bool allCreated = boost::filesystem::create_directories(camDir);
    for (const ImageType& type : c_imageTypes) {
        // The create call stands left of &&, so the remaining folders are still made after one was
        // found to exist. A single old folder is enough to leave `allCreated` false.
        allCreated = boost::filesystem::create_directories(camDir + enclosed(type.folder)) && allCreated;
    }
    allCreated = boost::filesystem::create_directories(camDir + enclosed("logs")) && allCreated;

    // The folder was made just above, and the switch precedes the banner so that the banner opens
    // the camera's own log.
    logger.changeFolder(camDir + c_pathSeparator + "logs");
    logger.logMsg(logging::INFO, "---PYRENA DEBUG LOGGER---", logging::Indent0);

    // A camera whose folders existed keeps its settings file, with whatever the user set in it.
    if (allCreated) {
        cameraDirs.push_back(camDir);
        initFile(camDir, cam);
    }
}

void CDebugSettings::initFile(std::string folder, std::string cam) {
    // Starts from an empty document and never reads an existing file, so callers must make sure
    // that no user edits are lost.
    tinyxml2::XMLDocument document;
    document.InsertEndChild(document.NewComment(
        "Settings file for debugging/saving exposures Taken from AO gui. To be expanded upon in the future."));
    tinyxml2::XMLElement* settings = document.NewElement("DebugSettings");
    document.InsertEndChild(settings);

    tinyxml2::XMLElement* flags = document.NewElement("ImageSaveFlags");
    settings->InsertEndChild(flags);
    flags->InsertEndChild(document.NewComment(
        "Flags for saving exposures while debugging. Set to 'true' in order to enable and 'false' to disable."));
    for (const ImageType& type : c_imageTypes) {
        addElementWithId(document, *flags, "SaveFlag", type.flagId, "false");
    }

    tinyxml2::XMLElement* paths = document.NewElement("FilePaths");
    settings->InsertEndChild(paths);
    paths->InsertEndChild(document.NewComment(
        "Directory locations for each exposure type. Change these value to re-define the save paths. Include "
        "trailing slash after the target directory."));
    for (const ImageType& type : c_imageTypes) {
        // For `dir` "/d/" and camera "C1", Locate_Image gets "/d/C1/locateImgs/", with the
        // trailing slash that the comment in the file asks for.
        addElementWithId(document, *paths, "Path", type.pathId, dir + cam + enclosed(type.folder));
    }

    // The master name follows `folder` directly, so that folder must end in a separator; a camera
    // folder comes without one and gets it here.
    const std::string file = cam.empty() ? folder + c_masterFileName
                                         : folder + c_pathSeparator + cam + c_settingsFileTail;
    // A file that cannot be saved is not reported; the next reader finds none and saves nothing.
    xmlfile::saveAtomically(document, file);
    logger.logMsg(logging::INFO, "debug xml file generated", logging::Indent0);
}

bool CDebugSettings::isThisImgSaved(std::string cam, std::string imageType) {
    tinyxml2::XMLDocument document;
    if (document.LoadFile(cameraSettingsFile(c_defaultLogPath, cam).c_str()) != tinyxml2::XML_SUCCESS) return false;
    const tinyxml2::XMLElement* flags = settingsSection(document, "ImageSaveFlags");
    if (flags == nullptr) return false;
    const tinyxml2::XMLElement* firstFlag = flags->FirstChildElement("SaveFlag");
    // Without any flag, or without a text in the type's flag, images are saved.
    if (firstFlag == nullptr) return true;
    // An unknown image type is looked up under the last row's flag, so its answer is that of
    // Vexor_Image.
    const tinyxml2::XMLElement* flag = findById(firstFlag, flagIdFor(imageType));
    if (flag == nullptr) return false;
    const char* text = flag->GetText();
    // The comparison is exact: "True" or "1" counts as off.
    return text == nullptr || std::string(text) == "true";
}

std::string CDebugSettings::getSavePath(std::string imageType, std::string cam) {
    tinyxml2::XMLDocument document;
    if (document.LoadFile(cameraSettingsFile(dir, cam).c_str()) != tinyxml2::XML_SUCCESS) return "";
    const tinyxml2::XMLElement* paths = settingsSection(document, "FilePaths");
    if (paths == nullptr) return "";
    // Unlike the flags, paths have no fallback type: a text that matches no id in the file yields
    // "". The stored text is returned as it stands, without adding a separator.
    const tinyxml2::XMLElement* path = findById(paths->FirstChildElement("Path"), imageType);
    const char* text = path != nullptr ? path->GetText() : nullptr;
    return text != nullptr ? text : "";
}
