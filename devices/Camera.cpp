#include "devices/Camera.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "comm/comm.h"
#include "devices/AO.h"
#include "devices/FW.h"
#include "devices/TEC.h"
#include "diagnostics/Logger.h"
#include "imaging/Sensor.h"
#include "protocol/bodies/GetCameraCapabilityRequestBody.h"
#include "protocol/bodies/GetCameraCapabilityResponseBody.h"
#include "protocol/bodies/GetCameraInfoResponseBody.h"
#include "protocol/bodies/GetCameraStatusResponseBody.h"
#include "protocol/bodies/GetNetworkResponseBody.h"
#include "protocol/bodies/PulseGuideRequestBody.h"
#include "protocol/bodies/SetNetworkRequestBody.h"

Camera::Camera() = default;

Camera::~Camera() {
    // Nothing may reach a camera that is going away. It goes out of service first (unless the
    // gateway took it out already): the exchanges of the host end, and the transport closes,
    // which ends its threads and waits for a dispatch in progress, so no late reply reaches a
    // handler released below. The transport then forgets its handlers. Then the parts go, while
    // the transport they hold a reference to still exists; the transport and the rest go with
    // the members.
    retire(c_leftGateway);
    const auto transport = getComm();
    if (transport && transport->hasHandlers()) transport->clearHandlers();
    std::shared_ptr<AO> releasedAo;
    std::shared_ptr<FW> releasedFw;
    std::shared_ptr<TEC> releasedTec;
    std::vector<std::shared_ptr<Sensor>> releasedSensors;
    {
        std::lock_guard<std::mutex> lock(mutex);
        releasedAo = std::move(ao);
        releasedFw = std::move(fw);
        releasedTec = std::move(tec);
        releasedSensors = std::move(sensors);
    }
    // In the order the members would go: the adaptive-optics unit, the wheel, the cooler, the
    // sensors (each of which waits for its image writer).
    releasedAo.reset();
    releasedFw.reset();
    releasedTec.reset();
    releasedSensors.clear();
}

// --- Set-up, getters and the shared services the parts use ---

void Camera::setCameraInfo(qv::ICamera::Info cameraInfo) {
    std::lock_guard<std::mutex> lock(mutex);
    info = cameraInfo;
}

// Until an endpoint is set, stampRequest refuses every request and isThisCamera matches no sender.
void Camera::setEndpoint(std::shared_ptr<Endpoint> cameraEndpoint) {
    std::lock_guard<std::mutex> lock(mutex);
    endpoint = std::move(cameraEndpoint);
}

void Camera::setComm(std::shared_ptr<Comm> transport) {
    std::lock_guard<std::mutex> lock(mutex);
    comm = std::move(transport);
    // Being in the transport's list is what lets a failed exchange free the camera's queue and
    // send its next request.
    if (comm) comm->addHandler(this);
}

// Takes ownership of the raw pointer. Null is accepted and just lets go of the present transport.
void Camera::setComm(Comm* transport) {
    std::shared_ptr<Comm> released;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (transport == comm.get()) return;  // owned already: a second owner would free it twice
        released = std::exchange(comm, std::shared_ptr<Comm>(transport));
    }
    // A transport that goes waits for a dispatch in progress, which may take the camera's lock.
    released.reset();
}

// Replaces the whole status but leaves the cooler's readings alone; only a reply handled by
// onGetCameraStatus passes them on.
void Camera::setCameraStatus(qv::ICamera::Status cameraStatus) {
    std::lock_guard<std::mutex> lock(mutex);
    status = cameraStatus;
}

void Camera::setCameraType(CameraType type) {
    std::lock_guard<std::mutex> lock(mutex);
    cameraType = type;
}

Camera::CameraType Camera::getCameraType() const {
    std::lock_guard<std::mutex> lock(mutex);
    return cameraType;
}

void Camera::setState(qv::ICamera::State newState) {
    std::lock_guard<std::mutex> lock(mutex);
    state = newState;
}

void Camera::setSensors(const std::vector<std::shared_ptr<Sensor>>& newSensors) {
    std::vector<std::shared_ptr<Sensor>> replaced;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (&newSensors == &sensors) return;
        replaced = std::exchange(sensors, newSensors);
        replaced.erase(std::remove_if(replaced.begin(), replaced.end(),
                                      [&](const std::shared_ptr<Sensor>& sensor) {
                                          return std::find(sensors.begin(), sensors.end(), sensor) != sensors.end();
                                      }),
                       replaced.end());
        setAsideLocked(replaced);
    }
    retireSensors(replaced);
}

