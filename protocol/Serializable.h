#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "util/Buffer.h"

// Everything that has a wire form: headers, bodies, footers and whole messages.
class Serializable {
public:
    // A new zero-filled buffer of exactly getBufferLength() bytes with the fields at their
    // offsets; an empty pointer for a part without bytes.
    virtual std::shared_ptr<Buffer<char>> getBuffer() const = 0;
    // Reads the fields back from received bytes.
    virtual void setBuffer(std::shared_ptr<Buffer<char>>& buffer) = 0;
    // Reads the fields back from `size` received bytes at `data`, which stay owned by the caller
    // and may be reused once the call returns. A part that reads its fields in place overrides
    // this; the fallback copies the bytes into a buffer of their own for setBuffer().
    virtual void parse(const char* data, std::size_t size) {
        auto copy = std::make_shared<Buffer<char>>(size);
        if (size != 0) std::memcpy(copy->data, data, size);
        setBuffer(copy);
    }
    // The size on the wire in bytes.
    virtual std::uint64_t getBufferLength() const = 0;
    virtual ~Serializable() = default;
};
