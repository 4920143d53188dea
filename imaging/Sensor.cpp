/*
 * Sends a sensor's queries to its camera, recognises the answers that belong to it and keeps the
 * reported values for host calls to read. A query hands back a promise; its answer later enters
 * through receiveMessage(), which picks a handler by body type, and the handler checks header and
 * endpoint before it stores anything. initialize() chains three such queries by waiting on each
 * promise before it sends the next. The stored values are shared between host and transport
 * threads, so they are copied in and out under `mutex`. Destruction has a fixed order: block new
 * downloads, end the running one, leave the transport, then wait for the writer.
 */
#include "imaging/Sensor.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "comm/comm.h"
#include "imaging/Image.h"
#include "imaging/ImageProcessor.h"
#include "imaging/SensorModels.h"
#include "imaging/SensorRecipe.h"
#include "protocol/bodies/GetSensorInfoResponseBody.h"

namespace {

// The responses that end an exchange through a handler of the sensor. StartDownload is routed on
// its own: its handler leaves the promise open for the image reassembly.
struct Route {
    BodyType type;
    bool (Sensor::*handler)(Message const&, std::shared_ptr<Endpoint>);
};

// Each body type appears once, since findRoute() stops at the first match. A type without an entry
// here is logged but not taken.
constexpr Route c_routes[] = {
    {GetSensorInfoType, &Sensor::onGetSensorInfo},
    {GetSensorSettingsType, &Sensor::onGetSensorSettings},
    {SetSensorSettingsType, &Sensor::onSetSensorSettings},
    {GetSensorCalibrationType, &Sensor::onGetSensorCalibration},
    {GetSubframeType, &Sensor::onGetSubframe},
    // Bare acknowledgements.
    {SetSensorCalibrationType, &Sensor::onEmptyResponse},
    {SetSubframeType, &Sensor::onEmptyResponse},
    {StartExposureType, &Sensor::onEmptyResponse},
    {AbortExposureType, &Sensor::onEmptyResponse},
    {ShutterControlType, &Sensor::onEmptyResponse},
};

// The result points into the constant table, so it stays valid; null means that no handler exists
// for the type.
const Route* findRoute(BodyType type) {
    for (const Route& route : c_routes) {
        if (route.type == type) return &route;
    }
    return nullptr;
}

// The queries of initialize(), in their order, each with the text its failure starts with.
struct InitStep {
    qv::IPromise* (Sensor::*query)();
    const char* failure;
};

constexpr InitStep c_initSteps[] = {
    {&Sensor::queryInfo, "Could not query Sensor information"},
    {&Sensor::queryCalibration, "Could not query Sensor calibration details"},
    {&Sensor::querySubframe, "Could not query Sensor subframe details"},
};

// Waits on `promise` and releases it, whatever happens; the error text of an outcome other than
// done (empty for done).
std::string waitForError(qv::IPromise& promise) {
    // The destructor runs after the returned string is built, so the error text is read while the
    // promise is still held, and the release also happens if wait() throws.
    struct Releaser {
        qv::IPromise& promise;
        ~Releaser() { promise.release(); }
    } releaser{promise};
    if (promise.wait() == qv::IPromise::StatusDone) return {};
    char text[255];
    unsigned long length = sizeof text;
    promise.getLastError(text, length);
    return std::string(text, length);
}

}  // namespace

// The transport reference is dereferenced here, so the camera must already have its transport when
// it makes a sensor.
Sensor::Sensor(unsigned char id, qv::ICamera::Model model, Camera& camera)
    : Peripheral(camera, *camera.getCommRef()), cameraModel(model), sensorId(id) {}

Sensor::~Sensor() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Set before the cancel, so that no new download can slip in between the cancel and the
        // removal of the handlers.
        downloadsStopped = true;
    }
    cancelDownload();
    // A dispatch to the sensor or its reassembler still running on another thread ends first; no
    // exchange reaches either afterwards.
    Comm& transport = getComm();
    transport.removeHandler(this);
    std::shared_ptr<ImageProcessor> processor;
    std::future<void> writer;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Moved out under the lock but used after it: removeHandler() waits for a running
        // dispatch, and that dispatch may itself need `mutex`.
        processor = std::move(imageProcessor);
        writer = std::move(fitsWriter);
    }
    if (processor) transport.removeHandler(processor.get());
    // The writer takes `mutex` itself, so it is waited for outside it.
    if (writer.valid()) writer.wait();
}

// --- Getters ---

unsigned char Sensor::getSensorId() const {
    std::lock_guard<std::mutex> lock(mutex);
    return sensorId;
}

qv::ISensor::Info Sensor::getInfo() const {
    std::lock_guard<std::mutex> lock(mutex);
    return info;
}

// The sensor keeps ownership. The raw pointer holds no reference, so a later setImage() can
// release the image behind it.
qv::IImage* Sensor::getImage() const {
    std::lock_guard<std::mutex> lock(mutex);
    return lastImage.get();
}

void Sensor::setImage(std::shared_ptr<Image> image) {
    std::shared_ptr<Image> previous;  // released after the lock
    // Locals are destroyed in reverse order, so declaring the lock after `previous` frees the old
    // image with the mutex already unlocked.
    std::lock_guard<std::mutex> lock(mutex);
    previous = std::move(lastImage);
    lastImage = std::move(image);
}

std::string Sensor::getModelName(qv::ICamera::Model model) const {
    std::lock_guard<std::mutex> lock(mutex);
    return chipNumber(model, info.model);
}

