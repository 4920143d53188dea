#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "IFW.h"
#include "protocol/BaseBody.h"

namespace qv::V1 {

// The filter wheel's status, 1 byte, held as received.
class FWGetStatusResponseBody : public BaseBody {
public:
    static constexpr std::uint64_t c_length = 1;

    FWGetStatusResponseBody();
    explicit FWGetStatusResponseBody(std::shared_ptr<Buffer<char>> buffer);

    std::shared_ptr<Buffer<char>> getBuffer() const override;
    void setBuffer(std::shared_ptr<Buffer<char>>& buffer) override;
    std::uint64_t getBufferLength() const override { return c_length; }
    std::string getMessageDataString() const override;

    qv::IFW::Status status = qv::IFW::FWIdle;
};

}  // namespace qv::V1
