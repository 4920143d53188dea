/*
 * Turns a list of packet ids into a 16-bit count followed by the ids, and back. The payload is
 * 1002 bytes however few ids are listed, so the count alone tells the receiver where the list
 * ends.
 */
#include "protocol/bodies/GetPacketsRequestBody.h"

#include <algorithm>

#include "util/FieldReader.h"

namespace qv::V1 {

namespace {
constexpr std::size_t c_countAt = 0;
constexpr std::size_t c_idsAt = 2;
constexpr std::size_t c_idSize = sizeof(std::uint16_t);
}  // namespace

GetPacketsRequestBody::GetPacketsRequestBody() : BaseBody(PacketRequestType) {}

std::shared_ptr<Buffer<char>> GetPacketsRequestBody::getBuffer() const {
    auto buffer = std::make_shared<Buffer<char>>(c_length);
    const auto count = static_cast<std::uint16_t>(std::min<std::size_t>(packets.size(), c_maxPackets));
    utl::copy::to(buffer->data + c_countAt, count);
    if (count) utl::copy::to(buffer->data + c_idsAt, packets.data(), count);
    return buffer;
}

void GetPacketsRequestBody::setBuffer(std::shared_ptr<Buffer<char>>& buffer) {
    const utl::FieldReader in(buffer);
    // The count comes from the wire: trust it no further than the places and the bytes present.
    const std::size_t count = std::min<std::size_t>(
        {in.get<std::uint16_t>(c_countAt), c_maxPackets, in.available(c_idsAt) / c_idSize});
    // A count of 600 in a 12-byte buffer gives (12 - 2) / 2 = 5 ids. They go behind those already
    // held, so a reused body needs clearPackets() first.
    packets.reserve(packets.size() + count);
    for (std::size_t i = 0; i < count; ++i) {
        packets.push_back(in.get<std::uint16_t>(c_idsAt + i * c_idSize));
    }
}

}  // namespace qv::V1
