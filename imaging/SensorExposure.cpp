// The sensor's exposures and downloads: starting and aborting an exposure, and running the image
// reassembly of a download on the thread that delivers the camera's StartDownload answer.
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "comm/Blocking.h"
#include "comm/comm.h"
#include "imaging/ImageProcessor.h"
#include "imaging/Sensor.h"
#include "imaging/SensorRecipe.h"
#include "protocol/bodies/StartDownloadResponseBody.h"
#include "protocol/bodies/StartExposureRequestBody.h"

namespace {

constexpr const char* c_downloadInProgress = "Image download in progress";

}  // namespace

// One onStartDownload in progress, from its start to its very end, for cancelDownload to wait
// for; it does not begin once the sensor is going away.
class Sensor::DownloadRun {
public:
    explicit DownloadRun(Sensor& sensor) : sensor_(sensor) {
        std::lock_guard<std::mutex> lock(sensor_.mutex);
        if (sensor_.downloadsStopped) return;
        sensor_.downloadThreads.push_back(std::this_thread::get_id());
        counted_ = true;
    }
    ~DownloadRun() {
        if (!counted_) return;
        {
            std::lock_guard<std::mutex> lock(sensor_.mutex);
            auto& threads = sensor_.downloadThreads;
            threads.erase(std::find(threads.begin(), threads.end(), std::this_thread::get_id()));
        }
        sensor_.downloadEnded.notify_all();
    }
    DownloadRun(const DownloadRun&) = delete;
    DownloadRun& operator=(const DownloadRun&) = delete;

    bool counted() const { return counted_; }

private:
    Sensor& sensor_;
    bool counted_ = false;
};

qv::IPromise* Sensor::startExposure(qv::TExposureOptions const& options) {
    return sendRequest<qv::V1::StartExposureRequestBody>(
        StartExposureType, PriorityNormal, "Sensor::StartExposure", Camera::Refusal::Logged,
        [&options](qv::V1::StartExposureRequestBody& body) {
            // The host's duration, bit for bit.
            static_assert(sizeof body.exposureDuration == sizeof options.duration, "a 32-bit float both ways");
            std::memcpy(&body.exposureDuration, &options.duration, sizeof body.exposureDuration);
            body.setIsLightFrame(options.lightFrame);
            body.setIsRbiEnabled(options.rbiEnabled);
            body.setIsTriggerMode(options.triggerMode);
            body.setReadoutChannels(static_cast<std::uint8_t>(options.readoutChannels & 0xFFu));
        });
}

qv::IPromise* Sensor::DebugStartExposure(unsigned int imageId, char const* imageType,
                                         qv::TExposureOptions const& options) {
    if (imageType == nullptr) getCamera().refuse("No image type given");
    const std::string type(imageType);
    queueImgType(type, imageId);
    try {
        return startExposure(options);
    } catch (...) {
        // Refused before anything was queued: no image will come for this label.
        unqueueImgType(type, imageId);
        throw;
    }
}

qv::IPromise* Sensor::abortExposure() {
    return sendRequest(AbortExposureType, PriorityLow, "Sensor::AbortExposure", Camera::Refusal::Logged);
}

qv::IPromise* Sensor::startDownload() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The camera would stream a second image into the one being read.
        if (downloadingLocked()) getCamera().refuse(c_downloadInProgress);
    }
    return sendRequest(StartDownloadType, PriorityNormal, "Sensor::StartDownload", Camera::Refusal::Logged);
}

bool Sensor::downloadingLocked() const { return imageProcessor && !imageProcessor->ended(); }

void Sensor::unqueueImgType(const std::string& imageType, unsigned int imageId) {
    std::lock_guard<std::mutex> lock(mutex);
    // Another thread may have queued a label after this one: the last matching pair goes.
    auto type = imageTypeQueue.end();
    auto id = imageIdQueue.end();
    while (type != imageTypeQueue.begin() && id != imageIdQueue.begin()) {
        --type;
        --id;
        if (*type == imageType && *id == imageId) {
            imageTypeQueue.erase(type);
            imageIdQueue.erase(id);
            return;
        }
    }
}

bool Sensor::onStartDownload(Message const& response, std::shared_ptr<Endpoint> sender,
                             std::shared_ptr<MessageContext> context) {
    Camera& camera = getCamera();
    // Whose answer it is comes first: another sensor's or peer's answer is left untaken whatever
    // its body.
    if (!acceptResponse(response, sender)) return false;
    const auto& body = camera.bodyOf<qv::V1::StartDownloadResponseBody>(response);
    const DownloadMetadata_t metadata{body.getFrameXSize(), body.getFrameYSize(), body.getEGain(),
                                      static_cast<int>(std::min<std::uint32_t>(body.getMaxPacketSize(), INT32_MAX)),
                                      body.getExposureDuration()};

    const DownloadRun run(*this);
    if (!run.counted()) return false;  // the sensor is going away
    // The download holds this thread for its whole length, beginning with the image's memory: a
    // transport that lent it (the UDP listen thread) goes on listening on another one first.
    comm::beforeBlocking();
    std::shared_ptr<ImageProcessor> previous;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (downloadingLocked()) camera.refuse(c_downloadInProgress);
        previous = std::move(imageProcessor);
    }
    retireReassembler(std::move(previous));

    auto processor = std::make_shared<ImageProcessor>(context, metadata, *this, camera);
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Another answer may have started a download meanwhile.
        if (downloadingLocked()) camera.refuse(c_downloadInProgress);
        imageProcessor = processor;
        if (cancelRequested) processor->cancel();
    }
    Comm& transport = getComm();
    transport.addHandler(processor.get());
    try {
        processor->receivePackets();
    } catch (...) {
        // The download is over: no reassembler is left behind, and the next download may start.
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (imageProcessor == processor) imageProcessor.reset();
        }
        retireReassembler(std::move(processor));
        throw;
    }
    startFitsWriter();
    return false;
}

void Sensor::retireReassembler(std::shared_ptr<ImageProcessor> processor) {
    // Once it is out of the list, no exchange reaches it any more.
    if (processor) getComm().removeHandler(processor.get());
}

void Sensor::cancelDownload() {
    std::unique_lock<std::mutex> lock(mutex);
    const auto self = std::this_thread::get_id();
    const auto othersRunning = [&] {
        return std::any_of(downloadThreads.begin(), downloadThreads.end(),
                           [&](std::thread::id thread) { return thread != self; });
    };
    if (downloadThreads.empty()) return;
    cancelRequested = true;
    if (imageProcessor) imageProcessor->cancel();
    if (othersRunning()) {
        lock.unlock();
        comm::beforeBlocking();
        lock.lock();
        // Bounded: a cancelled reassembler ends its reading within a few hundred milliseconds.
        downloadEnded.wait(lock, [&] { return !othersRunning(); });
    }
    cancelRequested = false;
}
