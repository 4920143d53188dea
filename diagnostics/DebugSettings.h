#pragma once

#include <memory>
#include <string>
#include <vector>

#include "diagnostics/Logger.h"
#include "diagnostics/Paths.h"

// The debug settings: which debug image types are saved as FITS files for a camera, and where.
// They live in XML files under the base directory: a master file written when the directory is
// first created, and one file per camera next to the camera's image and log folders. The
// settings own the logger that every camera and its parts log to.
//
// The readers load the camera's file on every call, so that edits take effect at the next image.
class CDebugSettings {
public:
    // Starts the debug logger in c_logFilePath and creates the base directory `dir`.
    explicit CDebugSettings(std::string dir);
    CDebugSettings(const CDebugSettings&) = delete;
    CDebugSettings& operator=(const CDebugSettings&) = delete;

    // The debug logger, sharing ownership of `settings` so that it lives as long as they do.
    static std::shared_ptr<QVAPILogger> sharedLogger(const std::shared_ptr<CDebugSettings>& settings);

    // Creates the folder `path` with its missing parents; when this call created it, writes the
    // master settings file there. A folder that cannot be created throws
    // boost::filesystem::filesystem_error.
    void createDebugPath(std::string path);

    // Creates the camera's folders, moves the debug log into the camera's "logs" folder and,
    // when all of the camera's folders are new, writes its settings file. Throws like
    // createDebugPath.
    void createNewCamDirectory(std::string cam);

    // Writes a settings file with every flag "false": the camera's in `folder` when `cam` is not
    // empty, else the master file.
    void initFile(std::string folder, std::string cam);

    // Whether images of `imageType` ("Locate_Image", "Cal_Image", "Track_Image", any other text
    // standing for "Vexor_Image") are saved for the camera. False when its settings file is
    // missing, is not a settings file or has no flag for the type; true when the flags hold no
    // flag at all or the type's flag has no text; otherwise whether the text is exactly "true".
    bool isThisImgSaved(std::string cam, std::string imageType);

    // The folder for the camera's images of `imageType`, as its settings file gives it; "" when
    // the file or the type's path is missing.
    std::string getSavePath(std::string imageType, std::string cam);

    const std::string& getDir() const { return dir; }
    const std::vector<std::string>& getCameraDirs() const { return cameraDirs; }

    // The first member, so that every camera can log through it while they share the settings.
    QVAPILogger logger;

private:
    std::string dir;
    std::vector<std::string> cameraDirs;
};
