#include "devices/Gateway.h"

#include <algorithm>
#include <stdexcept>

#include <boost/filesystem/operations.hpp>

#include "comm/EthComm.h"
#include "comm/IOServicePool.h"
#include "comm/UsbComm.h"
#include "devices/Camera.h"
#include "diagnostics/DebugSettings.h"
#include "diagnostics/Logger.h"
#include "imaging/Sensor.h"
#include "protocol/bodies/GetCameraInfoResponseBody.h"

namespace {

// The library's one gateway and the number of getGateway() calls not yet given back. Hosts may
// open and close the gateway from several threads at once, so both are changed under one lock.
std::mutex g_gatewayMutex;
Gateway* pGateway = nullptr;
std::int32_t gatewayCount = 0;

constexpr const char* c_broadcastAddress = "255.255.255.255";

bool folderExists(const std::string& folder) {
    // The overload with an error code does not throw, so a folder that cannot be examined simply
    // counts as absent.
    boost::system::error_code ignored;
    return boost::filesystem::is_directory(folder, ignored);
}

}  // namespace

namespace qv {

IGateway* getGateway() {
    std::lock_guard<std::mutex> lock(g_gatewayMutex);
    // If the constructor throws, pGateway stays null and the count is not raised, so the next call
    // tries afresh.
    if (pGateway == nullptr) pGateway = new Gateway();
    ++gatewayCount;
    return pGateway;
}

void deleteGateway(IGateway* gateway) {
    std::lock_guard<std::mutex> lock(g_gatewayMutex);
    // A null pointer, or one that is not the current gateway, leaves the count alone.
    if (gateway == nullptr || gateway != pGateway) return;
    // Each getGateway() needs its own deleteGateway(): after two opens the first call takes the
    // count from 2 to 1 and returns, and the second reaches 0 and destroys the gateway.
    if (--gatewayCount != 0) return;
    // Destroyed under the lock: a gateway opened by another host thread meanwhile must find the
    // discovery port, the USB devices and the log files given back, not still held by this one.
    delete pGateway;
    pGateway = nullptr;
}

}  // namespace qv

Gateway::Gateway() {
    try {
        // The order matters: newEthComm() hands the pool to its transport and reports a port that
        // would not open through the logger, so both must exist before it runs.
        ioServicePool = std::make_shared<IOServicePool>();
        // The debug settings write their master file only into a folder they create themselves;
        // the gateway's logger creates the folder first, so remember whether it was there before.
        const bool settingsFolderExisted = folderExists(c_defaultLogPath);
        logger_ = std::make_shared<QVAPILogger>(c_defaultLogPath);
        usbComm = newUsbComm();
        ethComm = newEthComm();
        debugSettings = std::make_shared<CDebugSettings>(c_defaultLogPath);
        if (!settingsFolderExisted) debugSettings->initFile(c_defaultLogPath, "");
    } catch (...) {
        // The transports made so far hold the pool, whose pending work holds them: without this
        // they would outlive the failed gateway and keep its port and devices.
        closeTransports();
        throw;
    }
}

Gateway::~Gateway() {
    closeTransports();
    debugSettings.reset();
    logger_.reset();
    ioServicePool.reset();
    while (!netCameras.empty()) netCameras.pop_back();
    while (!usbCameras.empty()) usbCameras.pop_back();
    retiredCameras.clear();
    ethComm.reset();
    usbComm.reset();
}

void Gateway::closeTransports() {
    // Every camera goes out of service and every transport closes before anything goes away:
    // the host's exchanges end with the closing text, waiting exchanges wake, and no late reply
    // reaches a camera, a sensor or the gateway once they are released. The promises the host
    // still holds outlive all of it.
    CameraList cameras;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto* list : {&netCameras, &usbCameras, &retiredCameras}) {
            cameras.insert(cameras.end(), list->begin(), list->end());
        }
    }
    for (const auto& camera : cameras) {
        if (camera) camera->retire(c_closedText);
    }
    const std::shared_ptr<Comm> discovery[] = {ethComm, usbComm};
    for (const auto& transport : discovery) {
        if (!transport) continue;
        transport->clearHandlers();
        transport->shutDown(c_closedText);
    }
    // The pool's threads are joined here, on the host's thread, so that no pool thread ever
    // destroys the pool.
    if (ioServicePool) ioServicePool->shutdown();
}

