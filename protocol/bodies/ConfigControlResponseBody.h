#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "protocol/BaseBody.h"

namespace qv::V1 {

// The answer to a configuration-flash command, 1 byte: the flash status.
class ConfigControlResponseBody : public BaseBody {
public:
    static constexpr std::uint64_t c_length = 1;

    ConfigControlResponseBody();
    explicit ConfigControlResponseBody(std::shared_ptr<Buffer<char>> buffer);

    std::shared_ptr<Buffer<char>> getBuffer() const override;
    void setBuffer(std::shared_ptr<Buffer<char>>& buffer) override;
    std::uint64_t getBufferLength() const override { return c_length; }
    std::string getMessageDataString() const override;

    std::uint8_t status = 0;
};

}  // namespace qv::V1
