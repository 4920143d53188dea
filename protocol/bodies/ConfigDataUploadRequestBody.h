#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "protocol/bodies/TableBody.h"

namespace qv::V1 {

// Writes configuration data, 5 + dataLength bytes: the data length, the flash address, then the
// data. At most 64 data bytes are carried; bytes the length claims beyond them go out as zero.
class ConfigDataUploadRequestBody : public TableBody {
public:
    static constexpr std::size_t c_maxData = 64;

    ConfigDataUploadRequestBody();

    std::shared_ptr<Buffer<char>> getBuffer() const override;
    // Keeps the received length and copies min(length, 64, bytes present) data bytes.
    void parse(const char* bytes, std::size_t size) override;
    std::uint64_t getBufferLength() const override;

    void setDataLength(unsigned char length) { dataLength = length; }

    std::uint8_t dataLength = 0;
    std::uint32_t address = 0;
    std::array<unsigned char, c_maxData> data{};
};

}  // namespace qv::V1
