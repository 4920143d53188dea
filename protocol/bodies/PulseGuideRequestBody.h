#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Guiding.h"
#include "protocol/BaseBody.h"

namespace qv::V1 {

// A guide pulse, 6 bytes: direction, duration (in the camera's unit, passed through) and the abort flag.
class PulseGuideRequestBody : public BaseBody {
public:
    static constexpr std::uint64_t c_length = 6;

    PulseGuideRequestBody();

    std::shared_ptr<Buffer<char>> getBuffer() const override;
    void setBuffer(std::shared_ptr<Buffer<char>>& buffer) override;
    std::uint64_t getBufferLength() const override { return c_length; }
    std::string getMessageDataString() const override;

    qv::EPulseGuideDirection direction = qv::eNorth;  // one byte on the wire
    std::uint32_t duration = 0;
    bool abort = false;
};

}  // namespace qv::V1
