#pragma once

#include <cstdint>

#include "Export.h"

namespace qv {

// What belongs with the pixels of a downloaded image.
struct QV_API TImageMetadata {
    std::uint32_t width = 0;   // pixels per row
    std::uint32_t height = 0;  // rows
    std::uint32_t offsetX = 0;
    std::uint32_t offsetY = 0;
    std::uint32_t binX = 0;
    std::uint32_t binY = 0;
    float eGain = 0;
    float exposureDuration = 0;  // seconds
};

// A downloaded image. The library owns it; the host only reads it, for as long as its sensor keeps
// it (see ISensor::getImage).
class QV_API IImage {
public:
    // The pixels, row after row, each row `width` pixels long.
    virtual unsigned short* getBufferData() const = 0;
    // The number of pixels, not bytes.
    virtual std::uint32_t getBufferLength() const = 0;
    virtual TImageMetadata getMetadata() const = 0;
    virtual ~IImage() = default;
};

}  // namespace qv
