#pragma once

#include <cstdint>

#include "protocol/BaseBody.h"

namespace qv::V1 {

// Writes one 16-bit memory word at an 8-bit address.
class WriteMemoryWordRequestBody : public BaseBody {
public:
    static constexpr std::uint64_t c_length = 3;

    WriteMemoryWordRequestBody();

    std::shared_ptr<Buffer<char>> getBuffer() const override;
    void setBuffer(std::shared_ptr<Buffer<char>>& buffer) override;
    std::uint64_t getBufferLength() const override { return c_length; }
    // The data word is left out of the text.
    std::string getMessageDataString() const override;

    std::uint8_t address = 0;
    std::uint16_t data = 0;
};

}  // namespace qv::V1
