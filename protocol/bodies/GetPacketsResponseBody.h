#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "protocol/BaseBody.h"

namespace qv::V1 {

// One image packet: its id and its pixel words. Copies share the word array.
class GetPacketsResponseBody : public BaseBody {
public:
    using Words = std::vector<std::uint16_t>;

    GetPacketsResponseBody();
    explicit GetPacketsResponseBody(std::shared_ptr<Buffer<char>> buffer);

    // The packet id and the first min(words held, maximum packet length) words; the rest of the
    // payload is zero. The word array is left as it is: copies and getData() callers share it.
    std::shared_ptr<Buffer<char>> getBuffer() const override;
    // Takes the word count from the bytes received; a trailing odd byte is ignored.
    void setBuffer(std::shared_ptr<Buffer<char>>& buffer) override;
    // The same from bytes read in place. The words land in the body's own array when nobody else
    // shares it (a handler that wants them takes them over through getData(), without a copy),
    // and in a new array otherwise.
    void parse(const char* bytes, std::size_t size) override;
    // 2 + 2 x the maximum packet length; a negative length counts as no words.
    std::uint64_t getBufferLength() const override;
    std::string getMessageDataString() const override { return ""; }

    std::uint16_t getPacketId() const { return packetId; }
    void setPacketId(std::uint16_t id) { packetId = id; }
    std::shared_ptr<Words> getData() const { return data; }
    void setData(std::shared_ptr<Words> words) { data = std::move(words); }
    void setMaxPacketLength(int length) { maxPacketLength = length; }
    unsigned int getMaxPacketLength() const { return static_cast<unsigned int>(maxPacketLength); }

    std::uint16_t packetId = 0;
    std::shared_ptr<Words> data;
    // Pixel words a packet is expected to carry; it sizes getBuffer() only.
    int maxPacketLength = 0;

private:
    std::uint64_t wordCapacity() const;
};

}  // namespace qv::V1