// --- Transports and the registry ---

std::shared_ptr<UsbComm> Gateway::newUsbComm() {
    auto transport = std::make_shared<UsbComm>();
    // The gateway listens on every transport made here and in newEthComm(), the cameras' own
    // included, since newComm() uses the same two methods.
    transport->addHandler(this);
    return transport;
}

std::shared_ptr<EthComm> Gateway::newEthComm() {
    int localPort = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        localPort = port + ethCommCount;
        ++ethCommCount;
        port = localPort;
    }
    auto transport = std::make_shared<EthComm>(static_cast<short>(localPort), ioServicePool);
    if (const auto discovery = getEthComm()) transport->setSequenceNumber(discovery->getSequenceNumber());
    logSetupError(*transport);
    transport->addHandler(this);
    return transport;
}

void Gateway::logSetupError(const EthComm& transport) const {
    const std::string setupError = transport.setupError();
    if (setupError.empty() || !logger_) return;
    logger_->logMsg(logging::ERROR, "Could not open UDP port " + std::to_string(transport.getPort()) + ": " + setupError,
                    logging::Indent0);
}

// Gives the transport that fits the endpoint's type, or null for a missing endpoint or another
// type.
std::shared_ptr<Comm> Gateway::newComm(std::shared_ptr<Endpoint> endpoint) {
    if (!endpoint) return nullptr;
    if (endpoint->type == Endpoint::Usb) return newUsbComm();
    if (endpoint->type == Endpoint::Network) return newEthComm();
    return nullptr;
}

void Gateway::registerCamera(std::shared_ptr<Endpoint> endpoint, std::shared_ptr<Camera> camera) {
    if (!endpoint) return;
    std::lock_guard<std::mutex> lock(mutex);
    if (listLocked(*endpoint, std::move(camera)) && endpoint->type == Endpoint::Network) ioServicePool->newThread();
}

bool Gateway::listLocked(const Endpoint& endpoint, std::shared_ptr<Camera> camera) {
    if (endpoint.type == Endpoint::Network) {
        netCameras.push_back(std::move(camera));
    } else if (endpoint.type == Endpoint::Usb) {
        usbCameras.push_back(std::move(camera));
    } else {
        return false;
    }
    return true;
}

int Gateway::getPort() const {
    std::lock_guard<std::mutex> lock(mutex);
    return port;
}

void Gateway::setPort(int basePort) {
    std::lock_guard<std::mutex> lock(mutex);
    port = basePort;
}

std::shared_ptr<QVAPILogger> Gateway::logger() const { return logger_; }

std::shared_ptr<IOServicePool> Gateway::getIoService() const {
    std::lock_guard<std::mutex> lock(mutex);
    return ioServicePool;
}

std::shared_ptr<EthComm> Gateway::getEthComm() const {
    std::lock_guard<std::mutex> lock(mutex);
    return ethComm;
}

std::shared_ptr<UsbComm> Gateway::getUsbComm() const {
    std::lock_guard<std::mutex> lock(mutex);
    return usbComm;
}

std::int32_t Gateway::getCommProtocolVersion() const { return c_commProtocolVersion; }

void Gateway::logInfo(const std::string& text, int indent) const {
    if (logger_) logger_->logMsg(logging::INFO, text, static_cast<logging::EIndentLevel>(indent));
}