void Camera::setSensor(unsigned int index, qv::ISensor* given) {
    auto* const sensor = dynamic_cast<Sensor*>(given);
    if (sensor == nullptr) refuse("Invalid sensor provided.");
    std::shared_ptr<Sensor> replaced;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (index >= sensors.size()) {
            logError("Sensor index out of range.");
            throw std::out_of_range("Sensor index out of range.");
        }
        // A sensor the camera owns already keeps its one owner.
        const auto owns = [sensor](const std::shared_ptr<Sensor>& held) { return held.get() == sensor; };
        std::shared_ptr<Sensor> owned;
        if (const auto held = std::find_if(sensors.begin(), sensors.end(), owns); held != sensors.end()) {
            owned = *held;
        } else if (const auto old = std::find_if(retiredSensors.begin(), retiredSensors.end(), owns);
                   old != retiredSensors.end()) {
            // Back in the list, back in service.
            owned = *old;
            retiredSensors.erase(old);
        } else {
            owned.reset(sensor);
        }
        replaced = std::exchange(sensors[index], std::move(owned));
        if (std::find(sensors.begin(), sensors.end(), replaced) != sensors.end()) replaced.reset();
        setAsideLocked({replaced});
    }
    retireSensors({replaced});
}

void Camera::setAsideLocked(const std::vector<std::shared_ptr<Sensor>>& replaced) {
    for (const auto& sensor : replaced) {
        if (sensor) retiredSensors.push_back(sensor);
    }
}

void Camera::retireSensors(const std::vector<std::shared_ptr<Sensor>>& replaced) {
    const auto transport = getComm();
    for (const auto& sensor : replaced) {
        if (!sensor) continue;
        if (transport) transport->removeHandler(sensor.get());
        sensor->cancelDownload();
    }
}

void Camera::retire(const std::string& reason) {
    std::shared_ptr<Comm> transport;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!retiredFor_.empty()) return;
        retiredFor_ = reason;
        transport = comm;
    }
    const auto error = std::make_exception_ptr(std::runtime_error(reason));
    // The host's exchanges end with the reason before the transport stops, so that a download
    // that the closing ends reports the reason too. Once it has closed, what the transport is
    // handed fails by itself; a request queued while it closed is failed by the second pass.
    failEveryQueue(error);
    if (transport) transport->shutDown(reason);
    failEveryQueue(error);
    for (const auto& sensor : everySensor()) {
        sensor->cancelDownload();
        sensor->awaitFitsWriter();
    }
}

void Camera::reinstate(qv::ICamera::Info reported, std::shared_ptr<Endpoint> found) {
    std::shared_ptr<Comm> transport;
    {
        std::lock_guard<std::mutex> lock(mutex);
        info = reported;
        // A network camera comes back at the endpoint it had, whose sequence numbers go on; a USB
        // camera comes back with the handle of its device's new opening.
        if (!endpoint || !endpoint->compare(found)) endpoint = std::move(found);
        transport = comm;
    }
    if (transport) transport->reopen();
    std::lock_guard<std::mutex> lock(mutex);
    retiredFor_.clear();
}

void Camera::failEveryQueue(const std::exception_ptr& error) {
    failPending(error);
    for (const auto& part : partQueues()) part->failPending(error);
}

std::vector<std::shared_ptr<IOHandler>> Camera::partQueues() const {
    std::vector<std::shared_ptr<IOHandler>> parts;
    for (auto& sensor : everySensor()) parts.push_back(std::move(sensor));
    std::lock_guard<std::mutex> lock(mutex);
    if (tec) parts.push_back(tec);
    if (fw) parts.push_back(fw);
    if (ao) parts.push_back(ao);
    return parts;
}

std::vector<std::shared_ptr<Sensor>> Camera::everySensor() const {
    std::vector<std::shared_ptr<Sensor>> every;
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto* list : {&sensors, &retiredSensors}) {
        for (const auto& sensor : *list) {
            if (sensor) every.push_back(sensor);
        }
    }
    return every;
}

