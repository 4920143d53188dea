// The debug-image writer: which images become FITS files, where, under which name and with which
// header, read back by independent readers; and how it behaves when an image cannot be written
// and while downloads and host calls go on around it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <thread>

#include <boost/filesystem.hpp>
#include <fitsio.h>
#include <tinyxml2.h>

#include "diagnostics/DebugSettings.h"
#include "diagnostics/Paths.h"
#include "imaging/Image.h"
#include "support/ImageStream.h"
#include "tests/imaging/FitsReaders.h"
#include "tests/imaging/SensorRig.h"

namespace {

using namespace imagingtest;
using devtest::finishesWithin;
using devtest::startingWith;
using diagtest::LoggedEntry;
namespace fs = boost::filesystem;

// The test camera: model 0 (brand KA), its serial word for 15 March 2020, colour pattern 1 (C) and
// unit 7, its sensor 0 an ICX694 (chip 694). The serial text it composes from them:
constexpr std::uint32_t c_serialWord = 20u << 25 | 3u << 21 | 15u << 16 | 1u << 14 | 7u;
const std::string c_serial = "KA694C-20031507";

// Read when a test runs: the test program sets HOME after load.
std::string home() {
    const char* value = std::getenv("HOME");
    return value != nullptr ? value : "";
}

// A camera that holds the sensor under test as its sensor 0, as its initialisation would.
class CameraWithSensor : public devtest::TestCamera {
public:
    void holdSensor(std::shared_ptr<Sensor> sensor) {
        std::lock_guard<std::mutex> lock(mutex);
        sensors = {std::move(sensor)};
    }
    void dropSensors() {
        std::lock_guard<std::mutex> lock(mutex);
        sensors.clear();
    }
};

// What the camera's serial text is composed from, besides its serial word.
struct Identity {
    qv::ICamera::Model cameraModel{0};
    qv::ISensor::Model sensorModel = qv::ISensor::ICX694;
    bool sensorListed = true;  // false: the camera holds no sensor yet
};

struct Label {
    std::string imageType;
    unsigned int imageId;
};

// A sensor 0 of a camera on the UDP device rig, with the gateway's debug settings in the test's
// HOME and the camera's folders and settings file made as the gateway makes them. Everything it
// made under HOME is removed at the end.
struct FitsRig {
    explicit FitsRig(Identity identity = {})
        : camera(std::make_shared<CameraWithSensor>()),
          rig(Link::Udp, camera),
          sensor(std::make_shared<Sensor>(0, identity.cameraModel, rig.camera())),
          settings(std::make_shared<CDebugSettings>(c_defaultLogPath)) {
        camera->setCameraInfo(cameraInfo(identity.cameraModel));
        qv::ISensor::Info sensorInfo;
        sensorInfo.model = identity.sensorModel;
        sensor->setInfo(sensorInfo);
        if (identity.sensorListed) camera->holdSensor(sensor);
        rig.transport()->addHandler(sensor.get());
        rig.useLogger();
        // As the gateway sets up a camera's debug folders.
        serial = camera->getSerialString();
        settings->createNewCamDirectory(serial);
        sensor->setDebugSettings(settings);
    }
    ~FitsRig() {
        rig.transport()->close();
        rig.transport()->removeHandler(sensor.get());
        camera->dropSensors();
        sensor.reset();  // waits for its writer
        settings.reset();
        boost::system::error_code ignored;
        fs::remove_all(home() + "/.qvapi", ignored);
    }

    static qv::ICamera::Info cameraInfo(qv::ICamera::Model model = qv::ICamera::Model{0}) {
        qv::ICamera::Info info;
        info.model = model;
        info.serial = c_serialWord;
        info.sensorCount = 1;
        return info;
    }

    std::string cameraFolder() const { return std::string(c_defaultLogPath) + serial; }
    std::string imageFolder(const std::string& name) const { return cameraFolder() + "/" + name + "/"; }
    std::string settingsFile() const { return cameraFolder() + "/" + serial + "_DebugSettings.xml"; }

    // Sets the text of the camera's SaveFlag `flagId`.
    void setFlag(const std::string& flagId, const char* text) { editEntry("ImageSaveFlags", "SaveFlag", flagId, text); }
    // Sets the text of the camera's Path for `imageType`, adding the Path when there is none.
    void setPath(const std::string& imageType, const std::string& folder) {
        editEntry("FilePaths", "Path", imageType, folder);
    }

