/*
 * Drives the tip/tilt unit through the camera's transport and remembers what is known of it. A
 * command builds a request, has the camera stamp it with its endpoint, queues it and returns a
 * promise; the reply arrives later in receiveMessage, which picks a handler by body type. The
 * handlers store model and status under `mutex`, and the getters only copy what is stored, without
 * asking the unit. The position is different: it is stored on the host's side once a move has been
 * queued, whether or not the move is acknowledged.
 */
#include "devices/AO.h"

#include "comm/comm.h"
#include "devices/Camera.h"
#include "devices/Request.h"
#include "protocol/bodies/AOGetStatusResponseBody.h"
#include "protocol/bodies/AOGotoRequestBody.h"
#include "protocol/bodies/AOInitResponseBody.h"

// The camera must have its transport before the unit is built, because getCommRef throws without
// one.
AO::AO(Camera& camera) : IOHandler(), Peripheral(camera, *camera.getCommRef()) {}

AO::~AO() = default;

// Stamping comes first, so a camera without an endpoint throws here and nothing enters the queue.
qv::IPromise* AO::queueRequest(const Request& request, MessagePriority priority, const char* name) {
    auto endpoint = getCamera().stampRequest(*request.request, Camera::Refusal::Logged);
    return request.queue(*this, std::move(endpoint), priority, name);
}

qv::IPromise* AO::initialize() { return queueRequest(Request(getComm(), AOInitType), PriorityHigh, ""); }

qv::IPromise* AO::queryStatus() { return queueRequest(Request(getComm(), AOGetStatusType), PriorityHigh, ""); }

qv::IPromise* AO::setPosition(short newTip, short newTilt) {
    std::lock_guard<std::mutex> moving(moveMutex);
    const Request request(getComm(), AOGotoType);
    auto* body = request.body<qv::V1::AOGotoRequestBody>();
    if (body == nullptr) getCamera().refuse("Invalid body created.");
    // The cast keeps the bit pattern and checks no range: 4095 travels as 4095, but -1 as 65535.
    body->tip = static_cast<std::uint16_t>(newTip);
    body->tilt = static_cast<std::uint16_t>(newTilt);
    qv::IPromise* promise = queueRequest(request, PriorityNormal, "AO::Goto");
    // Reached only when queueing did not throw, so a refused move leaves the remembered position
    // as it was.
    std::lock_guard<std::mutex> lock(mutex);
    tip = newTip;
    tilt = newTilt;
    return promise;
}

qv::IAO::Status AO::getStatus() const {
    std::lock_guard<std::mutex> lock(mutex);
    return status;
}

qv::IAO::Model AO::getModel() const {
    std::lock_guard<std::mutex> lock(mutex);
    return model;
}

void AO::getPosition(short& tipOut, short& tiltOut) const {
    std::lock_guard<std::mutex> lock(mutex);
    tipOut = tip;
    tiltOut = tilt;
}

void AO::getLimits(unsigned long& tipMin, unsigned long& tipMax, unsigned long& tiltMin,
                   unsigned long& tiltMax) const {
    tipMin = c_lowest;
    tipMax = c_highest;
    tiltMin = c_lowest;
    tiltMax = c_highest;
}

void AO::setModel(Model newModel) {
    std::lock_guard<std::mutex> lock(mutex);
    model = newModel;
}

void AO::setStatus(Status newStatus) {
    std::lock_guard<std::mutex> lock(mutex);
    status = newStatus;
}

void AO::sendMessage() { sendNext(*this, Camera::Refusal::Logged); }

bool AO::receiveMessage(Message const& response, std::shared_ptr<Endpoint> sender, std::shared_ptr<MessageContext>) {
    bool taken = false;
    switch (response.getBodyType()) {
        case AOInitType:
            taken = onInitResponse(response, sender);
            break;
        case AOGetStatusType:
            taken = onGetStatusResponse(response, sender);
            break;
        case AOGotoType:
            taken = onEmptyResponse(response, sender);
            break;
        default:
            break;
    }
    getCamera().logResponse(response);
    return taken;
}

bool AO::isThisAo(Message const&, std::shared_ptr<Endpoint> sender) const { return getCamera().isThisCamera(sender); }

bool AO::onInitResponse(Message const& response, std::shared_ptr<Endpoint> sender) {
    // A reply from another sender is left untaken before its body is looked at, so it can neither
    // change the model nor raise an error here.
    if (!isThisAo(response, sender)) return false;
    setModel(getCamera().bodyOf<qv::V1::AOInitResponseBody>(response, "Invalid response to AOInitialize").model);
    return true;
}

bool AO::onGetStatusResponse(Message const& response, std::shared_ptr<Endpoint> sender) {
    if (!isThisAo(response, sender)) return false;
    setStatus(getCamera().bodyOf<qv::V1::AOGetStatusResponseBody>(response, "Invalid response to AOGetStatus").status);
    return true;
}

bool AO::onEmptyResponse(Message const& response, std::shared_ptr<Endpoint> sender) const {
    return isThisAo(response, std::move(sender));
}