std::shared_ptr<QVAPILogger> Camera::getLogger() const {
    // The returned copy keeps the logger alive while a line is being written, even if setLogger
    // replaces it meanwhile.
    std::lock_guard<std::mutex> lock(loggerMutex_);
    return logger;
}

void Camera::setLogger(std::shared_ptr<QVAPILogger> cameraLogger) {
    std::lock_guard<std::mutex> lock(loggerMutex_);
    logger = std::move(cameraLogger);
}

void Camera::logError(const std::string& text) const {
    if (const auto log = getLogger()) log->logMsg(logging::ERROR, text, logging::Indent0);
}

// Never returns. Callers build on that: stampRequest has no return value after it, and transportOr
// dereferences its pointer right behind it.
void Camera::refuse(const std::string& text, Refusal refusal) const {
    if (refusal == Refusal::Logged) logError(text);
    throw std::runtime_error(text);
}

std::shared_ptr<Endpoint> Camera::getEndpoint() const {
    std::lock_guard<std::mutex> lock(mutex);
    return endpoint;
}

std::shared_ptr<Endpoint> Camera::stampRequest(Message& request, Refusal refusal, const Sensor* sensor) const {
    std::string refusalText = "Camera has no valid endpoint.";
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Every request of the camera and its parts is stamped here: a retired camera, and a
        // sensor that a re-initialisation replaced, refuse them all before anything is queued.
        const auto isSensor = [sensor](const std::shared_ptr<Sensor>& held) { return held.get() == sensor; };
        if (!retiredFor_.empty()) {
            refusalText = retiredFor_;
        } else if (sensor != nullptr && std::any_of(retiredSensors.begin(), retiredSensors.end(), isSensor)) {
            refusalText = c_sensorReplaced;
        } else if (endpoint) {
            request.updateEndpoint(endpoint, -1);
            return endpoint;
        }
    }
    refuse(refusalText, refusal);
}

std::shared_ptr<Endpoint> Camera::connectedEndpoint() const {
    std::lock_guard<std::mutex> lock(mutex);
    return retiredFor_.empty() ? endpoint : nullptr;
}

std::shared_ptr<Comm> Camera::getComm() const {
    std::lock_guard<std::mutex> lock(mutex);
    return comm;
}

Comm* Camera::getCommRef() const { return &transportOr("No comm present."); }

// The reference is borrowed and lasts only while something owns the transport; use getComm where
// it has to outlive a change of transport. The text passed in becomes the message of the error.
Comm& Camera::transportOr(const char* refusal) const {
    Comm* transport = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex);
        transport = comm.get();
    }
    if (transport == nullptr) refuse(refusal);
    return *transport;
}

const std::vector<std::shared_ptr<Sensor>>& Camera::getSensors() const { return sensors; }

std::vector<std::shared_ptr<Sensor>> Camera::copySensors() const {
    // The copy shares ownership, so its sensors stay alive and the list can be walked without the
    // lock while setSensors replaces the original.
    std::lock_guard<std::mutex> lock(mutex);
    return sensors;
}

qv::ICamera::Info Camera::getInfo() const {
    std::lock_guard<std::mutex> lock(mutex);
    return info;
}

qv::ICamera::Status Camera::getStatus() const {
    std::lock_guard<std::mutex> lock(mutex);
    return status;
}

qv::ISensor* Camera::getSensor(unsigned int index) const {
    std::lock_guard<std::mutex> lock(mutex);
    // An index past the end gives null here, whereas setSensor throws for it. The pointer stays
    // owned by the camera.
    return index < sensors.size() ? sensors[index].get() : nullptr;
}

bool Camera::isThisCamera(const std::shared_ptr<Endpoint>& sender) const {
    // Takes `mutex` through getEndpoint, which is why the response handlers call it before they
    // lock.
    const auto own = getEndpoint();
    return own && own->compare(sender);
}

// --- Getters ---

std::uint32_t Camera::getConnectionType() const {
    const auto own = connectedEndpoint();
    return own ? static_cast<std::uint32_t>(own->type) : 255u;
}

