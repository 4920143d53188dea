#pragma once

#include <cstdint>
#include <vector>

#include "protocol/BaseBody.h"

namespace qv::V1 {

// Asks the camera again for image packets that did not arrive. The payload always has room for
// 500 ids; a longer list sends its first 500.
class GetPacketsRequestBody : public BaseBody {
public:
    static constexpr std::uint16_t c_maxPackets = 500;
    static constexpr std::uint64_t c_length = 2 + 2 * std::uint64_t{c_maxPackets};

    GetPacketsRequestBody();

    std::shared_ptr<Buffer<char>> getBuffer() const override;
    // Appends the ids received to the list; at most 500, and no more than the bytes hold.
    void setBuffer(std::shared_ptr<Buffer<char>>& buffer) override;
    std::uint64_t getBufferLength() const override { return c_length; }
    std::string getMessageDataString() const override { return ""; }

    void pushPacket(std::uint16_t id) { packets.push_back(id); }
    void clearPackets() { packets.clear(); }

    std::vector<std::uint16_t> packets;
};

}  // namespace qv::V1
