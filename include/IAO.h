#pragma once

#include <cstdint>

#include "Export.h"

namespace qv {
class IPromise;
}

namespace qv {

// The camera's adaptive-optics (tip/tilt) unit as the host sees it. The position is the last one
// the host commanded; the unit reports none of its own. The camera owns it: the pointer stays
// valid until deleteGateway() (see ICamera), and the host cannot delete it.
class QV_API IAO {
public:
    // The unit model; held as received.
    enum Model : std::uint32_t {
        UnknownAOModel = 0,
        AOM_1 = 1,
        AOM_2 = 2,
        InvalidAOModel = 255,  // no model received yet
    };

    // The unit's state; held as received.
    enum Status : std::uint32_t {
        AOIdle = 0,
        AOBusy = 1,
        AOError = 2,
        InvalidAOStatus = 255,  // no status received yet
    };

    virtual IPromise* initialize() = 0;
    virtual IPromise* queryStatus() = 0;
    virtual IPromise* setPosition(short tip, short tilt) = 0;
    virtual Status getStatus() const = 0;
    virtual void getPosition(short& tip, short& tilt) const = 0;
    // The range of positions, the same for every unit.
    virtual void getLimits(unsigned long& tipMin, unsigned long& tipMax, unsigned long& tiltMin,
                           unsigned long& tiltMax) const = 0;
    virtual Model getModel() const = 0;

protected:
    // Not virtual, so that the interface keeps its operations alone.
    ~IAO() = default;
};

}  // namespace qv