void Camera::getConnectionInfo(char* buffer, unsigned long& length) const {
    if (buffer == nullptr) return;
    std::memset(buffer, 0, length);
    const auto own = connectedEndpoint();
    if (!own) return;  // before discovery gave the camera its endpoint, or once it left: all zero
    const std::string text = own->toString();
    std::memcpy(buffer, text.data(), std::min<std::size_t>(text.size(), length));
}

bool Camera::getCapability(qv::ICamera::Capability capability) const {
    std::lock_guard<std::mutex> lock(mutex);
    // A capability that no reply has reported yet reads as false, the same as one reported
    // disabled, so wait for queryCapability before relying on it. Using find keeps the lookup from
    // adding an entry.
    const auto entry = capabilities.find(capability);
    return entry != capabilities.end() && entry->second;
}

qv::TNetworkSettings Camera::getNetworkSettings() const {
    std::lock_guard<std::mutex> lock(mutex);
    return networkSettings;
}

qv::ITEC* Camera::getTEC() const {
    std::lock_guard<std::mutex> lock(mutex);
    return tec.get();
}

qv::IAO* Camera::getAO() const {
    std::lock_guard<std::mutex> lock(mutex);
    return ao.get();
}

qv::IFW* Camera::getFW() const {
    std::lock_guard<std::mutex> lock(mutex);
    return fw.get();
}

// --- Requests ---

Request Camera::makeRequest(BodyType type) const { return Request(*getCommRef(), type); }

// Must be called without `mutex` held: stamping takes it, and over USB the queueing spans the
// whole exchange, whose response handler takes it too.
qv::IPromise* Camera::queueRequest(const Request& request, MessagePriority priority, std::string name) {
    auto stamped = stampRequest(*request.request, Refusal::Logged);
    return request.queue(*this, std::move(stamped), priority, std::move(name));
}

qv::IPromise* Camera::queryInfo() {
    return queueRequest(makeRequest(GetCameraInfoType), PriorityNormal, "Camera::queryInfo");
}

qv::IPromise* Camera::queryStatus() {
    return queueRequest(makeRequest(GetCameraStatusType), PriorityHighest, "Camera::queryStatus");
}

qv::IPromise* Camera::queryCapability(qv::ICamera::Capability capability) {
    const Request request = makeRequest(GetCameraCapabilityType);
    // The body is filled before the request is queued, because queueing may send it at once.
    bodyToFill<qv::V1::GetCameraCapabilityRequestBody>(request).capability = capability;
    return queueRequest(request, PriorityHigh, "Camera::getCapability");
}

qv::IPromise* Camera::queryNetworkSettings() {
    return queueRequest(makeRequest(GetNetworkType), PriorityHighest, "Camera::queryNetworkSettings");
}

// The stored settings do not change here, nor with the acknowledgement, which carries no data to
// keep. getNetworkSettings shows new values only after a further queryNetworkSettings has been
// answered.
qv::IPromise* Camera::setNetworkSettings(qv::TNetworkSettings const& settings) {
    using qv::V1::SetNetworkRequestBody;
    const Request request = makeRequest(SetNetworkType);
    auto& body = bodyToFill<SetNetworkRequestBody>(request);
    // Only the bytes in use, cut to the fields; the texts may hold any bytes.
    const auto ssidLength = std::min<std::size_t>(settings.ssidLength, SetNetworkRequestBody::c_ssidCapacity);
    const auto passwordLength =
        std::min<std::size_t>(settings.passwordLength, SetNetworkRequestBody::c_passwordCapacity);
    body.setSsid(std::string(settings.ssid, ssidLength));
    body.setPassword(std::string(settings.password, passwordLength));
    body.setUsaCanadaMode(settings.usaCanadaMode);
    body.setHexPassword(settings.hexPassword);
    body.setNetworkMode(settings.mode);
    return queueRequest(request, PriorityHigh, "Camera::setNetworkSettings");
}

qv::IPromise* Camera::pulseGuide(qv::EPulseGuideDirection direction, unsigned int duration, bool abort) {
    const Request request = makeRequest(PulseGuideType);
    auto& body = bodyToFill<qv::V1::PulseGuideRequestBody>(request);
    body.direction = direction;
    body.duration = duration;
    body.abort = abort;
    return queueRequest(request, PriorityHigh, "Camera::PulseGuide");
}

