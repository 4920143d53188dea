// The sensor's side of the debug-image writer: the labels and images it queues, and the writer.
#include <cstdio>
#include <optional>
#include <stdexcept>

#include "diagnostics/DebugSettings.h"
#include "imaging/FitsFile.h"
#include "imaging/Image.h"
#include "imaging/Sensor.h"

namespace {

constexpr const char* c_savingPrefix = "Saving img";
constexpr const char* c_savedPrefix = "Saved fits Image";
constexpr const char* c_failedPrefix = "Failed to save fits Image";
constexpr const char* c_notSavingPrefix = "Not saving fits Image";

// A file that could not be saved: a std::logic_error whose text has already been logged.
class FitsSaveError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Why `text` cannot be a piece of a file name, or null when it can. The file is created under
// the name exactly as it is joined (no CFITSIO file-name syntax is read in it), so only a piece
// that could name another folder, or cut the name short at a NUL, is refused; "?", spaces, dots
// and brackets are written as they are.
const char* unsafeNamePieceReason(const std::string& text) {
    if (text.empty()) return "is empty";
    if (text == "." || text == "..") return "names a folder";
    if (text.find('/') != std::string::npos) return "holds a '/'";
    if (text.find('\0') != std::string::npos) return "holds a NUL";
    return nullptr;
}

// `text` for a log entry: printable ASCII as it is, every other byte as \xNN.
std::string shown(const std::string& text) {
    std::string result;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            result += c;
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(byte));
            result += escaped;
        }
    }
    return result;
}

std::string unsafePieceWarning(const char* what, const std::string& text, const char* reason, unsigned int imageId) {
    return std::string(c_notSavingPrefix) + " of image " + std::to_string(imageId) + ": the " + what + " \"" +
           shown(text) + "\" " + reason + ", so it cannot be part of a file name";
}

std::string fitsFileName(const std::string& serial, unsigned sensorId, const std::string& imageType,
                         unsigned int imageId, const qv::TImageMetadata& metadata) {
    return serial + "_SensorID_" + std::to_string(sensorId) + "_" + imageType + "_" + std::to_string(imageId) + "_" +
           std::to_string(metadata.width) + "x" + std::to_string(metadata.height) + ".FITS";
}

// Logs `text` through the camera's logger, when it has one, and through the debug log.
void logToBoth(const Camera& camera, QVAPILogger& debugLog, logging::ELogSeverity severity, const std::string& text) {
    if (const auto cameraLog = camera.getLogger()) cameraLog->logMsg(severity, text, logging::Indent0);
    debugLog.logMsg(severity, text, logging::Indent0);
}

template <class T>
std::optional<T> popFront(std::list<T>& queue) {
    if (queue.empty()) return std::nullopt;
    std::optional<T> front(std::move(queue.front()));
    queue.pop_front();
    return front;
}

}  // namespace

struct Sensor::FitsJob {
    struct Label {
        std::string imageType;
        unsigned int imageId;
    };
    std::shared_ptr<Image> image;
    std::optional<Label> label;
};

void Sensor::setDebugSettings(std::shared_ptr<CDebugSettings> settings) {
    std::lock_guard<std::mutex> lock(mutex);
    debugSettings = std::move(settings);
}

void Sensor::queueImgType(std::string imageType, unsigned int imageId) {
    std::lock_guard<std::mutex> lock(mutex);
    imageTypeQueue.push_back(std::move(imageType));
    imageIdQueue.push_back(imageId);
}

void Sensor::queueImgForWrite(std::shared_ptr<Image> image) {
    std::lock_guard<std::mutex> lock(mutex);
    // Without debug settings no image is ever written, so none is kept.
    if (debugSettings) fitsQueue.push_back(std::move(image));
}

void Sensor::startFitsWriter() {
    std::lock_guard<std::mutex> starting(fitsWriterStart);
    awaitWriterStarted();
    std::future<void> writer = std::async(std::launch::async, &Sensor::waitForImgToWrite, this);
    std::lock_guard<std::mutex> lock(mutex);
    fitsWriter = std::move(writer);
}

void Sensor::awaitFitsWriter() {
    std::lock_guard<std::mutex> starting(fitsWriterStart);
    awaitWriterStarted();
}

void Sensor::awaitWriterStarted() {
    std::future<void> writer;
    {
        std::lock_guard<std::mutex> lock(mutex);
        writer = std::move(fitsWriter);
    }
    // The writer takes `mutex` itself, so it is waited for outside it. Its failures stay in its
    // future: the download it follows has already reported its outcome.
    if (writer.valid()) writer.wait();
}

bool Sensor::takeFitsJob(FitsJob& job) {
    std::lock_guard<std::mutex> lock(mutex);
    std::optional<std::shared_ptr<Image>> image = popFront(fitsQueue);
    if (!image) return false;
    job.image = std::move(*image);
    std::optional<std::string> imageType = popFront(imageTypeQueue);
    std::optional<unsigned int> imageId = popFront(imageIdQueue);
    if (imageType && imageId) {
        job.label = FitsJob::Label{std::move(*imageType), *imageId};
    } else {
        job.label.reset();
    }
    return true;
}

