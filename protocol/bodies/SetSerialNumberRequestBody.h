#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "protocol/BaseBody.h"

namespace qv::V1 {

// Writes the camera's serial word, 4 bytes.
class SetSerialNumberRequestBody : public BaseBody {
public:
    static constexpr std::uint64_t c_length = 4;

    SetSerialNumberRequestBody();

    std::shared_ptr<Buffer<char>> getBuffer() const override;
    void setBuffer(std::shared_ptr<Buffer<char>>& buffer) override;
    std::uint64_t getBufferLength() const override { return c_length; }
    // Starts with "Response Data" although this is a request: that is the text the log expects.
    std::string getMessageDataString() const override;

    std::uint32_t serialNumber = 0;
};

}  // namespace qv::V1
