#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "protocol/BaseBody.h"

namespace qv::V1 {

// Moves the filter wheel, 1 byte: the position, counted from 1.
class FWGotoRequestBody : public BaseBody {
public:
    static constexpr std::uint64_t c_length = 1;

    FWGotoRequestBody();

    std::shared_ptr<Buffer<char>> getBuffer() const override;
    void setBuffer(std::shared_ptr<Buffer<char>>& buffer) override;
    std::uint64_t getBufferLength() const override { return c_length; }
    std::string getMessageDataString() const override;

    std::uint8_t position = 0;
};

}  // namespace qv::V1
