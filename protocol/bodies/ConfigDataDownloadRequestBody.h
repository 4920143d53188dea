#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "protocol/BaseBody.h"

namespace qv::V1 {

// Asks for configuration data, 5 bytes: the data length, then the flash address.
class ConfigDataDownloadRequestBody : public BaseBody {
public:
    static constexpr std::uint64_t c_length = 5;

    ConfigDataDownloadRequestBody();

    std::shared_ptr<Buffer<char>> getBuffer() const override;
    void setBuffer(std::shared_ptr<Buffer<char>>& buffer) override;
    std::uint64_t getBufferLength() const override { return c_length; }
    std::string getMessageDataString() const override;

    std::uint8_t dataLength = 0;
    std::uint32_t address = 0;
};

}  // namespace qv::V1