void Sensor::waitForImgToWrite() {
    std::shared_ptr<CDebugSettings> settings;
    std::size_t pending = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        settings = debugSettings;
        pending = fitsQueue.size();
    }
    if (!settings) return;
    for (FitsJob job; pending > 0 && takeFitsJob(job); --pending) {
        // An image without a pending label is not written.
        if (!job.label) continue;
        // An image that cannot be written is dropped with its label, so that it cannot hold up
        // the images behind it.
        try {
            writeFitsFile(std::move(job.image), job.label->imageType, job.label->imageId);
        } catch (const FitsSaveError&) {
            // Logged where it failed.
        } catch (const std::exception& error) {
            logToBoth(getCamera(), settings->logger, logging::ERROR, error.what());
        }
    }
}

void Sensor::writeFitsFile(std::shared_ptr<Image> image, const std::string& imageType, unsigned int imageId) {
    std::shared_ptr<CDebugSettings> settings;
    {
        std::lock_guard<std::mutex> lock(mutex);
        settings = debugSettings;
    }
    if (!settings || !image) return;
    QVAPILogger& debugLog = settings->logger;
    const Camera& camera = getCamera();

    if (const char* reason = unsafeNamePieceReason(imageType)) {
        debugLog.logMsg(logging::WARN, unsafePieceWarning("image type", imageType, reason, imageId), logging::Indent0);
        return;
    }
    // Composed from the camera's records as they stand, copied under the camera's lock.
    const std::string serial = camera.getSerialString();
    if (const char* reason = unsafeNamePieceReason(serial)) {
        debugLog.logMsg(logging::WARN, unsafePieceWarning("camera's serial text", serial, reason, imageId),
                        logging::Indent0);
        return;
    }
    if (!settings->isThisImgSaved(serial, imageType)) return;

    const qv::TImageMetadata metadata = image->getMetadata();
    const std::string name = fitsFileName(serial, getSensorId(), imageType, imageId, metadata);
    const std::string folder = settings->getSavePath(imageType, serial);
    // Without a folder the file would land in the process's working directory.
    if (folder.empty()) {
        debugLog.logMsg(logging::WARN,
                        c_notSavingPrefix + name + ": the debug settings give no folder for " + imageType + " images",
                        logging::Indent0);
        return;
    }
    debugLog.logMsg(logging::INFO, c_savingPrefix + name, logging::Indent0);

    // The window and binning as they are now, not as they were for the exposure.
    const qv::TSubframe window = getSubframe();
    const std::vector<fits::Key> keys = {
        {"EXPOSURE", metadata.exposureDuration, "Total Exposure Time"},
        {"BINNING", window.binX, "Image Bin Level"},
        {"XOFFSET", window.xOffset, "X Axis offset"},
        {"YOFFSET", window.yOffset, "Y Axis Offset"},
    };
    // One share of the buffer, so that its pixels and their count belong together; a buffer
    // shorter than the image's size is never read past its end.
    const std::shared_ptr<Buffer<unsigned short>> pixels = image->getBuffer();
    const bool whole = pixels != nullptr && pixels->count >= Image::pixelCount(metadata);
    const int status = whole ? fits::writeImage(folder + name, metadata.width, metadata.height, pixels->data, keys) : 0;
    if (!whole || status != 0) {
        // CFITSIO's cause, such as a name longer than the file system takes or a missing folder.
        const std::string failure = c_failedPrefix + name + (status != 0 ? ": " + fits::describeStatus(status) : "");
        logToBoth(camera, debugLog, logging::ERROR, failure);
        throw FitsSaveError(failure);
    }
    logToBoth(camera, debugLog, logging::INFO, c_savedPrefix + name);
}

void Sensor::writeFitsFile(std::shared_ptr<Image> image, bool) {
    std::optional<FitsJob::Label> label;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (imageTypeQueue.empty() || imageIdQueue.empty()) return;
        label = FitsJob::Label{imageTypeQueue.front(), imageIdQueue.front()};
    }
    writeFitsFile(std::move(image), label->imageType, label->imageId);
}

void Sensor::dequeueFrontImgType() {
    std::lock_guard<std::mutex> lock(mutex);
    popFront(imageTypeQueue);
}

void Sensor::dequeueFrontImgID() {
    std::lock_guard<std::mutex> lock(mutex);
    popFront(imageIdQueue);
}

void Sensor::dequeueFrontImg() {
    std::lock_guard<std::mutex> lock(mutex);
    popFront(fitsQueue);
}

std::list<std::shared_ptr<Image>> Sensor::getFitsQueue() const {
    std::lock_guard<std::mutex> lock(mutex);
    return fitsQueue;
}

void Sensor::purgeImgQueue() {
    std::lock_guard<std::mutex> lock(mutex);
    fitsQueue.clear();
}
