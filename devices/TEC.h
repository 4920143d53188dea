#pragma once

#include <memory>
#include <mutex>

#include "ITEC.h"
#include "comm/IOHandler.h"
#include "devices/Peripheral.h"

class Camera;
class Endpoint;
class Message;

// The camera's thermo-electric cooler. It keeps what the host last gave setState() and the three
// readings that the camera's status poll feeds in; it never queries anything itself.
//
// Locks: `mutex` guards the five values and is taken alone by each getter and setter; the
// camera's status handler calls the reading setters while it holds the camera's mutex (camera
// lock, then cooler lock). The cooler never takes the camera's mutex.
class TEC : public qv::ITEC, public IOHandler, public Peripheral {
public:
    explicit TEC(Camera& camera);
    ~TEC() override;

    // qv::ITEC, in its slot order.
    bool getEnabled() const override;
    float getSetpoint() const override;
    float getCoolerPower() const override;
    float getSensorThermopileTemperature() const override;
    float getHeatSinkThermopileTemperature() const override;
    // Stores both values before anything is sent; they stay stored whatever becomes of the request.
    qv::IPromise* setState(bool enabled, float setpoint) override;

    // IOHandler. A transport failure is swallowed without a word: the promise times out.
    void sendMessage() override;
    bool receiveMessage(Message const& response, std::shared_ptr<Endpoint> sender,
                        std::shared_ptr<MessageContext> context) override;

    // Fed by the camera's status handler.
    void setCoolerPower(float power);
    void setSensorTemperature(float degrees);
    void setHeatSinkTemperature(float degrees);
    void setEnabled(bool on);
    void setSetpoint(float degrees);

    bool isThisTEC(Message const& response, std::shared_ptr<Endpoint> sender) const;
    // The SetCooler acknowledgement: taken when it comes from the camera; it changes nothing.
    bool onEmptyResponse(Message const& response, std::shared_ptr<Endpoint> sender) const;

private:
    template <class T>
    T read(const T& value) const {
        std::lock_guard<std::mutex> lock(mutex);
        return value;
    }
    template <class T>
    void store(T& value, T newValue) {
        std::lock_guard<std::mutex> lock(mutex);
        value = newValue;
    }

    bool enabled = false;
    float setpoint = 0;
    float coolerPower = 0;
    float sensorTemperature = 0;
    float heatSinkTemperature = 0;
    mutable std::mutex mutex;
};