// Copies a list under the lock so that callers can talk to cameras without holding it. The copied
// pointers keep a camera alive even if it is taken off the list meanwhile.
Gateway::CameraList Gateway::snapshot(const CameraList& list) const {
    std::lock_guard<std::mutex> lock(mutex);
    return list;
}

std::shared_ptr<Camera> Gateway::getCamera(std::shared_ptr<Endpoint> endpoint) const {
    if (!endpoint) return nullptr;
    // Only the address of the list is taken here, without the lock; its contents are read through
    // snapshot().
    const CameraList* list = endpoint->type == Endpoint::Usb       ? &usbCameras
                             : endpoint->type == Endpoint::Network ? &netCameras
                                                                   : nullptr;
    if (list == nullptr) return nullptr;
    for (const auto& camera : snapshot(*list)) {
        const auto own = camera ? camera->getEndpoint() : nullptr;
        if (own && own->compare(endpoint)) return camera;
    }
    return nullptr;
}

// USB cameras are searched first, so they win if a serial is in both lists. The result is a bare
// pointer that does not keep the camera alive; the list does.
qv::ICamera* Gateway::getCamera(qv::TConnectionDetails details) const {
    for (const auto* list : {&usbCameras, &netCameras}) {
        for (const auto& camera : snapshot(*list)) {
            if (camera && camera->getInfo().serial == details.serial) return camera.get();
        }
    }
    return nullptr;
}

qv::TConnectionDetails Gateway::getCameraConnectionDetails(unsigned int serial) const {
    const std::pair<const CameraList*, std::uint32_t> lists[] = {{&usbCameras, Endpoint::Usb},
                                                                 {&netCameras, Endpoint::Network}};
    for (const auto& [list, connectionType] : lists) {
        const CameraList cameras = snapshot(*list);
        for (std::size_t i = 0; i < cameras.size(); ++i) {
            // The index is the place within the camera's own list, not across both: the second
            // network camera gives index 1, however many USB cameras there are.
            if (cameras[i] && cameras[i]->getInfo().serial == serial) return {serial, connectionType, i};
        }
    }
    // Connection type 255 marks a serial that was not found.
    return {0, 255, 0};
}

qv::ICamera* Gateway::getNetCamera(char const* ip, unsigned int cameraPort) const {
    if (ip == nullptr) return nullptr;
    return getCamera(std::make_shared<NetEndpoint>(ip, static_cast<std::uint16_t>(cameraPort))).get();
}

std::uint64_t Gateway::getUSBCameraCount() const {
    std::lock_guard<std::mutex> lock(mutex);
    return usbCameras.size();
}

std::uint64_t Gateway::getNetCameraCount() const {
    std::lock_guard<std::mutex> lock(mutex);
    return netCameras.size();
}

qv::ICamera* Gateway::getUSBCamera(unsigned int index) const {
    std::lock_guard<std::mutex> lock(mutex);
    if (index >= usbCameras.size() || !usbCameras[index]) return nullptr;
    const auto& camera = usbCameras[index];
    const auto cameraLogger = CDebugSettings::sharedLogger(debugSettings);
    camera->setLogger(cameraLogger);
    if (cameraLogger) {
        cameraLogger->logMsg(logging::INFO, "Initializeing USB Camera", logging::Indent0);
        cameraLogger->logMsg(logging::INFO,
                             "Number of Sensors: " + std::to_string(unsigned(camera->getInfo().sensorCount)),
                             logging::Indent1);
    }
    // The result is not looked at: a camera whose initialisation returned false is still handed
    // out, and the host learns of the failure elsewhere.
    camera->initialize();
    return camera.get();
}

qv::ICamera* Gateway::getNetCamera(unsigned int index) const {
    std::lock_guard<std::mutex> lock(mutex);
    if (index >= netCameras.size() || !netCameras[index]) return nullptr;
    const auto& camera = netCameras[index];
    // An exception from the logger or the initialisation gives null, whereas getUSBCamera() lets
    // it through. A plain false from initialize() still hands out the camera.
    try {
        const auto cameraLogger = CDebugSettings::sharedLogger(debugSettings);
        camera->setLogger(cameraLogger);
        camera->initialize();
        if (cameraLogger) cameraLogger->logMsg(logging::INFO, "Initializeing wifi Camera", logging::Indent0);
    } catch (const std::exception&) {
        return nullptr;
    }
    return camera.get();
}

