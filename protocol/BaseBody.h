#pragma once

#include <string>

#include "protocol/Serializable.h"
#include "protocol/Types.h"

namespace qv::V1 {

// The base of every message body.
class BaseBody : public Serializable {
public:
    explicit BaseBody(BodyType type) : bodyType(type) {}

    std::shared_ptr<Buffer<char>> getBuffer() const override = 0;
    void setBuffer(std::shared_ptr<Buffer<char>>& buffer) override = 0;
    std::uint64_t getBufferLength() const override = 0;
    ~BaseBody() override = default;
    // A one-line text of the body's data for the log.
    virtual std::string getMessageDataString() const { return "No Data"; }

    SohType soh = StartOfHeader;
    BodyType bodyType;
    // Not on the wire. The camera keeps its firmware revision here on the bodies whose layout
    // depends on it.
    std::uint64_t firmwareVersion = 1;
};

}  // namespace qv::V1
