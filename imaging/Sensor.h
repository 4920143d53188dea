#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ICamera.h"
#include "ISensor.h"
#include "comm/IOHandler.h"
#include "devices/Camera.h"
#include "devices/Peripheral.h"

class CDebugSettings;
class Image;
class ImageProcessor;

// One image sensor of a camera. The camera owns it; it queues its requests on its own queue and
// sends them through the camera's transport, every request carrying the sensor id in its header.
// It keeps what the camera answers (information, settings, calibration, subframe) and answers the
// readout modes and the chip text from constant tables.
//
// Threads and locks: host threads call the public operations; the response handlers run on the
// transport's threads (an I/O-pool thread over the network, the exchange thread over USB). `mutex`
// guards every member. It is held only for copies and stores: never while a request is queued or
// sent, a promise waited on, the camera's lock taken or the debug settings called; only the
// logger's lock may be taken under it. The lock order is therefore the device queue's mutex, the
// camera's mutex, then this one.
class Sensor : public qv::Factory::IFactorySensor, public IOHandler, public Peripheral {
public:
    Sensor(unsigned char sensorId, qv::ICamera::Model cameraModel, Camera& camera);
    // Nothing in the library copies, moves or assigns a sensor: its queue, its handler
    // registration and its requests in flight belong to this one object.
    Sensor(const Sensor&) = delete;
    Sensor& operator=(const Sensor&) = delete;

    // qv::ISensor, in its slot order.
    unsigned char getSensorId() const override;
    qv::ISensor::Info getInfo() const override;
    qv::ISensor::Calibration getCalibration() const override;
    qv::ISensor::Settings getSettings() const override;
    unsigned short getSetting(qv::ISensor::Setting setting) const override;
    qv::TSubframe getSubframe() const override;
    qv::IImage* getImage() const override;
    qv::IPromise* queryInfo() override;
    qv::IPromise* querySetting(qv::ISensor::Setting setting) override;
    qv::IPromise* queryCalibration() override;
    qv::IPromise* querySubframe() override;
    qv::IPromise* setSetting(qv::ISensor::Setting setting, int value) override;
    qv::IPromise* setSubframe(qv::TSubframe const& subframe) override;
    qv::IPromise* startExposure(qv::TExposureOptions const& options) override;
    qv::IPromise* DebugStartExposure(unsigned int imageId, char const* imageType,
                                     qv::TExposureOptions const& options) override;
    qv::IPromise* startDownload() override;
    qv::IPromise* abortExposure() override;
    void getReadoutModes(char* buffer, unsigned long& length) const override;

    // qv::Factory::IFactorySensor, in its slot order.
    qv::IPromise* SetCalibration(qv::ISensor::Calibration const& calibration, bool saveToEeprom) override;
    qv::IPromise* SetShutter(qv::ShutterActions action) override;

    // Stops a running download and waits for it, takes the sensor and its reassembler out of the
    // transport's handler list (waiting for a dispatch to them on another thread), and waits for
    // a FITS writer that is still running, before anything is released.
    ~Sensor() override;

    // IOHandler.
    void sendMessage() override;
    bool receiveMessage(Message const& response, std::shared_ptr<Endpoint> sender,
                        std::shared_ptr<MessageContext> context) override;

    // Queries information, calibration and subframe in turn, waiting for each; the first one
    // that fails ends it with a logged std::runtime_error.
    void initialize();

    // The chip text of `cameraModel` and the stored sensor model.
    std::string getModelName(qv::ICamera::Model cameraModel) const;
    // The readout modes of the camera's current model and the stored sensor model.
    std::vector<std::string> GetReadoutModes() const;
    // A function that answers null for every image; nothing calls it.
    std::function<qv::IImage*(qv::IImage*)> getPixelMap(qv::ISensor::Model model) const;

    // Whether a response belongs to this sensor: a response header that echoes the sensor id,
    // from the camera's own endpoint.
    bool isThisSensor(Message const& response, const std::shared_ptr<Endpoint>& sender) const;

    // The response handlers, each true when it took the response.
    bool onGetSensorInfo(Message const& response, std::shared_ptr<Endpoint> sender);
    bool onGetSensorSettings(Message const& response, std::shared_ptr<Endpoint> sender);
    bool onSetSensorSettings(Message const& response, std::shared_ptr<Endpoint> sender);
    bool onGetSensorCalibration(Message const& response, std::shared_ptr<Endpoint> sender);
    bool onGetSubframe(Message const& response, std::shared_ptr<Endpoint> sender);
    bool onEmptyResponse(Message const& response, std::shared_ptr<Endpoint> sender);
    // Stops a running download and waits for it, bounded; no effect when none runs.
    //
    // A download runs on the thread that delivered its StartDownload answer, from the answer to
    // the writer start that follows the image; cancelling it makes its reassembler end its
    // reading at the next check (a few hundred milliseconds at most) with an error. A download
    // that is cancelled from its own thread is not waited for.
    void cancelDownload();
    // Runs the image reassembly of a download on this thread and then starts the FITS writer;
    // leaves the promise to the reassembler. "Image download in progress" while another download
    // of this sensor runs; the reassembler's error when the download fails.
    bool onStartDownload(Message const& response, std::shared_ptr<Endpoint> sender,
                         std::shared_ptr<MessageContext> context);

    // The settings the camera has reported, by key (any key byte it sent).
    std::map<qv::ISensor::Setting, std::uint16_t> getSettingsMap() const;
    // The reported value; std::out_of_range "Sensor setting not found" when there is none.
    unsigned short _getSetting(qv::ISensor::Setting setting) const;
    void _setSetting(qv::ISensor::Setting setting, std::uint16_t value);

