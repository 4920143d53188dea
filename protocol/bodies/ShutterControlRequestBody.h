#pragma once

#include <cstdint>

#include "ISensor.h"
#include "protocol/BaseBody.h"

namespace qv::V1 {

// Tells the mechanical shutter what to do.
class ShutterControlRequestBody : public BaseBody {
public:
    static constexpr std::uint64_t c_length = 1;

    ShutterControlRequestBody();

    std::shared_ptr<Buffer<char>> getBuffer() const override;
    void setBuffer(std::shared_ptr<Buffer<char>>& buffer) override;
    std::uint64_t getBufferLength() const override { return c_length; }
    std::string getMessageDataString() const override;

    qv::ShutterActions action = qv::InitializeShutter;
};

}  // namespace qv::V1
