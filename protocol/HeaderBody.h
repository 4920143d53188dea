#pragma once

#include "StatusCodes.h"
#include "protocol/Serializable.h"
#include "protocol/Types.h"

namespace qv::V1 {

// The common fields of both frame headers. The type codes occupy one byte each on the wire.
class BaseHeaderBody : public Serializable {
public:
    std::shared_ptr<Buffer<char>> getBuffer() const override = 0;
    void setBuffer(std::shared_ptr<Buffer<char>>& buffer) override = 0;
    std::uint64_t getBufferLength() const override = 0;
    ~BaseHeaderBody() override = default;
    virtual bool valid() const = 0;

    std::uint8_t soh = 0;
    std::uint8_t headerType = 0;
    std::uint8_t bodyType = 0;
    std::uint8_t footerType = 0;
    std::uint32_t bodyLength = 0;
    std::uint8_t sensorId = 0;
};

// Request header, 9 bytes: soh, body type, header type, footer type, sensor id, body length.
class RequestHeaderBody : public BaseHeaderBody {
public:
    static constexpr std::uint64_t c_length = 9;

    std::shared_ptr<Buffer<char>> getBuffer() const override;
    void setBuffer(std::shared_ptr<Buffer<char>>& buffer) override;
    void parse(const char* data, std::size_t size) override;
    std::uint64_t getBufferLength() const override { return c_length; }
    bool valid() const override { return true; }
};

// Response header, 10 bytes: soh, body type, header type, footer type, status, sensor id, body
// length.
class ResponseHeaderBody : public BaseHeaderBody {
public:
    static constexpr std::uint64_t c_length = 10;

    ResponseHeaderBody() { headerType = ResponseHeaderType; }

    std::shared_ptr<Buffer<char>> getBuffer() const override;
    void setBuffer(std::shared_ptr<Buffer<char>>& buffer) override;
    void parse(const char* data, std::size_t size) override;
    std::uint64_t getBufferLength() const override { return c_length; }
    bool valid() const override;

    qv::EStatusCode statusCode = qv::eNoStatus;
};

}  // namespace qv::V1