    // Plain stores under the mutex; nothing in the library calls them.
    void setSensorId(unsigned char const& id);
    void setInfo(qv::ISensor::Info const& newInfo);
    void setCalibration(qv::ISensor::Calibration const& newCalibration);
    // Every field into the settings map: numbers cut to 16 bits, flags as 0 or 1.
    void setSettings(qv::ISensor::Settings newSettings);

    // Replaces the last image; the image reassembler calls it when an image is complete.
    void setImage(std::shared_ptr<Image> image);

    // The debug-image writer's side. Every completed image is queued for the writer while the
    // sensor has debug settings; DebugStartExposure queues the label (image type and id) of an
    // image to come. The writer pairs images and labels by position, oldest first, and writes an
    // image as a FITS file when the debug settings save its type for this camera.
    //
    // Threads: one writer thread at a time, started after each download. It takes `mutex` only
    // to take an image with its label from the queues (in one step) and to copy the debug
    // settings' pointer, the subframe and the sensor id; it holds no lock while it asks the
    // camera for its serial text, reads the debug settings' files or writes a file.
    void setDebugSettings(std::shared_ptr<CDebugSettings> settings);
    void queueImgType(std::string imageType, unsigned int imageId);
    void queueImgForWrite(std::shared_ptr<Image> image);
    // Waits for a writer that is still running; no writer starts while it waits.
    void awaitFitsWriter();
    // Starts a writer thread for the images queued so far, once the previous writer has ended;
    // the download calls it once its image is complete. Two downloads that end together start their
    // writers one after the other. std::system_error when no thread can be started.
    void startFitsWriter();
    // The writer thread's body: one pass over the images queued when it starts. An image that
    // cannot be written is logged and dropped with its label, and the writer goes on.
    void waitForImgToWrite();
    // Writes `image` under its label, when the debug settings save `imageType` for this camera
    // and give a folder for it. A type or serial text that could not safely name a file is
    // refused with a WARN entry. A file that cannot be saved is logged and thrown as a
    // std::logic_error.
    void writeFitsFile(std::shared_ptr<Image> image, const std::string& imageType, unsigned int imageId);
    // The same under the oldest pending label, which stays pending; nothing without one. The flag
    // is not used.
    void writeFitsFile(std::shared_ptr<Image> image, bool);
    // Each pops the front of its queue, if any; nothing in the library calls them.
    void dequeueFrontImgType();
    void dequeueFrontImgID();
    void dequeueFrontImg();
    // A copy of the images that wait for the writer.
    std::list<std::shared_ptr<Image>> getFitsQueue() const;
    // Drops every image that waits for the writer.
    void purgeImgQueue();

private:
    // The one request recipe of every sensor operation. `Body` is the request's body class
    // (void for a request without one), `fill` writes its fields; `endpointRefusal` says whether
    // a missing endpoint is logged.
    template <class Body, class Fill>
    qv::IPromise* sendRequest(BodyType type, MessagePriority priority, const char* name,
                              Camera::Refusal endpointRefusal, Fill fill);
    qv::IPromise* sendRequest(BodyType type, MessagePriority priority, const char* name,
                              Camera::Refusal endpointRefusal);

    // The common start of every handler that reads a body: a missing response header is refused
    // with "Invalid message structure."; false when the response is not this sensor's.
    bool acceptResponse(Message const& response, const std::shared_ptr<Endpoint>& sender) const;
    // Stores the setting a response of `Body` reports. A failure to store it fails the exchange:
    // as it is, or, with `logStoreFailure`, logged and thrown as a std::runtime_error of its text.
    template <class Body>
    bool takeSettingAnswer(Message const& response, const std::shared_ptr<Endpoint>& sender,
                           bool logStoreFailure);

    // The next image for the writer with its label, taken from the three queues in one step; no
    // label when none is pending. False when no image waits.
    struct FitsJob;
    bool takeFitsJob(FitsJob& job);

    // The download side. A DownloadRun counts one onStartDownload in progress for cancelDownload.
    class DownloadRun;
    // Whether a download of this sensor runs (a reassembler that has neither completed nor
    // failed yet); callers hold `mutex`.
    bool downloadingLocked() const;
    // Takes `processor` out of the transport's handler list, waiting for a dispatch to it.
    void retireReassembler(std::shared_ptr<ImageProcessor> processor);
    // Waits for the writer started last; callers hold `fitsWriterStart`.
    void awaitWriterStarted();
    // Takes the label that DebugStartExposure queued last for (imageType, imageId) out again.
    void unqueueImgType(const std::string& imageType, unsigned int imageId);

    const qv::ICamera::Model cameraModel;
    unsigned char sensorId;
    qv::ISensor::Info info;
    qv::ISensor::Calibration calibration;
    qv::TSubframe subframe;
    std::map<qv::ISensor::Setting, std::uint16_t> settings;
    std::shared_ptr<CDebugSettings> debugSettings;
    std::shared_ptr<ImageProcessor> imageProcessor;
    std::shared_ptr<Image> lastImage;
    std::list<std::string> imageTypeQueue;
    std::list<unsigned int> imageIdQueue;
    std::list<std::shared_ptr<Image>> fitsQueue;
    std::future<void> fitsWriter;
    // Held through the whole start of a writer, so that starts never overlap; taken before `mutex`.
    std::mutex fitsWriterStart;
    mutable std::mutex mutex;
    // Guarded by `mutex`: the threads running onStartDownload, whether cancelDownload waits for
    // them (every download that starts meanwhile is cancelled too), and whether the sensor is
    // going away (no download starts any more).
    std::vector<std::thread::id> downloadThreads;
    bool cancelRequested = false;
    bool downloadsStopped = false;
    std::condition_variable downloadEnded;
};
