#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ConfigTypes.h"
#include "protocol/BaseBody.h"

namespace qv::V1 {

// A configuration-flash command, 2 bytes: the command, then its parameter.
class ConfigControlRequestBody : public BaseBody {
public:
    static constexpr std::uint64_t c_length = 2;

    ConfigControlRequestBody();
    explicit ConfigControlRequestBody(std::shared_ptr<Buffer<char>> buffer);

    std::shared_ptr<Buffer<char>> getBuffer() const override;
    void setBuffer(std::shared_ptr<Buffer<char>>& buffer) override;
    std::uint64_t getBufferLength() const override { return c_length; }
    std::string getMessageDataString() const override;

    qv::ConfigControlCommand command = qv::flashReadStatus;  // one byte on the wire, as received
    std::uint8_t parameter = 0;
};

}  // namespace qv::V1