// Blocks until the info query settles and returns true when it ended in anything but StatusDone,
// so an answered query gives false. The promise is released here on either outcome. An answer also
// refreshes the stored info and endpoint as usual.
bool Camera::checkConnection() {
    qv::IPromise* promise = queryInfo();
    const bool answered = promise->wait() == qv::IPromise::StatusDone;
    promise->release();
    return !answered;
}

// --- Sending and the response dispatch ---

void Camera::sendNext(IOHandler& device, Comm& transport) const {
    // An empty queue is normal here and simply sends nothing.
    const auto context = device.topMessage();
    if (!context) return;
    transport.sendMessage(context);
    // Logged after the send, so a transport that throws leaves no line claiming a request went
    // out.
    logRequest(context->request);
}

void Camera::sendMessage() { sendNext(*this, *getCommRef()); }

// Runs on the thread that dispatches the reply. True settles the exchange; false leaves the reply
// untaken, as happens for another camera's sender or a body type not listed, and the exchange goes
// on waiting.
bool Camera::receiveMessage(Message const& response, std::shared_ptr<Endpoint> sender,
                            std::shared_ptr<MessageContext> context) {
    bool taken = false;
    switch (response.getBodyType()) {
        case GetCameraInfoType:
            taken = onGetCameraInfo(response, sender);
            break;
        case GetCameraStatusType:
            taken = onGetCameraStatus(response, sender);
            break;
        // These five replies are plain acknowledgements: coming from this camera is enough, and
        // nothing is stored.
        case SetFanSpeedType:
        case SetNetworkType:
        case PulseGuideType:
        case ConfigDataUploadType:
        case WriteMemoryConfigType:
            taken = onEmptyResponse(sender);
            break;
        case GetNetworkType:
            taken = onGetNetwork(response, sender);
            break;
        case GetCameraCapabilityType:
            taken = onGetCapability(response, sender, context);
            break;
        // The answers of the factory commands are handled with those commands.
        case ConfigControlType:
            taken = onConfigControlResponse(response, sender, context);
            break;
        case ConfigDataDownloadType:
            taken = onConfigDataDownload(response, sender);
            break;
        case ReadMemoryWordType:
            taken = onReadMemoryWord(response, sender);
            break;
        case ReadMemoryConfigType:
            taken = onReadMemoryConfig(response, sender, context);
            break;
        default:
            break;
    }
    // Traced whether taken or not; a handler that threw is not followed by a trace.
    logResponse(response);
    return taken;
}

bool Camera::onEmptyResponse(const std::shared_ptr<Endpoint>& sender) const { return isThisCamera(sender); }

bool Camera::onGetCameraInfo(Message const& response, const std::shared_ptr<Endpoint>& sender) {
    if (!isThisCamera(sender)) return false;
    const auto& body = bodyOf<qv::V1::GetCameraInfoResponseBody>(response);
    // One lock covers both the info and the endpoint, so a request stamped by another thread sees
    // the endpoint either before or after the swap, with its number already carried over.
    std::lock_guard<std::mutex> lock(mutex);
    info.model = static_cast<qv::ICamera::Model>(body.model);
    info.serial = body.serial;
    info.firmwareRevision = body.firmwareRevision;
    info.wifiFirmwareRevision = body.wifiFirmwareRevision;
    info.sensorCount = body.sensorCount;
    // The sender compares equal to the endpoint it replaces, but carries the number of the request
    // it answers: it goes on from the number the camera stamped last, so that no number is handed
    // out twice while other requests are in flight.
    auto* next = dynamic_cast<NetEndpoint*>(sender.get());
    const auto* last = dynamic_cast<const NetEndpoint*>(endpoint.get());
    if (next != nullptr && last != nullptr && next != last) next->sequenceNumber = last->sequenceNumber.load();
    endpoint = sender;
    return true;
}

