#pragma once

#include <array>
#include <cstdint>

#include "protocol/bodies/TableBody.h"

namespace qv::V1 {

// Configuration data from the camera, 104 bytes. The data is not logged: the text is empty.
class ConfigDataDownloadResponseBody : public TableBody {
public:
    static constexpr std::uint64_t c_length = 104;
    using Data = std::array<unsigned char, c_length>;

    ConfigDataDownloadResponseBody();
    explicit ConfigDataDownloadResponseBody(ByteBuffer buffer) : ConfigDataDownloadResponseBody() { setBuffer(buffer); }

    // Copies the bytes received, at most 104, into the start of `data`; the rest keeps its value.
    void parse(const char* bytes, std::size_t size) override;

    void setData(const Data& bytes);
    // Copies `count` bytes, at most 104, into the start of `data`.
    void setData(unsigned char* bytes, unsigned char count);

    Data data{};
};

}  // namespace qv::V1
