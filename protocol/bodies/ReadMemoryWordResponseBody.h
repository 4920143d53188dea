#pragma once

#include <cstdint>

#include "protocol/BaseBody.h"

namespace qv::V1 {

// The memory word the camera read.
class ReadMemoryWordResponseBody : public BaseBody {
public:
    static constexpr std::uint64_t c_length = 2;

    ReadMemoryWordResponseBody();
    explicit ReadMemoryWordResponseBody(std::shared_ptr<Buffer<char>> buffer);

    std::shared_ptr<Buffer<char>> getBuffer() const override;
    void setBuffer(std::shared_ptr<Buffer<char>>& buffer) override;
    std::uint64_t getBufferLength() const override { return c_length; }
    std::string getMessageDataString() const override;

    std::uint16_t data = 0;
};

}  // namespace qv::V1
