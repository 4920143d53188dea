/*
 * Moves one packet between bytes and a shared word array. The two directions are sized
 * differently: writing follows maxPacketLength and cuts or pads the words to it, while parsing
 * follows the bytes received and leaves maxPacketLength alone. A freshly parsed body therefore
 * writes back only its id until setMaxPacketLength() is called.
 */
#include "protocol/bodies/GetPacketsResponseBody.h"

#include <algorithm>

#include "util/FieldReader.h"

namespace qv::V1 {

namespace {
constexpr std::size_t c_packetIdAt = 0;
constexpr std::size_t c_wordsAt = 2;
constexpr std::size_t c_wordSize = sizeof(std::uint16_t);
}  // namespace

GetPacketsResponseBody::GetPacketsResponseBody()
    : BaseBody(PacketRequestType), data(std::make_shared<Words>()) {}

GetPacketsResponseBody::GetPacketsResponseBody(std::shared_ptr<Buffer<char>> buffer)
    : GetPacketsResponseBody() {
    setBuffer(buffer);
}

std::uint64_t GetPacketsResponseBody::wordCapacity() const {
    // Cast without this test, a length of -1 would become a huge unsigned count and size the
    // buffer by it.
    return maxPacketLength > 0 ? static_cast<std::uint64_t>(maxPacketLength) : 0;
}

std::uint64_t GetPacketsResponseBody::getBufferLength() const {
    return c_wordsAt + c_wordSize * wordCapacity();
}

std::shared_ptr<Buffer<char>> GetPacketsResponseBody::getBuffer() const {
    auto buffer = std::make_shared<Buffer<char>>(getBufferLength());
    utl::copy::to(buffer->data + c_packetIdAt, packetId);
    // setData() can leave the pointer null, which counts as no words.
    const std::uint64_t held = data ? data->size() : 0;
    const std::uint64_t written = std::min(held, wordCapacity());
    if (written) utl::copy::to(buffer->data + c_wordsAt, data->data(), written);
    return buffer;
}

void GetPacketsResponseBody::setBuffer(std::shared_ptr<Buffer<char>>& buffer) {
    parse(buffer ? buffer->data : nullptr, utl::byteCount(buffer));
}

void GetPacketsResponseBody::parse(const char* bytes, std::size_t size) {
    const utl::FieldReader in(bytes, size);
    // 7 bytes received give (7 - 2) / 2 = 2 words.
    const std::size_t count = in.available(c_wordsAt) / c_wordSize;
    // Words that a handler still shares stay its own; an array only this body holds is refilled
    // in place, so a body that takes one packet after another keeps its storage.
    if (!data || data.use_count() > 1) data = std::make_shared<Words>();
    data->resize(count);
    in.get(&packetId, c_packetIdAt);
    if (count) in.bytes(data->data(), c_wordsAt, count * c_wordSize);
}

}  // namespace qv::V1
