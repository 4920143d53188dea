#pragma once

#include <cstdint>
#include <memory>

#include "protocol/BaseBody.h"

namespace qv::V1 {

// The echo command's body, the same in both directions: up to 255 bytes that the camera sends
// back unchanged.
class EchoBody : public BaseBody {
public:
    static constexpr std::size_t c_maxLength = 255;

    EchoBody();
    // Copies `length` bytes; a null pointer with a non-zero length is refused
    // (std::invalid_argument).
    EchoBody(const char* bytes, unsigned char length);
    EchoBody(const EchoBody& other);
    EchoBody& operator=(const EchoBody& other);

    std::shared_ptr<Buffer<char>> getBuffer() const override;
    // Keeps the first 255 bytes of a longer buffer.
    void setBuffer(std::shared_ptr<Buffer<char>>& buffer) override;
    // As setBuffer, from bytes the caller owns. Allocates only the first time the body holds
    // bytes: its array always has room for 255.
    void parse(const char* data, std::size_t size) override;
    std::uint64_t getBufferLength() const override { return length_; }

    const char* data() const { return bytes_.get(); }
    unsigned char length() const { return length_; }

private:
    void assign(const char* bytes, std::size_t length);

    std::unique_ptr<char[]> bytes_;
    unsigned char length_ = 0;
};

}  // namespace qv::V1
