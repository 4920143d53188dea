#include "devices/Camera.h"

#include <cstring>
#include <stdexcept>

#include "comm/comm.h"
#include "diagnostics/Logger.h"
#include "imaging/Sensor.h"

namespace {

[[noreturn]] void notBuiltYet() { throw std::logic_error("The method or operation is not implemented."); }

}  // namespace

Camera::Camera() = default;

Camera::~Camera() {
    // Nothing may reach a camera that is going away: the transport forgets its handlers first.
    if (comm) comm->clearHandlers();
}

// --- Set-up, getters and the shared services the parts use ---

void Camera::setCameraInfo(qv::ICamera::Info cameraInfo) {
    std::lock_guard<std::mutex> lock(mutex);
    info = cameraInfo;
}

void Camera::setEndpoint(std::shared_ptr<Endpoint> cameraEndpoint) {
    std::lock_guard<std::mutex> lock(mutex);
    endpoint = std::move(cameraEndpoint);
}

void Camera::setComm(std::shared_ptr<Comm> transport) {
    std::lock_guard<std::mutex> lock(mutex);
    comm = std::move(transport);
    if (comm) comm->addHandler(this);
}

std::shared_ptr<QVAPILogger> Camera::getLogger() const {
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

void Camera::refuse(const std::string& text, Refusal refusal) const {
    if (refusal == Refusal::Logged) logError(text);
    throw std::runtime_error(text);
}

std::shared_ptr<Endpoint> Camera::getEndpoint() const {
    std::lock_guard<std::mutex> lock(mutex);
    return endpoint;
}

std::shared_ptr<Endpoint> Camera::stampRequest(Message& request, Refusal refusal) const {
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (endpoint) {
            request.updateEndpoint(endpoint, -1);
            return endpoint;
        }
    }
    refuse("Camera has no valid endpoint.", refusal);
}

std::shared_ptr<Comm> Camera::getComm() const {
    std::lock_guard<std::mutex> lock(mutex);
    return comm;
}

Comm* Camera::getCommRef() const {
    Comm* transport = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex);
        transport = comm.get();
    }
    if (transport == nullptr) refuse("No comm present.");
    return transport;
}

const std::vector<std::shared_ptr<Sensor>>& Camera::getSensors() const { return sensors; }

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
    return index < sensors.size() ? sensors[index].get() : nullptr;
}

bool Camera::isThisCamera(const std::shared_ptr<Endpoint>& sender) const {
    const auto own = getEndpoint();
    return own && own->compare(sender);
}

// --- Built by the camera's own work (queries, handlers, trace lines, network, guiding) ---

qv::IPromise* Camera::queryInfo() { notBuiltYet(); }
qv::IPromise* Camera::queryStatus() { notBuiltYet(); }
qv::IPromise* Camera::queryNetworkSettings() { notBuiltYet(); }
qv::IPromise* Camera::queryCapability(qv::ICamera::Capability) { notBuiltYet(); }
qv::IPromise* Camera::pulseGuide(qv::EPulseGuideDirection, unsigned int, bool) { notBuiltYet(); }
qv::IPromise* Camera::setNetworkSettings(qv::TNetworkSettings const&) { notBuiltYet(); }
std::uint32_t Camera::getConnectionType() const { notBuiltYet(); }
void Camera::getConnectionInfo(char*, unsigned long&) const { notBuiltYet(); }
bool Camera::getCapability(qv::ICamera::Capability) const { notBuiltYet(); }
qv::TNetworkSettings Camera::getNetworkSettings() const { notBuiltYet(); }
qv::ITEC* Camera::getTEC() const { return nullptr; }
qv::IAO* Camera::getAO() const { return nullptr; }
qv::IFW* Camera::getFW() const { return nullptr; }
void Camera::sendMessage() { notBuiltYet(); }
bool Camera::receiveMessage(Message const&, std::shared_ptr<Endpoint>, std::shared_ptr<MessageContext>) {
    notBuiltYet();
}
void Camera::logRequest(std::shared_ptr<Message>) const {}
void Camera::logResponse(Message const&) const {}
bool Camera::checkConnection() { notBuiltYet(); }