// --- Discovery ---

void Gateway::checkCameraConnections(CameraList& list) {
    for (const auto& camera : snapshot(list)) {
        if (!camera || !camera->checkConnection()) continue;
        // A discovery reply finds its camera under the same lock, so that a camera can be found
        // again only once it is out of service for good.
        std::lock_guard<std::mutex> finding(findingMutex_);
        {
            std::lock_guard<std::mutex> lock(mutex);
            const auto at = std::find(list.begin(), list.end(), camera);
            if (at == list.end()) continue;
            list.erase(at);
            retiredCameras.push_back(camera);
        }
        retire(camera);
    }
}

void Gateway::retire(const std::shared_ptr<Camera>& camera) {
    camera->retire(Camera::c_leftGateway);
    // The gateway's own USB transport opened the camera's device; closing it, once the camera's
    // own transport sends nothing more, lets the next query open and find the camera again once
    // it answers.
    const auto endpoint = camera->getEndpoint();
    if (endpoint && endpoint->type == Endpoint::Usb) {
        if (const auto transport = getUsbComm()) transport->closeDevice(*endpoint);
    }
}

std::shared_ptr<Camera> Gateway::takeRetired(const std::shared_ptr<Endpoint>& sender, std::uint32_t serial) {
    if (!sender) return nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    for (auto it = retiredCameras.begin(); it != retiredCameras.end(); ++it) {
        const auto own = (*it)->getEndpoint();
        if (!own || own->type != sender->type) continue;
        // Another camera may answer at a network camera's address and port: it is the same camera
        // only with the same serial word. A USB camera comes back on another device handle: its
        // serial word alone tells it.
        const bool same = (*it)->getInfo().serial == serial && (sender->type == Endpoint::Usb || own->compare(sender));
        if (!same) continue;
        auto camera = std::move(*it);
        retiredCameras.erase(it);
        return camera;
    }
    return nullptr;
}

// Shared by the three queries: builds a matching request and response pair and passes the gateway
// itself as the receiver of the answers. The footer has to suit the transport, so the caller
// chooses it: none for USB, sequence number and CRC for the network.
void Gateway::discover(const std::shared_ptr<Comm>& transport, std::shared_ptr<Endpoint> target, FooterType footer) {
    auto request = std::make_shared<RequestMessage>(GetCameraInfoType, footer);
    auto response = std::make_shared<ResponseMessage>(GetCameraInfoType, footer);
    request->updateEndpoint(target, -1);
    transport->queryDevices(request, response, target, this);
}

void Gateway::queryUSBCameras() {
    // Dropping cameras comes before the query, so that one taken off the list can be found and
    // registered again by the same call.
    checkCameraConnections(usbCameras);
    logInfo("Querying usb cameras");
    discover(getUsbComm(), std::make_shared<UsbEndpoint>(), NoFooterType);
}

void Gateway::queryNetCameras() {
    checkCameraConnections(netCameras);
    logInfo("Querying wifi cameras");
    discover(getEthComm(), std::make_shared<NetEndpoint>(c_broadcastAddress, c_discoveryPort), SeqCrc16FooterType);
}

void Gateway::queryNetCamera(char const* ip, unsigned long cameraPort) {
    // A null address throws here, while getNetCamera() answers it with null. This query also
    // leaves the camera list unchecked before it sends.
    if (ip == nullptr) throw std::invalid_argument("No camera address given.");
    discover(getEthComm(), std::make_shared<NetEndpoint>(ip, static_cast<std::uint16_t>(cameraPort)),
             SeqCrc16FooterType);
}

