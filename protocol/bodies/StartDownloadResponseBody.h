/*
 * Holds five values that a table maps to 16 bytes in the order in which they are declared here.
 */
#pragma once

#include <cstdint>

#include "protocol/bodies/TableBody.h"

namespace qv::V1 {

// What the camera says about the image it is about to send.
class StartDownloadResponseBody : public TableBody {
public:
    // Two 16-bit and three 32-bit values: 2 + 2 + 4 + 4 + 4 = 16, the last one starting at offset
    // 12.
    static constexpr std::uint64_t c_length = 16;

    StartDownloadResponseBody();
    // Delegating first sets the layout, which setBuffer() needs to parse. The buffer is a by-value
    // parameter because setBuffer() takes a non-const reference.
    explicit StartDownloadResponseBody(ByteBuffer buffer) : StartDownloadResponseBody() { setBuffer(buffer); }

    std::uint16_t getFrameXSize() const { return frameXSize; }
    std::uint16_t getFrameYSize() const { return frameYSize; }
    float getEGain() const { return eGain; }
    std::uint32_t getMaxPacketSize() const { return maxPacketSize; }
    float getExposureDuration() const { return exposureDuration; }
    void setFrameXSize(std::uint16_t value) { frameXSize = value; }
    void setFrameYSize(std::uint16_t value) { frameYSize = value; }
    void setEGain(float value) { eGain = value; }
    void setMaxPacketSize(std::uint32_t value) { maxPacketSize = value; }
    void setExposureDuration(float value) { exposureDuration = value; }

    std::uint16_t frameXSize = 0;
    std::uint16_t frameYSize = 0;
    float eGain = 0;
    // Pixel words per image packet.
    std::uint32_t maxPacketSize = 0;
    // Seconds.
    float exposureDuration = 0;
};

}  // namespace qv::V1
