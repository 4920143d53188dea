#pragma once

#include <cstdint>

#include "protocol/bodies/TableBody.h"

namespace qv::V1 {

// The cooler's requested state, 3 bytes: the enabled byte, then the set-point in hundredths of a
// degree as a signed 16-bit value.
class SetCoolerRequestBody : public TableBody {
public:
    static constexpr std::uint64_t c_length = 3;

    SetCoolerRequestBody();

    void setIsEnabled(bool enabled);
    // True for any non-zero byte, as received.
    bool getIsEnabled() const;
    // Takes degrees and stores hundredths, rounded half away from zero. A set-point beyond the
    // 16-bit range wraps (400 is stored as -25536); one that is not a number, infinite or beyond
    // the 32-bit range of hundredths is stored as 0.
    void setSetpoint(float degrees);
    float getSetpoint() const;

    std::uint8_t isEnabled = 0;
    std::int16_t setpoint = 0;
};

}  // namespace qv::V1
