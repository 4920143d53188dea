#pragma once

#include <cstdint>

#include "Export.h"

namespace qv {
class IPromise;
}

namespace qv {

// The camera's filter wheel as the host sees it. Positions count from 0; the wheel reports none
// of its own, so the position follows the last acknowledged move once the wheel has gone from busy
// to idle. The camera owns it: the pointer stays valid until deleteGateway() (see ICamera), and
// the host cannot delete it.
class QV_API IFW {
public:
    // The wheel model. Every value from 19 on, 255 (no model reported yet) included, is invalid.
    enum Model : std::uint32_t {
        UnknownFWModel = 0,
        FWM_01 = 1,
        FWM_02 = 2,
        FWM_03 = 3,
        FWM_04 = 4,
        FWM_05 = 5,
        FWM_06 = 6,
        FWM_07 = 7,
        FWM_08 = 8,
        FWM_09 = 9,
        FWM_10 = 10,
        FWM_11 = 11,
        FWM_12 = 12,
        FWM_13 = 13,
        FWM_14 = 14,
        FWM_15 = 15,
        FWM_16 = 16,
        FWM_17 = 17,
        FWM_18 = 18,
    };

    // The wheel's state; held as received.
    enum Status : std::uint32_t {
        FWIdle = 0,
        FWBusy = 1,
        FWError = 2,
        InvalidFWStatus = 255,  // no status received yet
    };

    virtual IPromise* initialize() = 0;
    virtual IPromise* queryStatus() = 0;
    virtual std::int32_t getPosition() const = 0;
    virtual Status getStatus() const = 0;
    virtual Model getModel() const = 0;
    // The number of filter slots of the wheel's model; 0 while the model is unknown.
    virtual std::int32_t getSlots() const = 0;
    virtual IPromise* setPosition(int position) = 0;

protected:
    // Not virtual, so that the interface keeps its operations alone.
    ~IFW() = default;
};

}  // namespace qv
