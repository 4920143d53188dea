/*
 * Turns the host's wheel calls into queued requests and keeps the model, status and position
 * learned from the replies. initialize(), queryStatus() and setPosition() return a promise once
 * the request is queued; the values change later, when receiveMessage() hands a reply from this
 * camera to its handler. A move takes several replies to show: the acknowledgement sets the
 * target, and a status going from busy to idle turns that target into the position. Until the
 * status replies have shown both states, getPosition() keeps its old value.
 */
#include "devices/FW.h"

#include <array>

#include "comm/comm.h"
#include "devices/Camera.h"
#include "devices/Request.h"
#include "protocol/bodies/FWGetStatusResponseBody.h"
#include "protocol/bodies/FWGotoRequestBody.h"
#include "protocol/bodies/FWInitResponseBody.h"

namespace {

// Slots of the wheel models 2 to 18, in model order; every other model has none.
constexpr std::int32_t c_firstModelWithSlots = 2;
// Model 2 sits at index 0 and model 18 at index 16. Model 12, at index 10, lies inside the range
// yet has 0 slots.
constexpr std::array<std::int32_t, 17> c_slotsByModel = {5, 5, 8, 4, 6, 10, 10, 5, 8, 8, 0, 5, 5, 8, 7, 8, 5};

}  // namespace

// The camera must have its transport before the wheel is made, since it is dereferenced here.
FW::FW(Camera& camera) : IOHandler(), Peripheral(camera, *camera.getCommRef()) {}

FW::~FW() = default;

std::int32_t FW::slotsOf(Model wheel) {
    // Signed 64-bit arithmetic lets small models go below zero: model 0 gives -2 and the initial
    // value 255 gives 253, and both return 0 slots.
    const auto index = static_cast<std::int64_t>(wheel) - c_firstModelWithSlots;
    if (index < 0 || index >= static_cast<std::int64_t>(c_slotsByModel.size())) return 0;
    return c_slotsByModel[static_cast<std::size_t>(index)];
}

std::int32_t FW::getPosition() const {
    std::lock_guard<std::mutex> lock(mutex);
    return position;
}

qv::IFW::Status FW::getStatus() const {
    std::lock_guard<std::mutex> lock(mutex);
    return status;
}

qv::IFW::Model FW::getModel() const {
    std::lock_guard<std::mutex> lock(mutex);
    return model;
}

std::int32_t FW::getSlots() const { return slotsOf(getModel()); }

void FW::setModel(Model newModel) {
    std::lock_guard<std::mutex> lock(mutex);
    model = newModel;
}

void FW::setStatus(Status newStatus) {
    std::lock_guard<std::mutex> lock(mutex);
    status = newStatus;
}

void FW::setPositionInternal(std::int32_t newPosition) {
    std::lock_guard<std::mutex> lock(mutex);
    position = newPosition;
}

qv::IPromise* FW::queueRequest(const Request& request, const char* name) {
    // Stamping comes before queueing, because it yields the endpoint that the request is queued
    // with.
    auto endpoint = getCamera().stampRequest(*request.request, Camera::Refusal::Logged);
    return request.queue(*this, std::move(endpoint), PriorityHigh, name);
}

qv::IPromise* FW::initialize() { return queueRequest(Request(getComm(), FWInitType), "FW::Init"); }

qv::IPromise* FW::queryStatus() { return queueRequest(Request(getComm(), FWGetStatusType), "FW::GetStatus"); }

qv::IPromise* FW::setPosition(int newPosition) {
    const Request request(getComm(), FWGotoType);
    // Host position 2 goes out as 3; onGetStatusResponse() takes the one off again when the move
    // ends.
    getCamera().bodyToFill<qv::V1::FWGotoRequestBody>(request).position = static_cast<std::uint8_t>(newPosition + 1);
    return queueRequest(request, "FW::Goto");
}

void FW::sendMessage() { sendNext(*this, Camera::Refusal::Logged); }

bool FW::receiveMessage(Message const& response, std::shared_ptr<Endpoint> sender,
                        std::shared_ptr<MessageContext> context) {
    bool taken = false;
    switch (response.getBodyType()) {
        case FWInitType:
            taken = onInitResponse(response, sender);
            break;
        case FWGetStatusType:
            taken = onGetStatusResponse(response, sender);
            break;
        case FWGotoType:
            taken = onGotoResponse(response, sender, context);
            break;
        default:
            break;
    }
    // Reached whether or not a handler took the response, but not when a handler throws.
    getCamera().logResponse(response);
    return taken;
}

bool FW::isThisFW(Message const&, std::shared_ptr<Endpoint> sender) const { return getCamera().isThisCamera(sender); }

bool FW::onInitResponse(Message const& response, std::shared_ptr<Endpoint> sender) {
    if (!isThisFW(response, sender)) return false;
    setModel(getCamera().bodyOf<qv::V1::FWInitResponseBody>(response).model);
    return true;
}

bool FW::onGetStatusResponse(Message const& response, std::shared_ptr<Endpoint> sender) {
    if (!isThisFW(response, sender)) return false;
    const Status reported = getCamera().bodyOf<qv::V1::FWGetStatusResponseBody>(response).status;
    std::lock_guard<std::mutex> lock(mutex);
    // Only the end of a move places the wheel: at the last acknowledged target (-1 for none).
    if (reported == FWIdle && status == FWBusy) position = target - 1;
    // Stored after the test above, which needs the previous status to see the change from busy to
    // idle.
    status = reported;
    return true;
}

bool FW::onGotoResponse(Message const& response, std::shared_ptr<Endpoint> sender,
                        const std::shared_ptr<MessageContext>& context) {
    if (!isThisFW(response, sender)) return false;
    // The acknowledgement carries nothing: the move is the one its request asked for.
    const Message* request = context ? context->request.get() : nullptr;
    if (request == nullptr) getCamera().refuse(Camera::c_invalidStructure);
    const auto sent = getCamera().bodyOf<qv::V1::FWGotoRequestBody>(*request).position;
    std::lock_guard<std::mutex> lock(mutex);
    // Only the target changes here; the position waits for the status to report the end of the
    // move.
    target = sent;
    return true;
}
