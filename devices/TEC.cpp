/*
 * Keeps the cooler's last requested state and its latest readings, and sends the one command that
 * changes the state. setState() stores the values, fills and stamps a request, and queues it on
 * the cooler itself; sendMessage() passes it to the transport, and receiveMessage() takes the
 * acknowledgement.
 */
#include "devices/TEC.h"

#include <stdexcept>

#include "comm/comm.h"
#include "devices/Camera.h"
#include "devices/Request.h"
#include "protocol/bodies/SetCoolerRequestBody.h"

// The transport reference is bound here, so the camera must already hold its transport when it
// builds the cooler.
TEC::TEC(Camera& camera) : IOHandler(), Peripheral(camera, *camera.getCommRef()) {}

TEC::~TEC() = default;

bool TEC::getEnabled() const { return read(enabled); }
float TEC::getSetpoint() const { return read(setpoint); }
float TEC::getCoolerPower() const { return read(coolerPower); }
float TEC::getSensorThermopileTemperature() const { return read(sensorTemperature); }
float TEC::getHeatSinkThermopileTemperature() const { return read(heatSinkTemperature); }

void TEC::setCoolerPower(float power) { store(coolerPower, power); }
void TEC::setSensorTemperature(float degrees) { store(sensorTemperature, degrees); }
void TEC::setHeatSinkTemperature(float degrees) { store(heatSinkTemperature, degrees); }
void TEC::setEnabled(bool on) { store(enabled, on); }
void TEC::setSetpoint(float degrees) { store(setpoint, degrees); }

qv::IPromise* TEC::setState(bool on, float degrees) {
    Camera& camera = getCamera();
    const Request request(getComm(), SetCoolerType);
    setEnabled(on);
    setSetpoint(degrees);
    // The cooler's refusals are raised without a log line.
    auto* body = request.body<qv::V1::SetCoolerRequestBody>();
    // The refusal has to leave the function, since the next line dereferences `body`. Stamping
    // comes later, so a request refused here uses up no sequence number.
    if (body == nullptr) camera.refuse("Message had no body", Camera::Refusal::Silent);
    body->setIsEnabled(on);
    body->setSetpoint(degrees);
    auto endpoint = camera.stampRequest(*request.request, Camera::Refusal::Silent);
    return request.queue(*this, std::move(endpoint), PriorityHigh, "TEC::SetCooler");
}

void TEC::sendMessage() { sendNext(*this, Camera::Refusal::Silent); }

bool TEC::receiveMessage(Message const& response, std::shared_ptr<Endpoint> sender, std::shared_ptr<MessageContext>) {
    // The sender is checked only for a SetCooler response; the response is logged whether or not
    // it was taken.
    const bool taken = response.getBodyType() == SetCoolerType && onEmptyResponse(response, sender);
    getCamera().logResponse(response);
    return taken;
}

bool TEC::isThisTEC(Message const&, std::shared_ptr<Endpoint> sender) const {
    return getCamera().isThisCamera(sender);
}

bool TEC::onEmptyResponse(Message const& response, std::shared_ptr<Endpoint> sender) const {
    return isThisTEC(response, std::move(sender));
}