bool Camera::onGetCameraStatus(Message const& response, const std::shared_ptr<Endpoint>& sender) {
    if (!isThisCamera(sender)) return false;
    const auto& body = bodyOf<qv::V1::GetCameraStatusResponseBody>(response);
    // All fields change under one lock, so getStatus never returns a mix of two polls.
    std::lock_guard<std::mutex> lock(mutex);
    status.statusByte0 = body.statusByte0;
    status.statusByte1 = body.statusByte1;
    status.sensorTemperature = body.sensorTemperature;
    status.coolerPower = body.coolerPower;
    status.heatSinkTemperature = body.heatSinkTemperature;
    status.scaledReading = body.scaledReading;
    status.statusByte9 = body.statusByte9;
    status.statusByte10 = body.statusByte10;
    status.statusByte11 = body.statusByte11;
    // The status poll is the cooler's only source of readings (camera lock, then cooler lock).
    if (tec) {
        tec->setHeatSinkTemperature(status.heatSinkTemperature);
        tec->setSensorTemperature(status.sensorTemperature);
        tec->setCoolerPower(status.coolerPower);
    }
    return true;
}

bool Camera::onGetCapability(Message const& response, const std::shared_ptr<Endpoint>& sender,
                             const std::shared_ptr<MessageContext>&) {
    if (!isThisCamera(sender)) return false;
    const auto& body = bodyOf<qv::V1::GetCameraCapabilityResponseBody>(response);
    std::lock_guard<std::mutex> lock(mutex);
    // The key comes from the reply, not from the request, so replies to several open queries each
    // land in their own entry whatever their order. A later reply overwrites the earlier value.
    capabilities[body.capability] = body.enabled;
    return true;
}

bool Camera::onGetNetwork(Message const& response, const std::shared_ptr<Endpoint>& sender) {
    if (!isThisCamera(sender)) return false;
    const auto& body = bodyOf<qv::V1::GetNetworkResponseBody>(response);
    std::lock_guard<std::mutex> lock(mutex);
    auto& settings = networkSettings;
    // The lengths are cut to the fields first, and the copies below rely on that to stay inside
    // them. A text that fills its field has no terminating zero, so readers must go by the length.
    settings.ssidLength = static_cast<std::uint32_t>(std::min(body.ssid.size(), sizeof settings.ssid));
    settings.passwordLength = static_cast<std::uint32_t>(std::min(body.password.size(), sizeof settings.password));
    // Clearing first removes what a longer earlier text left behind: after 11 bytes, a new text of
    // 4 would otherwise be followed by 7 old ones.
    std::memset(settings.ssid, 0, sizeof settings.ssid);
    std::memset(settings.password, 0, sizeof settings.password);
    std::memcpy(settings.ssid, body.ssid.data(), settings.ssidLength);
    std::memcpy(settings.password, body.password.data(), settings.passwordLength);
    settings.mode = body.getNetworkMode();
    settings.usaCanadaMode = body.getUsaCanadaMode();
    settings.hexPassword = body.getHexPassword();
    return true;
}

// --- Trace lines ---

void Camera::trace(QVAPILogger& log, const char* verb, const char* portLabel, const char* addressLabel,
                   BodyType type) const {
    std::string line = verb + QVAPILogger::messageBodyToString(type);
    // Takes `mutex`, so no trace may be written while holding it. The details describe the
    // camera's own endpoint, for replies as well as requests; without an endpoint the line ends
    // after the body's name.
    const auto own = getEndpoint();
    if (const auto* usb = dynamic_cast<const UsbEndpoint*>(own.get()); usb && own->type == Endpoint::Usb) {
        line += " | Expected Message Length: " + std::to_string(usb->length.load());
    } else if (const auto* net = dynamic_cast<const NetEndpoint*>(own.get()); net && own->type == Endpoint::Network) {
        line += portLabel + std::to_string(net->port) + addressLabel + net->ip;
    }
    log.logMsg(logging::INFO, std::move(line), logging::Indent0);
}

void Camera::logRequest(std::shared_ptr<Message> request) const {
    // Status polls are never traced.
    if (!request || request->getBodyType() == GetCameraStatusType) return;
    const auto log = getLogger();
    if (!log) return;
    // The trace line comes before the hand-over because the request is moved into the logger on
    // the next line and must not be read after that.
    trace(*log, "Sending request: ", " | Target Port: ", " | Target IP: ", request->getBodyType());
    log->logRequesteData(std::move(request));
}

void Camera::logResponse(Message const& response) const {
    if (response.getBodyType() == GetCameraStatusType) return;
    // Without a logger the function returns before any text is put together.
    const auto log = getLogger();
    if (!log) return;
    trace(*log, "Receiving response: ", " | Source Port: ", " | Source IP: ", response.getBodyType());
    log->logResponseData(response);
}
