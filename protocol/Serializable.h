#pragma once

#include <cstdint>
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
    // The size on the wire in bytes.
    virtual std::uint64_t getBufferLength() const = 0;
    virtual ~Serializable() = default;
};
