#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "protocol/BaseBody.h"

namespace qv::V1 {

// Sets the fan speed, 1 byte. The library passes the value through; no operation sends it.
class SetFanSpeedRequestBody : public BaseBody {
public:
    static constexpr std::uint64_t c_length = 1;

    SetFanSpeedRequestBody();

    std::shared_ptr<Buffer<char>> getBuffer() const override;
    void setBuffer(std::shared_ptr<Buffer<char>>& buffer) override;
    std::uint64_t getBufferLength() const override { return c_length; }
    std::string getMessageDataString() const override;

    std::uint8_t fanSpeed = 0;
};

}  // namespace qv::V1
