#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "IAO.h"
#include "protocol/BaseBody.h"

namespace qv::V1 {

// The adaptive-optics unit's status, 1 byte, held as received.
class AOGetStatusResponseBody : public BaseBody {
public:
    static constexpr std::uint64_t c_length = 1;

    AOGetStatusResponseBody();
    explicit AOGetStatusResponseBody(std::shared_ptr<Buffer<char>> buffer);

    std::shared_ptr<Buffer<char>> getBuffer() const override;
    void setBuffer(std::shared_ptr<Buffer<char>>& buffer) override;
    std::uint64_t getBufferLength() const override { return c_length; }
    std::string getMessageDataString() const override;

    qv::IAO::Status status = qv::IAO::AOIdle;
};

}  // namespace qv::V1
