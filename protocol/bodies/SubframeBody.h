#pragma once

#include <cstdint>

#include "protocol/bodies/TableBody.h"

namespace qv::V1 {

// The readout-window layout the subframe answer and the subframe change share (10 bytes):
// X offset, Y offset, width, height (16-bit each), then the X and Y binning (8-bit each). Both
// texts begin with "Response Data" and the six labelled values.
class SubframeBody : public TableBody {
public:
    static constexpr std::uint64_t c_length = 10;

    std::uint16_t getXOffset() const { return xOffset; }
    void setXOffset(std::uint16_t value) { xOffset = value; }
    std::uint16_t getYOffset() const { return yOffset; }
    void setYOffset(std::uint16_t value) { yOffset = value; }
    std::uint16_t getXSize() const { return xSize; }
    void setXSize(std::uint16_t value) { xSize = value; }
    std::uint16_t getYSize() const { return ySize; }
    void setYSize(std::uint16_t value) { ySize = value; }
    std::uint8_t getBinX() const { return binX; }
    void setBinX(std::uint8_t value) { binX = value; }
    std::uint8_t getBinY() const { return binY; }
    void setBinY(std::uint8_t value) { binY = value; }

    std::uint16_t xOffset = 0;
    std::uint16_t yOffset = 0;
    std::uint16_t xSize = 0;
    std::uint16_t ySize = 0;
    std::uint8_t binX = 0;
    std::uint8_t binY = 0;

protected:
    SubframeBody(BodyType type, HeaderType direction);
};

}  // namespace qv::V1