    // What a download does for the sensor: DebugStartExposure queues the label (none for a plain
    // startExposure), the reassembler queues the completed image.
    void download(std::shared_ptr<Image> image, std::optional<Label> label) {
        if (label) sensor->queueImgType(label->imageType, label->imageId);
        sensor->queueImgForWrite(std::move(image));
    }
    // Starts a writer as a download does and waits until it has ended: a writer starts only after
    // the previous one has ended, so the second start returns once the first writer is done.
    void runWriter() {
        sensor->startFitsWriter();
        sensor->startFitsWriter();
    }
    // Has the camera answer the next subframe query with `body` and queries it.
    void answerSubframe(const Bytes& body) {
        rig.answer(GetSubframeType, Reply(body));
        ASSERT_EQ(settle(sensor->querySubframe()).status, qv::IPromise::StatusDone);
    }

    std::vector<LoggedEntry> debugLog() const {
        EXPECT_TRUE(diagtest::waitUntilWritten(settings->logger));
        return diagtest::readLog(cameraFolder() + "/logs/LOG.xml");
    }
    std::vector<LoggedEntry> cameraLog() const { return devtest::writtenLog(rig); }

    void editEntry(const char* section, const char* element, const std::string& id, const std::string& text) {
        tinyxml2::XMLDocument document;
        ASSERT_EQ(document.LoadFile(settingsFile().c_str()), tinyxml2::XML_SUCCESS) << settingsFile();
        tinyxml2::XMLElement* part = document.FirstChildElement("DebugSettings")->FirstChildElement(section);
        tinyxml2::XMLElement* entry = part->FirstChildElement(element);
        while (entry != nullptr && (entry->Attribute("id") == nullptr || id != entry->Attribute("id"))) {
            entry = entry->NextSiblingElement(element);
        }
        if (entry == nullptr) {
            entry = part->InsertNewChildElement(element);
            entry->SetAttribute("id", id.c_str());
        }
        entry->SetText(text.c_str());
        ASSERT_EQ(document.SaveFile(settingsFile().c_str()), tinyxml2::XML_SUCCESS);
    }

