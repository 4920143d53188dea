#pragma once

#include <cstdint>

#include "MemoryTypes.h"
#include "protocol/BaseBody.h"

namespace qv::V1 {

// The layout both memory-configuration bodies share. It depends on the camera's firmware
// revision, which the camera stores in `firmwareVersion` before the body is written or read:
// from revision 13 on the payload is 64 bytes and carries `tailWord` at bytes 32-33; before it,
// the length is the direction's own and `tailWord` is not on the wire.
class MemoryConfigBody : public BaseBody {
public:
    static constexpr std::uint64_t c_firstTailWordRevision = 13;
    static constexpr std::uint64_t c_tailWordLength = 64;

    std::shared_ptr<Buffer<char>> getBuffer() const override;
    // Reads through parse().
    void setBuffer(std::shared_ptr<Buffer<char>>& buffer) final;
    // Reads the record in place and allocates nothing.
    void parse(const char* data, std::size_t size) override;
    std::uint64_t getBufferLength() const override;
    std::string getMessageDataString() const override { return ""; }

    // The payload size in 16-bit words.
    std::uint64_t getDataSize() const { return getBufferLength() / 2; }

    qv::MemoryConfig::Payload record;

protected:
    MemoryConfigBody(BodyType type, std::uint64_t lengthBeforeTailWord);

private:
    bool carriesTailWord() const { return firmwareVersion >= c_firstTailWordRevision; }

    std::uint64_t lengthBeforeTailWord_;
};

}  // namespace qv::V1
