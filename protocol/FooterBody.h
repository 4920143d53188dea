#pragma once

#include "protocol/Serializable.h"
#include "protocol/Types.h"

namespace qv::V1 {

class BaseHeaderBody;
class BaseBody;

class BaseFooterBody : public Serializable {
public:
    std::shared_ptr<Buffer<char>> getBuffer() const override = 0;
    void setBuffer(std::shared_ptr<Buffer<char>>& buffer) override = 0;
    std::uint64_t getBufferLength() const override = 0;
    ~BaseFooterBody() override = default;
    // Recomputes whatever the footer derives from the header and body.
    virtual void update(std::shared_ptr<BaseHeaderBody> header, std::shared_ptr<BaseBody> body) = 0;
    // Whether `crc`, computed by the receiver over the received bytes, matches the footer.
    virtual bool validate(unsigned short crc) const = 0;

    FooterType footerType = static_cast<FooterType>(255);
};

// Footer type 0, used over USB: no bytes, always valid.
class EmptyFooter : public BaseFooterBody {
public:
    std::shared_ptr<Buffer<char>> getBuffer() const override { return nullptr; }
    void setBuffer(std::shared_ptr<Buffer<char>>&) override {}
    void parse(const char*, std::size_t) override {}
    std::uint64_t getBufferLength() const override { return 0; }
    void update(std::shared_ptr<BaseHeaderBody>, std::shared_ptr<BaseBody>) override {}
    bool validate(unsigned short) const override { return true; }
};

// Footer type 1, used over the network, 3 bytes: the sequence number, then the CRC-16 of the
// header bytes, the body bytes and the sequence number.
class SeqCrc16Body : public BaseFooterBody {
public:
    static constexpr std::uint64_t c_length = 3;

    SeqCrc16Body() { footerType = SeqCrc16FooterType; }

    std::shared_ptr<Buffer<char>> getBuffer() const override;
    void setBuffer(std::shared_ptr<Buffer<char>>& buffer) override;
    void parse(const char* data, std::size_t size) override;
    std::uint64_t getBufferLength() const override { return c_length; }
    void update(std::shared_ptr<BaseHeaderBody> header, std::shared_ptr<BaseBody> body) override;
    bool validate(unsigned short received) const override { return received == crc; }

    std::uint8_t sequenceNumber = 0;
    std::uint16_t crc = 0;
};

// The number of bytes the footer of that type takes on the wire; negative for a type without a
// footer class.
constexpr long footerLengthOf(FooterType type) {
    switch (type) {
        case NoFooterType: return 0;
        case SeqCrc16FooterType: return static_cast<long>(SeqCrc16Body::c_length);
        default: return -1;
    }
}

}  // namespace qv::V1
