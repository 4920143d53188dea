#pragma once

#include <memory>

#include "StatusCodes.h"
#include "comm/types.h"
#include "protocol/BaseBody.h"
#include "protocol/Bodies.h"
#include "protocol/FooterBody.h"
#include "protocol/HeaderBody.h"

// One protocol frame held as objects: header, body and footer, the raw bytes of each part as last
// received, and the three type codes.
class Message : public Serializable {
public:
    Message(HeaderType header, BodyType body, FooterType footer);
    Message(const Message&);
    Message& operator=(const Message&) = delete;

    std::shared_ptr<Buffer<char>> getBuffer() const override = 0;
    void setBuffer(std::shared_ptr<Buffer<char>>& frame) override = 0;
    std::uint64_t getBufferLength() const override = 0;
    ~Message() override = default;
    // Header check, then CRC check over the received bytes.
    virtual bool validate() const = 0;
    // The camera's status code, or 255 when there is no received response header.
    virtual qv::EStatusCode getStatusCode() const = 0;
    // Replaces the parts whose type codes change.
    virtual void update(HeaderType header, BodyType body, FooterType footer) = 0;
    // Stamps the message for its destination: body length, sequence number and CRC.
    virtual void updateEndpoint(std::shared_ptr<Endpoint> endpoint, int expectedLength) = 0;

    void setHeader(std::shared_ptr<qv::V1::BaseHeaderBody> part);
    void setBody(std::shared_ptr<qv::V1::BaseBody> part) { body = std::move(part); }
    void setFooter(std::shared_ptr<qv::V1::BaseFooterBody> part) { footer = std::move(part); }
    void setHeaderType(HeaderType type) { update(type, bodyType, footerType); }
    void setBodyType(BodyType type) { update(headerType, type, footerType); }
    void setFooterType(FooterType type) { update(headerType, bodyType, type); }

    std::shared_ptr<qv::V1::BaseHeaderBody> getHeader() const { return header; }
    std::shared_ptr<qv::V1::BaseBody> getBody() const { return body; }
    std::shared_ptr<qv::V1::BaseFooterBody> getFooter() const { return footer; }
    HeaderType getHeaderType() const { return headerType; }
    BodyType getBodyType() const { return bodyType; }
    FooterType getFooterType() const { return footerType; }

protected:
    std::shared_ptr<qv::V1::BaseHeaderBody> header;
    std::shared_ptr<qv::V1::BaseBody> body;
    std::shared_ptr<qv::V1::BaseFooterBody> footer;
    std::shared_ptr<Buffer<char>> headerBuffer;
    std::shared_ptr<Buffer<char>> bodyBuffer;
    std::shared_ptr<Buffer<char>> footerBuffer;
    HeaderType headerType;
    BodyType bodyType;
    FooterType footerType;
};

// A message of the first protocol version; H is its fixed header type (0 request, 1 response).
template <unsigned H>
class V1Message : public Message, public V1BodyFactory {
public:
    V1Message(BodyType body, FooterType footer);
    // Re-reads a request frame the library built itself. A frame that does not parse ends
    // construction early, without an exception; the message keeps what was built until then.
    explicit V1Message(std::shared_ptr<Buffer<char>> frame);

    std::shared_ptr<Buffer<char>> getBuffer() const override;
    // Parses a whole received frame. A frame that is cut short, declares more body bytes than
    // follow, carries a footer of the wrong length or names a type without a class is never read
    // beyond its end and never validates.
    void setBuffer(std::shared_ptr<Buffer<char>>& frame) override;
    std::uint64_t getBufferLength() const override;
    bool validate() const override;
    qv::EStatusCode getStatusCode() const override;
    void update(HeaderType header, BodyType body, FooterType footer) override;
    void updateEndpoint(std::shared_ptr<Endpoint> endpoint, int expectedLength) override;

private:
    static constexpr HeaderType c_headerType = static_cast<HeaderType>(H);

    void replaceBody(BodyType type, HeaderType header);
    void parseRequestFrame(const std::shared_ptr<Buffer<char>>& frame);

    // False after a received frame whose parts do not fit it or have no class.
    bool frameIntact_ = true;
};

using RequestMessage = V1Message<0>;
using ResponseMessage = V1Message<1>;

template <>
V1Message<0>::V1Message(std::shared_ptr<Buffer<char>> frame);

extern template class V1Message<0>;
extern template class V1Message<1>;
