#pragma once

#include "Export.h"

namespace qv {

class IPromise;

// The camera's thermo-electric cooler as the host sees it. The readings are those of the camera's
// last status poll; the enabled flag and the set-point are what the host last gave setState().
// The camera owns it: the pointer stays valid until deleteGateway() (see ICamera), and the host
// cannot delete it.
class QV_API ITEC {
public:
    virtual bool getEnabled() const = 0;
    virtual float getSetpoint() const = 0;
    virtual float getCoolerPower() const = 0;
    virtual float getSensorThermopileTemperature() const = 0;    // degrees Celsius
    virtual float getHeatSinkThermopileTemperature() const = 0;  // degrees Celsius
    // Switches the cooler and sets its target temperature in degrees Celsius.
    virtual IPromise* setState(bool enabled, float setpoint) = 0;

protected:
    // Not virtual, so that the interface keeps its operations alone.
    ~ITEC() = default;
};

}  // namespace qv