bool Gateway::receiveMessage(Message const& response, std::shared_ptr<Endpoint> sender,
                             std::shared_ptr<MessageContext> context) {
    // Other response types are left for the other handlers by returning false.
    if (response.getBodyType() != GetCameraInfoType) return false;
    return onGetCameraInfo(response, std::move(sender), std::move(context));
}

bool Gateway::onGetCameraInfo(Message const& response, std::shared_ptr<Endpoint> sender,
                              std::shared_ptr<MessageContext> context) {
    std::lock_guard<std::mutex> finding(findingMutex_);
    if (const auto known = getCamera(sender)) return known->receiveMessage(response, sender, context);
    const auto* body = dynamic_cast<const qv::V1::GetCameraInfoResponseBody*>(response.getBody().get());
    if (body == nullptr) return false;

    qv::ICamera::Info cameraInfo;
    cameraInfo.model = static_cast<qv::ICamera::Model>(body->model);
    cameraInfo.serial = body->serial;
    cameraInfo.firmwareRevision = body->firmwareRevision;
    cameraInfo.wifiFirmwareRevision = 0;  // until the camera's own handler takes an answer
    cameraInfo.sensorCount = body->sensorCount;

    if (const auto returning = takeRetired(sender, cameraInfo.serial)) {
        // Back into service with the transport it had, and the pool thread it added then.
        returning->reinstate(cameraInfo, sender);
        const auto transport = returning->getComm();
        if (const auto* udp = dynamic_cast<const EthComm*>(transport.get())) logSetupError(*udp);
        std::lock_guard<std::mutex> lock(mutex);
        listLocked(*sender, returning);
    } else {
        auto transport = newComm(sender);
        auto camera = std::make_shared<Camera>();
        camera->setCameraInfo(cameraInfo);
        camera->setEndpoint(sender);
        camera->setComm(transport);
        registerCamera(sender, camera);
    }
    if (context && context->promise) context->promise->update();
    return true;
}

void Gateway::initFitsDebugSettings() {
    const auto cameraLogger = CDebugSettings::sharedLogger(debugSettings);
    for (const auto* list : {&usbCameras, &netCameras}) {
        for (const auto& camera : snapshot(*list)) {
            if (!camera) continue;
            debugSettings->createNewCamDirectory(camera->getSerialString());
            camera->setLogger(cameraLogger);
            // Reaches the sensors that exist at the time of the call; a sensor made later by an
            // initialisation is not covered.
            for (const auto& sensor : camera->copySensors()) {
                if (sensor) sensor->setDebugSettings(debugSettings);
            }
        }
    }
}

void Gateway::sendMessage() {
    std::shared_ptr<MessageContext> context;
    std::shared_ptr<Comm> transport;
    {
        // The lock covers taking the top message and choosing its transport, and is released
        // before sending, so that a slow transport does not block the other methods.
        std::lock_guard<std::mutex> lock(mutex);
        context = topMessage();
        if (!context) return;
        const auto type = context->endpoint ? context->endpoint->type : 0;
        if (type == Endpoint::Network) transport = ethComm;
        if (type == Endpoint::Usb) transport = usbComm;
        if (!transport) {
            if (logger_) logger_->logMsg(logging::WARN, "Invalid endpoint supplied.", logging::Indent0);
            if (context->promise) {
                // The error goes into the promise as well as the log, so that whoever waits on it
                // learns why nothing was sent.
                context->promise->set_exception(std::make_exception_ptr(std::runtime_error("Invalid endpoint supplied.")));
            }
            handleMessage(context);
            return;
        }
    }
    try {
        transport->sendMessage(context);
    } catch (const std::runtime_error& error) {
        // A failed send is logged and goes no further, so it does not reach the caller of
        // sendMessage().
        if (logger_) logger_->logMsg(logging::ERROR, error.what(), logging::Indent0);
    }
}
