#pragma once

#include <memory>

#include "StatusCodes.h"
#include "protocol/BaseBody.h"
#include "protocol/Bodies.h"
#include "protocol/FooterBody.h"
#include "protocol/HeaderBody.h"

class Endpoint;

// One protocol frame held as objects: header, body and footer and the three type codes.
//
// Received frames are read in place (parse): the parts read their fields straight from the bytes
// the caller owns, the CRC is computed once over those contiguous bytes, and a part is replaced
// only when the frame names another type for it, so a message that takes one packet after another
// allocates nothing. The raw part buffers are no longer kept: what validate() needs of the bytes
// is settled while they are at hand.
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
    // Parses a whole received frame (the bytes of `frame`, read in place).
    void setBuffer(std::shared_ptr<Buffer<char>>& frame) override;
    // Parses a whole received frame from `size` bytes at `data`, which stay the caller's and are
    // not referred to once the call returns. A frame that is cut short, declares more body bytes
    // than follow, carries a footer of the wrong length or names a type without a class is never
    // read beyond its end and never validates. The result is the same as parsing into a freshly
    // built message: a body that is kept from the last frame is read anew in full.
    void parse(const char* data, std::size_t size) override;
    std::uint64_t getBufferLength() const override;
    bool validate() const override;
    qv::EStatusCode getStatusCode() const override;
    void update(HeaderType header, BodyType body, FooterType footer) override;
    void updateEndpoint(std::shared_ptr<Endpoint> endpoint, int expectedLength) override;
    // Readies the message for a received frame of body type `type`: keeps a body made for it or
    // makes one, and gives it `firmwareVersion`, on which the layout of some bodies depends. A
    // frame of another type still gets the body of its own type.
    void expectBody(BodyType type, std::uint64_t firmwareVersion);

private:
    static constexpr HeaderType c_headerType = static_cast<HeaderType>(H);

    void replaceBody(BodyType type, HeaderType header);
    // Gives the message the body and footer objects that a received frame of these types reads
    // into, keeping those that already fit. `bodyBytes` is what the frame carries for the body.
    void prepareParts(HeaderType bodyKind, BodyType type, FooterType footerKind, std::size_t bodyBytes, bool fits);
    void parseRequestFrame(const char* data, std::size_t size);

    // The header type the body object was made for (a received header may name another).
    HeaderType bodyKind_ = c_headerType;
    // False after a received frame whose parts do not fit it or have no class.
    bool frameIntact_ = true;
    // Whether the footer accepted the CRC of the bytes it covers, as they were received.
    bool crcAccepted_ = false;
    // Whether the message was built rather than received: its CRC then covers its own parts.
    bool received_ = false;
};

// What a received response frame says of itself, read straight from its bytes before any message
// is made for it: the checks of validate() (header, the parts filling the frame, the CRC), except
// whether its body type has a class, and the fields that tell whose reply it is.
struct ResponseFrameCheck {
    enum class Verdict { Intact, Short, Malformed, BadCrc } verdict = Verdict::Short;
    std::uint8_t bodyType = 0;
    std::uint8_t sensorId = 0;
    int sequence = -1;  // the footer's sequence number; negative when the frame has none
};
ResponseFrameCheck checkResponseFrame(const char* data, std::size_t size);

using RequestMessage = V1Message<0>;
using ResponseMessage = V1Message<1>;

template <>
V1Message<0>::V1Message(std::shared_ptr<Buffer<char>> frame);

extern template class V1Message<0>;
extern template class V1Message<1>;
