#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "protocol/BaseBody.h"

namespace qv::V1 {

// Configuration data from the camera, 104 bytes.
class ConfigDataDownloadResponseBody : public BaseBody {
public:
    static constexpr std::uint64_t c_length = 104;
    using Data = std::array<unsigned char, c_length>;

    ConfigDataDownloadResponseBody();
    explicit ConfigDataDownloadResponseBody(std::shared_ptr<Buffer<char>> buffer);

    std::shared_ptr<Buffer<char>> getBuffer() const override;
    // Copies the bytes received, at most 104, into the start of `data`; the rest keeps its value.
    void setBuffer(std::shared_ptr<Buffer<char>>& buffer) override;
    std::uint64_t getBufferLength() const override { return c_length; }
    // The data is not logged: the text is empty.
    std::string getMessageDataString() const override;

    void setData(const Data& bytes);
    // Copies `count` bytes, at most 104, into the start of `data`.
    void setData(unsigned char* bytes, unsigned char count);

    Data data{};
};

}  // namespace qv::V1
