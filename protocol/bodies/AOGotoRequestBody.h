#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "protocol/BaseBody.h"

namespace qv::V1 {

// Moves the adaptive-optics unit, 4 bytes: tip, then tilt, 16 bits each.
class AOGotoRequestBody : public BaseBody {
public:
    static constexpr std::uint64_t c_length = 4;

    AOGotoRequestBody();
    explicit AOGotoRequestBody(std::shared_ptr<Buffer<char>> buffer);

    std::shared_ptr<Buffer<char>> getBuffer() const override;
    void setBuffer(std::shared_ptr<Buffer<char>>& buffer) override;
    std::uint64_t getBufferLength() const override { return c_length; }
    std::string getMessageDataString() const override;

    std::uint16_t tip = 0;
    std::uint16_t tilt = 0;
};

}  // namespace qv::V1