std::vector<std::string> Sensor::GetReadoutModes() const {
    // The camera's current model, which its information answer may have changed since the
    // sensor was made; read before the sensor's own lock is taken.
    const qv::ICamera::Model currentCameraModel = getCamera().getInfo().model;
    // getInfo() locks the non-recursive `mutex` itself, so this method must not be called with it
    // held.
    return readoutModes(currentCameraModel, getInfo().model);
}

// `length` is the buffer's capacity on entry and the bytes written on return. Modes of 3 and 4
// characters join to 8 bytes: a capacity of 20 returns 8, a capacity of 5 returns 5 with the text
// cut. No terminating zero is added.
void Sensor::getReadoutModes(char* buffer, unsigned long& length) const {
    if (buffer == nullptr) {
        length = 0;
        return;
    }
    std::string joined;
    for (const std::string& mode : GetReadoutModes()) {
        if (!joined.empty()) joined += '\n';
        joined += mode;
    }
    const std::size_t copied = std::min<std::size_t>(length, joined.size());
    std::memcpy(buffer, joined.data(), copied);
    length = copied;
}

std::function<qv::IImage*(qv::IImage*)> Sensor::getPixelMap(qv::ISensor::Model) const {
    return [](qv::IImage*) -> qv::IImage* { return nullptr; };
}

void Sensor::setSensorId(unsigned char const& id) {
    std::lock_guard<std::mutex> lock(mutex);
    sensorId = id;
}

void Sensor::setInfo(qv::ISensor::Info const& newInfo) {
    std::lock_guard<std::mutex> lock(mutex);
    info = newInfo;
}

// --- Requests ---

qv::IPromise* Sensor::sendRequest(BodyType type, MessagePriority priority, const char* name,
                                  Camera::Refusal endpointRefusal) {
    return sendRequest<void>(type, priority, name, endpointRefusal, [](auto&) {});
}

qv::IPromise* Sensor::queryInfo() {
    return sendRequest(GetSensorInfoType, PriorityNormal, "Sensor::queryInfo", Camera::Refusal::Silent);
}

// A failed hand-off is not reported: the promise of that request runs into its time-out.
void Sensor::sendMessage() { sendNext(*this, Camera::Refusal::Silent); }

void Sensor::initialize() {
    for (const InitStep& step : c_initSteps) {
        qv::IPromise* promise = (this->*step.query)();
        // waitForError() has released the promise by the time it returns, so `promise` must not be
        // used after this line.
        const std::string error = waitForError(*promise);
        if (!error.empty()) getCamera().refuse(std::string(step.failure) + "\r\n" + error);
    }
}

// --- Responses ---

bool Sensor::receiveMessage(Message const& response, std::shared_ptr<Endpoint> sender,
                            std::shared_ptr<MessageContext> context) {
    // Stays false for StartDownload, whatever its handler returns, because that promise is still
    // to be settled by the reassembly.
    bool taken = false;
    const BodyType type = response.getBodyType();
    if (type == StartDownloadType) {
        onStartDownload(response, sender, std::move(context));
    } else if (const Route* route = findRoute(type)) {
        taken = (this->*route->handler)(response, sender);
    }
    // Also reached for responses that nobody took, but not when a handler throws. For
    // StartDownload it comes only after the download has ended, which runs on this thread.
    getCamera().logResponse(response);
    return taken;
}

// Another kind of header gives null in the cast and so false, before the sensor id is compared.
bool Sensor::isThisSensor(Message const& response, const std::shared_ptr<Endpoint>& sender) const {
    const auto* header = dynamic_cast<const qv::V1::ResponseHeaderBody*>(response.getHeader().get());
    return header != nullptr && getCamera().isThisCamera(sender) && header->sensorId == getSensorId();
}

// Separates two cases: a wrong header kind is refused as an error, while a well-formed response
// for another sensor is just not taken.
bool Sensor::acceptResponse(Message const& response, const std::shared_ptr<Endpoint>& sender) const {
    if (dynamic_cast<const qv::V1::ResponseHeaderBody*>(response.getHeader().get()) == nullptr) {
        getCamera().refuse(Camera::c_invalidStructure);
    }
    return isThisSensor(response, sender);
}

bool Sensor::onEmptyResponse(Message const& response, std::shared_ptr<Endpoint> sender) {
    return isThisSensor(response, sender);
}

bool Sensor::onGetSensorInfo(Message const& response, std::shared_ptr<Endpoint> sender) {
    if (!acceptResponse(response, sender)) return false;
    const auto& body = getCamera().bodyOf<qv::V1::GetSensorInfoResponseBody>(response);
    qv::ISensor::Info answered;
    answered.sensorId = response.getHeader()->sensorId;
    // Uses the model given at construction, whereas GetReadoutModes() asks the camera for its
    // current one.
    answered.model = translateSensorModel(cameraModel, body.sensorType);
    answered.width = body.width;
    answered.height = body.height;
    answered.readoutChannels = body.readoutChannels;
    answered.filterType = body.filterType;
    answered.frameType = body.frameType;
    answered.pixelSizeX = body.pixelSizeX;
    answered.pixelSizeY = body.pixelSizeY;
    answered.coolerMin = body.coolerMin;
    answered.coolerMax = body.coolerMax;
    answered.maxBinX = body.maxBinX;
    answered.maxBinY = body.maxBinY;
    answered.minExposure = body.minExposure;
    answered.secondFloat = body.secondFloat;
    answered.hasRbi = body.hasRbi;
    // Locked only for the store: the camera calls above stay outside because the camera's mutex
    // comes before this one. Assigning the finished copy at once keeps readers from seeing a
    // half-updated `info`.
    std::lock_guard<std::mutex> lock(mutex);
    info = answered;
    return true;
}