    std::shared_ptr<CameraWithSensor> camera;
    qvtest::DeviceRig rig;
    std::shared_ptr<Sensor> sensor;
    std::shared_ptr<CDebugSettings> settings;
    std::string serial;  // the camera's serial text
};

// An image as the reassembler makes it: offsets and binning 0, EGain 1.5.
std::shared_ptr<Image> makeImage(std::uint32_t width, std::uint32_t height, float exposure,
                                 const std::function<std::uint16_t(std::size_t)>& pixel) {
    auto image = std::make_shared<Image>();
    auto buffer = std::make_shared<Buffer<unsigned short>>(std::uint64_t{width} * height);
    for (std::size_t i = 0; i < buffer->count; ++i) buffer->data[i] = pixel(i);
    image->setBuffer(buffer);
    qv::TImageMetadata metadata;
    metadata.width = width;
    metadata.height = height;
    metadata.eGain = 1.5f;
    metadata.exposureDuration = exposure;
    image->setMetadata(metadata);
    return image;
}

std::shared_ptr<Image> smallImage(std::uint16_t value = 1) {
    return makeImage(4, 2, 1.0f, [value](std::size_t) { return value; });
}

// Every FITS file under `folder`, at any depth.
std::vector<std::string> fitsFilesUnder(const std::string& folder) {
    std::vector<std::string> found;
    boost::system::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().extension() == ".FITS") found.push_back(it->path().string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Subframe answers (Y offset, X offset on the record; X offset first on the wire): X 10, Y 20,
// 640 x 480, binning 2 x 3; and X 300, Y 7, 64 x 48, binning 4 x 4.
const Bytes c_firstSubframe = {0x0A, 0x00, 0x14, 0x00, 0x80, 0x02, 0xE0, 0x01, 0x02, 0x03};
const Bytes c_laterSubframe = {0x2C, 0x01, 0x07, 0x00, 0x40, 0x00, 0x30, 0x00, 0x04, 0x04};

// The example of a labelled exposure: DebugStartExposure(5, "Cal_Image") on sensor 0 and its
// 640 x 480 image of 2 s, whose pixel values run through the whole unsigned range. The subframe changes after the image is in; the file carries the later one.
struct Example {
    std::shared_ptr<Image> image;
    std::string path;
    std::string name;
};

Example writeExample(FitsRig& on, const std::string& serial = c_serial) {
    on.setFlag("SaveCalImages", "true");
    on.answerSubframe(c_firstSubframe);
    Example example;
    example.image = makeImage(640, 480, 2.0f, [](std::size_t i) { return static_cast<std::uint16_t>(i * 40503u); });
    on.download(example.image, Label{"Cal_Image", 5});
    on.answerSubframe(c_laterSubframe);
    on.runWriter();
    example.name = serial + "_SensorID_0_Cal_Image_5_640x480.FITS";
    example.path = home() + "/.qvapi/logs" + serial + "/calImgs/" + example.name;
    return example;
}

TEST(SensorFits, ALabelledImageIsWrittenAtItsExactPathAndLogged) {
    FitsRig on;
    const Example example = writeExample(on);

    EXPECT_EQ(fitsFilesUnder(home()), std::vector<std::string>{example.path});
    EXPECT_TRUE(on.sensor->getFitsQueue().empty());
    const auto debugLog = on.debugLog();
    EXPECT_EQ(textsOf(startingWith(debugLog, "Sav"), "INFO"),
              (std::vector<std::string>{"Saving img" + example.name, "Saved fits Image" + example.name}));
    EXPECT_EQ(textsOf(startingWith(on.cameraLog(), "Saved fits Image"), "INFO"),
              std::vector<std::string>{"Saved fits Image" + example.name});
}

void expectFitsverifyAccepts(const std::string& path) {
    const fitstest::Run verified = fitstest::run({"fitsverify", path});
    EXPECT_EQ(verified.exitCode, 0) << verified.output;
    EXPECT_NE(verified.output.find("0 warning(s) and 0 error(s)"), std::string::npos) << verified.output;
}

TEST(SensorFits, FitsverifyFindsTheFileValid) {
    QV_REQUIRE_FITSVERIFY();
    FitsRig on;
    expectFitsverifyAccepts(writeExample(on).path);
}

TEST(SensorFits, AstropyReadsTheKeysInOrderWithTheirCommentsAndEveryPixel) {
    QV_REQUIRE_ASTROPY();
    FitsRig on;
    const Example example = writeExample(on);
    const fitstest::AstropyRead read = fitstest::readWithAstropy(example.path);
    ASSERT_EQ(read.run.exitCode, 0) << read.run.output;

    EXPECT_EQ(read.hduCount, 1);
    std::map<std::string, fitstest::Card> byKey;
    std::vector<std::string> keywords;
    for (const auto& card : read.cards) {
        keywords.push_back(card.keyword);
        byKey[card.keyword] = card;
    }
    EXPECT_EQ(byKey["BITPIX"].value, "16");
    EXPECT_EQ(byKey["NAXIS"].value, "2");
    EXPECT_EQ(byKey["NAXIS1"].value, "640");  // the width
    EXPECT_EQ(byKey["NAXIS2"].value, "480");  // the height
    // The library's keys come last, in this order, after those that describe the image.
    ASSERT_GE(keywords.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(keywords.end() - 5, keywords.end()),
              (std::vector<std::string>{"EXPOSURE", "BINNING", "XOFFSET", "YOFFSET", "DATE"}));
    struct Expected {
        const char* keyword;
        double value;
        const char* comment;
    };
    // From the image and from the subframe as it was when the file was written.
    const Expected expected[] = {{"EXPOSURE", 2.0, "Total Exposure Time"},
                                 {"BINNING", 4, "Image Bin Level"},
                                 {"XOFFSET", 300, "X Axis offset"},
                                 {"YOFFSET", 7, "Y Axis Offset"}};
    for (const Expected& key : expected) {
        SCOPED_TRACE(key.keyword);
        ASSERT_EQ(byKey.count(key.keyword), 1u);
        EXPECT_DOUBLE_EQ(std::stod(byKey[key.keyword].value), key.value);
        EXPECT_EQ(byKey[key.keyword].comment, key.comment);
    }
    EXPECT_TRUE(std::regex_match(byKey["DATE"].value, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)")))
        << byKey["DATE"].value;

    EXPECT_EQ(read.dtype, "uint16");
    EXPECT_EQ(read.shape, (std::vector<long>{480, 640}));
    const auto* pixels = example.image->getBufferData();
    EXPECT_TRUE(std::vector<std::uint16_t>(pixels, pixels + 640 * 480) == read.pixels)
        << "the pixels differ from the image's";
}

TEST(SensorFits, OnlyLabelledImagesOfSavedTypesAreWritten) {
    struct Case {
        const char* what;
        bool debugSettings;
        const char* calFlag;
        bool labelled;
        std::size_t files;
    };
    const Case cases[] = {
        {"saved", true, "true", true, 2},
        {"flag off", true, "false", true, 0},
        {"no label pending", true, "true", false, 0},
        {"no debug settings", false, "true", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FitsRig on;
        on.setFlag("SaveCalImages", c.calFlag);
        if (!c.debugSettings) on.sensor->setDebugSettings(nullptr);
        // Two exposures and their downloads.
        for (unsigned id = 1; id <= 2; ++id) {
            on.download(smallImage(), c.labelled ? std::optional<Label>(Label{"Cal_Image", id}) : std::nullopt);
            on.runWriter();
        }
        EXPECT_EQ(fitsFilesUnder(home()).size(), c.files);
        EXPECT_TRUE(on.sensor->getFitsQueue().empty());
        if (c.files == 0) {
            EXPECT_TRUE(startingWith(on.debugLog(), "Saving img").empty());
        }
    }
}

TEST(SensorFits, ImagesTakeThePendingLabelsInOrder) {
    FitsRig on;
    on.setFlag("SaveCalImages", "true");
    on.setFlag("SaveLocateImages", "true");
    // A labelled exposure whose download never completes leaves its label for the next image.
    on.sensor->queueImgType("Cal_Image", 1);
    on.download(makeImage(4, 2, 1.0f, [](std::size_t) { return 0; }), Label{"Locate_Image", 2});
    on.runWriter();
    on.download(makeImage(6, 3, 1.0f, [](std::size_t) { return 0; }), std::nullopt);
    on.runWriter();
    on.download(makeImage(8, 4, 1.0f, [](std::size_t) { return 0; }), std::nullopt);
    on.runWriter();

    EXPECT_EQ(fitsFilesUnder(home()),
              (std::vector<std::string>{on.imageFolder("calImgs") + c_serial + "_SensorID_0_Cal_Image_1_4x2.FITS",
                                        on.imageFolder("locateImgs") + c_serial + "_SensorID_0_Locate_Image_2_6x3.FITS"}));
    EXPECT_TRUE(on.sensor->getFitsQueue().empty());
}

TEST(SensorFits, AFileOfTheSameNameIsReplaced) {
    FitsRig on;
    on.setFlag("SaveCalImages", "true");
    const std::string path = on.imageFolder("calImgs") + c_serial + "_SensorID_0_Cal_Image_3_4x2.FITS";
    on.download(smallImage(100), Label{"Cal_Image", 3});
    on.runWriter();
    const std::string first = fileBytes(path);
    on.download(smallImage(200), Label{"Cal_Image", 3});
    on.runWriter();
    const std::string second = fileBytes(path);

    ASSERT_FALSE(first.empty());
    EXPECT_EQ(second.size(), first.size());
    EXPECT_NE(second, first);
    EXPECT_EQ(startingWith(on.debugLog(), "Saved fits Image").size(), 2u);
    EXPECT_TRUE(textsOf(on.debugLog(), "ERROR").empty());
}

// What CFITSIO says of a file it could not create, after the file's name in the failure's text.
std::string notCreatedCause() {
    char text[FLEN_STATUS] = {};
    ffgerr(FILE_NOT_CREATED, text);
    return ": " + std::string(text) + " (CFITSIO status " + std::to_string(FILE_NOT_CREATED) + ")";
}

// Longer than a file name may be on the file systems the tests run on (255 bytes).
const std::string c_tooLongImageType(300, 'L');

TEST(SensorFits, OneImageWrittenDirectlyTakesTheOldestPendingLabelAndLeavesItPending) {
    FitsRig on;
    on.setFlag("SaveCalImages", "true");
    on.sensor->writeFitsFile(smallImage(), false);  // no label pending: nothing to name it by
    EXPECT_TRUE(fitsFilesUnder(home()).empty());

    on.sensor->queueImgType("Cal_Image", 6);
    on.sensor->queueImgType("Cal_Image", 7);
    on.sensor->writeFitsFile(smallImage(), false);
    const std::string path = on.imageFolder("calImgs") + c_serial + "_SensorID_0_Cal_Image_6_4x2.FITS";
    EXPECT_EQ(fitsFilesUnder(home()), std::vector<std::string>{path});

    // Still pending: the next downloaded image takes the same label.
    fs::remove(path);
    on.download(smallImage(), std::nullopt);
    on.runWriter();
    EXPECT_EQ(fitsFilesUnder(home()), std::vector<std::string>{path});

    // A file that cannot be saved reaches the caller.
    on.setPath("Cal_Image", on.cameraFolder() + "/gone/");
    EXPECT_THROW(on.sensor->writeFitsFile(smallImage(), false), std::logic_error);
    EXPECT_EQ(textsOf(on.debugLog(), "ERROR"),
              std::vector<std::string>{"Failed to save fits Image" + c_serial + "_SensorID_0_Cal_Image_7_4x2.FITS" +
                                       notCreatedCause()});
}

TEST(SensorFits, AnImageThatCannotBeWrittenIsLoggedWithItsCauseAndDroppedAndTheNextIsWritten) {
    struct Case {
        const char* what;
        std::function<void(FitsRig&)> arrange;
        std::shared_ptr<Image> failing;
        std::string imageType;
        std::string cause;  // after the file's name
    };
    auto shortBuffer = smallImage();
    shortBuffer->setBuffer(std::make_shared<Buffer<unsigned short>>(3));  // 4 x 2 pixels wanted
    const Case cases[] = {
        {"missing folder", [](FitsRig& on) { on.setPath("Cal_Image", on.cameraFolder() + "/gone/"); }, smallImage(),
         "Cal_Image", notCreatedCause()},
        {"folder is a file",
         [](FitsRig& on) {
             std::ofstream(on.cameraFolder() + "/plain");
             on.setPath("Cal_Image", on.cameraFolder() + "/plain/");
         },
         smallImage(), "Cal_Image", notCreatedCause()},
        {"name longer than the file system allows",
         [](FitsRig& on) {
             on.setFlag("SaveVexorImages", "true");
             on.setPath(c_tooLongImageType, on.imageFolder("vexImgs"));
         },
         smallImage(), c_tooLongImageType, notCreatedCause()},
        {"buffer shorter than the image", [](FitsRig&) {}, shortBuffer, "Cal_Image", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FitsRig on;
        on.setFlag("SaveCalImages", "true");
        on.setFlag("SaveLocateImages", "true");
        c.arrange(on);
        on.download(c.failing, Label{c.imageType, 1});
        on.download(smallImage(), Label{"Locate_Image", 2});
        on.runWriter();
        // The next download's writer does not try the dropped image again.
        on.download(smallImage(), Label{"Locate_Image", 3});
        on.runWriter();

        const std::string failure =
            "Failed to save fits Image" + c_serial + "_SensorID_0_" + c.imageType + "_1_4x2.FITS" + c.cause;
        EXPECT_EQ(textsOf(on.debugLog(), "ERROR"), std::vector<std::string>{failure});
        EXPECT_EQ(textsOf(on.cameraLog(), "ERROR"), std::vector<std::string>{failure});
        EXPECT_EQ(fitsFilesUnder(on.imageFolder("locateImgs")),
                  (std::vector<std::string>{on.imageFolder("locateImgs") + c_serial + "_SensorID_0_Locate_Image_2_4x2.FITS",
                                            on.imageFolder("locateImgs") + c_serial + "_SensorID_0_Locate_Image_3_4x2.FITS"}));
        EXPECT_EQ(fitsFilesUnder(home()).size(), 2u);
        EXPECT_TRUE(on.sensor->getFitsQueue().empty());
    }
}

// Settings that would save an image of `imageType` in the camera's "vexImgs" folder.
void saveInVexorFolder(FitsRig& on, const std::string& imageType) {
    on.setFlag("SaveCalImages", "true");
    on.setFlag("SaveVexorImages", "true");
    on.setPath(imageType, on.imageFolder("vexImgs"));
}

TEST(SensorFits, ImageTypesThatCouldNameAnotherFolderAreRefusedWithAWarning) {
    struct Case {
        std::string imageType;
        std::string shownAs;
        const char* reason;
    };
    const Case cases[] = {
        {"../x", "../x", "holds a '/'"},
        {"a/b", "a/b", "holds a '/'"},
        {"", "", "is empty"},
        {".", ".", "names a folder"},
        {"..", "..", "names a folder"},
        {std::string("Cal\0Image", 9), "Cal\\x00Image", "holds a NUL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shownAs);
        FitsRig on;
        saveInVexorFolder(on, c.imageType);
        on.download(smallImage(), Label{c.imageType, 9});
        on.runWriter();

        EXPECT_TRUE(fitsFilesUnder(home()).empty());
        EXPECT_EQ(textsOf(on.debugLog(), "WARN"),
                  std::vector<std::string>{"Not saving fits Image of image 9: the image type \"" + c.shownAs + "\" " +
                                           c.reason + ", so it cannot be part of a file name"});
        EXPECT_TRUE(on.sensor->getFitsQueue().empty());
    }
}

// The file is created under its name as it stands: none of CFITSIO's file-name syntax, such as
// "[filter]" or "(template)", is read in it.
TEST(SensorFits, AnyOtherImageTypeIsWrittenUnderExactlyItsOwnName) {
    for (const std::string imageType : {"Dark frame.v2", "a[1](b)", "My-Type_2", "...", "Flat?!"}) {
        SCOPED_TRACE(imageType);
        FitsRig on;
        saveInVexorFolder(on, imageType);
        on.download(smallImage(), Label{imageType, 9});
        on.runWriter();

        const std::string name = c_serial + "_SensorID_0_" + imageType + "_9_4x2.FITS";
        EXPECT_EQ(fitsFilesUnder(home()), std::vector<std::string>{on.imageFolder("vexImgs") + name});
        EXPECT_EQ(textsOf(startingWith(on.debugLog(), "Saved fits Image"), "INFO"),
                  std::vector<std::string>{"Saved fits Image" + name});
        EXPECT_TRUE(textsOf(on.debugLog(), "WARN").empty());
    }
}

// A camera of model 1 to 3, or one whose sensor has a chip the tables do not name, carries the
// chip text "???" in its serial text; one not yet initialised has an error text in its place.
// Their folders and settings files exist under those texts, and so do their images.
TEST(SensorFits, ImagesOfACameraWhoseSerialTextIsNotPlainAreWrittenUnderIt) {
    struct Case {
        Identity identity;
        std::string serial;
    };
    const Case cases[] = {
        {{qv::ICamera::Model{1}, qv::ISensor::Model{256}}, "KB???C-20031507"},
        {{qv::ICamera::Model{0}, qv::ISensor::Model{255}}, "KA???C-20031507"},
        {{qv::ICamera::Model{0}, qv::ISensor::ICX694, false}, "ERROR Camera not initialized."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial);
        FitsRig on(c.identity);
        ASSERT_EQ(on.serial, c.serial);
        const Example example = writeExample(on, c.serial);
        EXPECT_EQ(fitsFilesUnder(home()), std::vector<std::string>{example.path});
        EXPECT_TRUE(textsOf(on.debugLog(), "WARN").empty());
    }
}

const Identity c_modelOneCamera{qv::ICamera::Model{1}, qv::ISensor::Model{256}};

TEST(SensorFits, FitsverifyFindsTheFileOfAModelOneCameraValid) {
    QV_REQUIRE_FITSVERIFY();
    FitsRig on(c_modelOneCamera);
    expectFitsverifyAccepts(writeExample(on, "KB???C-20031507").path);
}

TEST(SensorFits, AstropyReadsEveryPixelOfTheFileOfAModelOneCamera) {
    QV_REQUIRE_ASTROPY();
    FitsRig on(c_modelOneCamera);
    const Example example = writeExample(on, "KB???C-20031507");
    const fitstest::AstropyRead read = fitstest::readWithAstropy(example.path);
    ASSERT_EQ(read.run.exitCode, 0) << read.run.output;
    EXPECT_EQ(read.shape, (std::vector<long>{480, 640}));
    const auto* pixels = example.image->getBufferData();
    EXPECT_TRUE(std::vector<std::uint16_t>(pixels, pixels + 640 * 480) == read.pixels)
        << "the pixels differ from the image's";
}

TEST(SensorFits, NothingIsWrittenWhenTheSettingsGiveNoFolder) {
    struct Case {
        const char* imageType;
        const char* flagId;
        bool emptyPath;  // else the type has no Path at all
    };
    const Case cases[] = {{"Cal_Image", "SaveCalImages", true}, {"Imaging_Program", "SaveVexorImages", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.imageType);
        FitsRig on;
        on.setFlag(c.flagId, "true");
        if (c.emptyPath) on.setPath(c.imageType, "");
        on.download(smallImage(), Label{c.imageType, 4});
        on.runWriter();

        const std::string name = c_serial + "_SensorID_0_" + c.imageType + "_4_4x2.FITS";
        EXPECT_FALSE(fs::exists(name)) << "written into the working directory";
        EXPECT_TRUE(fitsFilesUnder(home()).empty());
        EXPECT_EQ(textsOf(on.debugLog(), "WARN"),
                  std::vector<std::string>{"Not saving fits Image" + name + ": the debug settings give no folder for " +
                                           c.imageType + " images"});
    }
}

// The file name carries the serial text that the camera composes from its records, read
// through the camera while its answers store those records anew (the thread-sanitizer build
// watches every read of them).
TEST(SensorFits, TheSerialTextIsTheCamerasOwnReadThroughItsLock) {
    FitsRig on;
    on.setFlag("SaveCalImages", "true");
    constexpr unsigned c_images = 20;
    std::atomic<bool> done{false};
    std::thread answers([&] {
        qv::ISensor::Info sensorInfo;
        sensorInfo.model = qv::ISensor::ICX694;
        while (!done) {
            on.camera->setCameraInfo(FitsRig::cameraInfo());
            on.sensor->setInfo(sensorInfo);
            std::this_thread::yield();
        }
    });
    for (unsigned id = 0; id < c_images; ++id) {
        on.download(smallImage(), Label{"Cal_Image", id});
        on.sensor->startFitsWriter();
    }
    on.runWriter();
    done = true;
    answers.join();

    const auto written = fitsFilesUnder(on.imageFolder("calImgs"));
    EXPECT_EQ(written.size(), c_images);
    for (const std::string& path : written) {
        EXPECT_EQ(fs::path(path).filename().string().rfind(c_serial + "_SensorID_0_Cal_Image_", 0), 0u) << path;
    }
}

// Labels queued while writers run are never lost nor taken twice: every labelled exposure's id
// names exactly one file, whichever image took it by position. Unlabelled images in between may
// take a label that is pending when they are taken.
TEST(SensorFits, EveryLabelIsTakenByExactlyOneImageWhileWritersStartFromSeveralThreads) {
    FitsRig on;
    on.setFlag("SaveCalImages", "true");
    constexpr unsigned c_exposures = 200;
    finishesWithin(std::chrono::seconds(240), [&] {
        std::atomic<bool> done{false};
        auto starter = [&] {
            while (!done) on.sensor->startFitsWriter();
        };
        std::thread firstStarter(starter), secondStarter(starter);
        for (unsigned id = 0; id < c_exposures; ++id) {
            on.download(smallImage(), std::nullopt);
            // Varies where the label falls in a writer's handling of the unlabelled image.
            std::this_thread::sleep_for(std::chrono::microseconds(id % 8 * 5));
            on.download(smallImage(), Label{"Cal_Image", id});
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        done = true;
        firstStarter.join();
        secondStarter.join();
        on.runWriter();
    });

    std::map<unsigned, int> filesPerId;
    const std::regex pattern(R"(_Cal_Image_(\d+)_4x2\.FITS$)");
    for (const std::string& path : fitsFilesUnder(home())) {
        std::smatch match;
        ASSERT_TRUE(std::regex_search(path, match, pattern)) << path;
        ++filesPerId[static_cast<unsigned>(std::stoul(match[1]))];
    }
    for (unsigned id = 0; id < c_exposures; ++id) EXPECT_EQ(filesPerId[id], 1) << "image id " << id;
    EXPECT_EQ(filesPerId.size(), c_exposures);
    EXPECT_TRUE(on.sensor->getFitsQueue().empty());
    EXPECT_TRUE(textsOf(on.debugLog(), "ERROR").empty());
}

// While the writer waits on the disk (here: a settings file that is a named pipe nobody writes
// to yet), the host's calls and a download's steps on the sensor go through.
TEST(SensorFits, AWriterWaitingOnTheDiskHoldsUpNoCallOnTheSensor) {
    FitsRig on;
    on.setFlag("SaveCalImages", "true");
    const std::string settingsFile = on.settingsFile();
    const std::string saved = fileBytes(settingsFile);
    fs::remove(settingsFile);
    ASSERT_EQ(mkfifo(settingsFile.c_str(), 0600), 0);

    on.download(smallImage(), Label{"Cal_Image", 1});
    on.sensor->startFitsWriter();
    // The pipe opens for writing only once the writer has opened it for reading; it then waits
    // for the settings' text until this end is closed.
    int pipeEnd = -1;
    ASSERT_TRUE(waitUntil([&] { return (pipeEnd = open(settingsFile.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }))
        << "the writer never read the settings";

    finishesWithin(std::chrono::seconds(60), [&] {
        on.answerSubframe(c_firstSubframe);
        EXPECT_EQ(on.sensor->getSubframe().binX, 2u);
        EXPECT_EQ(on.sensor->getSensorId(), 0u);
        on.download(smallImage(), Label{"Cal_Image", 2});
        on.sensor->setDebugSettings(on.settings);
        EXPECT_EQ(on.sensor->getFitsQueue().size(), 1u);
    });

    close(pipeEnd);
    fs::remove(settingsFile);
    std::ofstream(settingsFile, std::ios::binary) << saved;
    // The image whose settings could not be read is not written; the writer goes on.
    on.runWriter();
    EXPECT_EQ(fitsFilesUnder(home()),
              std::vector<std::string>{on.imageFolder("calImgs") + c_serial + "_SensorID_0_Cal_Image_2_4x2.FITS"});
}

// From the camera to the file: a labelled exposure (DebugStartExposure of a type the debug
// settings save) and its download over the emulator, with packets asked for again. A label whose
// exposure was refused before it was queued does not stay behind to name the image.
struct Downloaded {
    std::shared_ptr<qvtest::ImageScript> script;
    std::string path;
};

Downloaded downloadLabelledExposure(FitsRig& on) {
    on.setFlag("SaveCalImages", "true");
    Downloaded result;
    result.script = std::make_shared<qvtest::ImageScript>();
    result.script->width = 640;
    result.script->height = 480;
    result.script->wordsPerPacket = 512;
    result.script->pixel = [](std::size_t i) { return static_cast<std::uint16_t>(i * 40503u); };
    result.script->lost = {3, 599};
    qvtest::serveImage(on.rig, result.script);
    qv::TExposureOptions options;
    options.duration = 2.0f;

    on.rig.camera().setEndpoint(nullptr);
    EXPECT_THROW(on.sensor->DebugStartExposure(3, "Cal_Image", options), std::runtime_error);
    on.rig.camera().setEndpoint(on.rig.cameraEndpoint());
    EXPECT_EQ(settle(on.sensor->DebugStartExposure(5, "Cal_Image", options)).status, qv::IPromise::StatusDone);
    const devtest::Outcome downloaded = settle(on.sensor->startDownload());
    EXPECT_EQ(downloaded.status, qv::IPromise::StatusDone) << downloaded.error;
    on.runWriter();  // returns once the download's writer has ended
    result.path = home() + "/.qvapi/logsKA694C-20031507/calImgs/KA694C-20031507_SensorID_0_Cal_Image_5_640x480.FITS";
    return result;
}

TEST(SensorFits, ALabelledExposureAndItsDownloadGiveOneFileAtTheExactPath) {
    FitsRig on;
    const Downloaded downloaded = downloadLabelledExposure(on);
    EXPECT_EQ(fitsFilesUnder(home()), std::vector<std::string>{downloaded.path});
}

TEST(SensorFits, FitsverifyFindsTheFileOfADownloadValid) {
    QV_REQUIRE_FITSVERIFY();
    FitsRig on;
    expectFitsverifyAccepts(downloadLabelledExposure(on).path);
}

TEST(SensorFits, AstropyReadsEveryPixelTheCameraSent) {
    QV_REQUIRE_ASTROPY();
    FitsRig on;
    const Downloaded downloaded = downloadLabelledExposure(on);
    const fitstest::AstropyRead read = fitstest::readWithAstropy(downloaded.path);
    ASSERT_EQ(read.run.exitCode, 0) << read.run.output;
    EXPECT_EQ(read.shape, (std::vector<long>{480, 640}));
    EXPECT_TRUE(read.pixels == downloaded.script->image()) << "the file's pixels differ from the camera's";
}

}  // namespace
