/*
 * Turns frames into messages and back, a message being a header, body and footer generated from
 * type codes. For sending, the constructor builds the parts, updateEndpoint fills in the body
 * length and, for a network peer, the sequence number and CRC, and getBuffer joins them; that
 * order matters, because getBuffer writes whatever the parts hold. For receiving, parse can reuse
 * one message for many frames and records in frameIntact_ and crcAccepted_ what validate later
 * reports. checkResponseFrame judges a response frame without building a message.
 */
#include "protocol/Message.h"

#include <cstring>
#include <stdexcept>
#include <typeinfo>

#include "protocol/Endpoint.h"
#include "util/crypto.h"

namespace {

std::uint64_t lengthOf(const std::shared_ptr<Serializable>& part) {
    return part ? part->getBufferLength() : 0;
}

ByteBuffer bytesOf(const std::shared_ptr<Serializable>& part) {
    return part ? part->getBuffer() : nullptr;
}

// The CRC that a received frame's footer is checked against: the header and body bytes and, when
// the frame has footer bytes, the first of them (the sequence number).
unsigned short coveredCrc(const char* frame, std::size_t headerAndBody, std::size_t footerLength) {
    if (footerLength == 0) return 0;
    // The extra byte is the sequence number: a 10-byte header and a 4-byte body give 15 covered
    // bytes, and the two CRC bytes after them stay out. The caller must already know that the
    // footer lies within the frame.
    return utl::crypto::crc16_ccitt(frame, headerAndBody + 1);
}

}  // namespace

Message::Message(HeaderType header, BodyType body, FooterType footer)
    : headerType(header), bodyType(body), footerType(footer) {}

Message::Message(const Message&) : Serializable() {
    throw std::logic_error("Message copy constructor unimplemented.");
}

// The message's type codes follow the new header; a null header leaves them as they were.
void Message::setHeader(std::shared_ptr<qv::V1::BaseHeaderBody> part) {
    header = std::move(part);
    if (header) {
        headerType = static_cast<HeaderType>(header->headerType);
        bodyType = static_cast<BodyType>(header->bodyType);
        footerType = static_cast<FooterType>(header->footerType);
    }
}

template <unsigned H>
V1Message<H>::V1Message(BodyType b, FooterType f) : Message(c_headerType, b, f) {
    auto newHeader = generateHeader(c_headerType);
    auto newBody = generateBody(c_headerType, b);
    newHeader->soh = static_cast<std::uint8_t>(newBody ? newBody->soh : StartOfHeader);
    newHeader->bodyType = static_cast<std::uint8_t>(b);
    newHeader->footerType = static_cast<std::uint8_t>(f);
    // This length is that of the body as generated. If the body's fields change its size later,
    // updateEndpoint has to refresh it before the frame is sent.
    newHeader->bodyLength = static_cast<std::uint32_t>(newBody ? newBody->getBufferLength() : 0);
    // setHeader copies the header's type bytes; the message keeps the full codes it was given.
    setHeader(newHeader);
    // Going through a header byte would cut a larger code: 300 would come back as 44.
    headerType = c_headerType;
    bodyType = b;
    footerType = f;
    setBody(newBody);
    setFooter(generateFooter(f));
}

// Only requests are re-read from their frames, so only V1Message<0> defines this constructor.
template <>
V1Message<0>::V1Message(std::shared_ptr<Buffer<char>> frame)
    : Message(static_cast<HeaderType>(255), static_cast<BodyType>(255), static_cast<FooterType>(255)) {
    // Only the last step of parseRequestFrame sets this to true, so a throw at any earlier step
    // leaves a message that validate() refuses.
    frameIntact_ = false;
    try {
        if (!frame) throw std::runtime_error("Invalid buffer received");
        parseRequestFrame(frame->data, utl::byteCount(frame));
    } catch (const std::runtime_error&) {
        // Construction ends here; the message keeps what was built so far.
    }
}

// Reads the frame front to back and throws at the first thing that does not fit. The parts set up
// to then stay in the message, so a caller can still see, for instance, the header of a frame
// whose body is cut short.
template <unsigned H>
void V1Message<H>::parseRequestFrame(const char* data, std::size_t size) {
    headerType = RequestHeaderType;
    header = generateHeader(RequestHeaderType);
    if (!header) throw std::runtime_error("Invalid header type provided");
    const std::size_t headerLength = header->getBufferLength();
    if (size < headerLength) throw std::runtime_error("Invalid Buffer");
    header->parse(data, headerLength);
    if (!header->valid()) throw std::runtime_error("Invalid Buffer");
    bodyType = static_cast<BodyType>(header->bodyType);
    footerType = static_cast<FooterType>(header->footerType);
    body = generateRequestBody(bodyType);
    footer = generateFooter(footerType);
    if (!footer) throw std::runtime_error("Invalid footer type provided");
    if (!body) throw std::runtime_error("Invalid body type provided");
    received_ = true;
    const std::size_t bodyLength = header->bodyLength;
    // Compared with the bytes left rather than added to the header length, so a huge length from
    // the wire cannot wrap the sum. The size check above keeps the subtraction from going below
    // zero: 20 bytes less a 9-byte header leave 11.
    if (bodyLength > size - headerLength) throw std::runtime_error("Invalid Buffer");
    if (bodyLength != 0) body->parse(data + headerLength, bodyLength);
    const std::size_t footerLength = footer->getBufferLength();
    if (footerLength > size - headerLength - bodyLength) throw std::runtime_error("Invalid Buffer");
    if (footerLength != 0) footer->parse(data + headerLength + bodyLength, footerLength);
    crcAccepted_ = footer->validate(coveredCrc(data, headerLength + bodyLength, footerLength));
    // Only a frame that its parts fill exactly can validate.
    frameIntact_ = headerLength + bodyLength + footerLength == size;
}

// Takes each part's bytes once and sizes the frame by what the parts really produced. Null parts
// add nothing, and a message without any bytes gives null instead of an empty buffer.
template <unsigned H>
std::shared_ptr<Buffer<char>> V1Message<H>::getBuffer() const {
    const ByteBuffer parts[] = {bytesOf(header), bytesOf(body), bytesOf(footer)};
    std::size_t length = 0;
    for (const auto& part : parts) length += utl::byteCount(part);
    if (length == 0) return nullptr;
    auto frame = std::make_shared<Buffer<char>>(length);
    std::size_t at = 0;
    for (const auto& part : parts) {
        if (utl::byteCount(part) != 0) std::memcpy(frame->data + at, part->data, utl::byteCount(part));
        at += utl::byteCount(part);
    }
    return frame;
}

template <unsigned H>
std::uint64_t V1Message<H>::getBufferLength() const {
    return lengthOf(header) + lengthOf(body) + lengthOf(footer);
}

template <unsigned H>
void V1Message<H>::setBuffer(std::shared_ptr<Buffer<char>>& frame) {
    parse(frame ? frame->data : nullptr, utl::byteCount(frame));
}

template <unsigned H>
void V1Message<H>::prepareParts(HeaderType kind, BodyType type, FooterType footerKind, std::size_t bodyBytes,
                                bool fits) {
    // A kept body is read anew in full when the frame carries bytes for it. Without bytes, only a
    // body that has no wire form at all may stay; any other would keep the last frame's fields
    // where a fresh one holds its defaults. Only response bodies stay: a request body may add to
    // what it holds (the packet re-request appends the ids it reads).
    const bool keepBody = body && kind == ResponseHeaderType && kind == bodyKind_ && type == bodyType && fits &&
                          (bodyBytes != 0 || body->getBufferLength() == 0);
    // The test above needs the previous frame's type, so bodyType is assigned only after it;
    // footerType below follows the same order.
    if (!keepBody) replaceBody(type, kind);
    bodyType = type;
    if (!footer || footerKind != footerType) footer = generateFooter(footerKind);
    footerType = footerKind;
}

// Marks a misfit frame through the flags, where the frame constructor's path throws. The flags are
// cleared first, so that an early return cannot leave the last frame's verdict standing.
template <unsigned H>
void V1Message<H>::parse(const char* data, std::size_t size) {
    frameIntact_ = false;
    crcAccepted_ = false;
    received_ = true;
    if (!header) header = generateHeader(c_headerType);
    const std::size_t headerLength = header->getBufferLength();
    if (size < headerLength) {
        // Cut short before the header ends: nothing of it is trusted.
        header = generateHeader(c_headerType);
        // Body, footer and type codes still belong to the previous frame here; the false
        // frameIntact_ is what tells that they are stale.
        return;
    }
    header->parse(data, headerLength);
    headerType = static_cast<HeaderType>(header->headerType);

    const std::size_t bodyLength = header->bodyLength;
    const bool fits = bodyLength <= size - headerLength;
    prepareParts(headerType, static_cast<BodyType>(header->bodyType), static_cast<FooterType>(header->footerType),
                 bodyLength, fits);
    if (!fits) {
        if (footer) footer->parse(nullptr, 0);  // back to its defaults, as a fresh one
        return;
    }
    // The footer gets whatever is left, so missing or surplus bytes show up as a wrong footer
    // length below. With a 10-byte header and a 4-byte body, a 17-byte frame leaves the 3 bytes of
    // a SeqCrc16Body, while an 18-byte one leaves 4 and is not intact.
    const std::size_t footerLength = size - headerLength - bodyLength;

    if (bodyLength != 0 && body) body->parse(data + headerLength, bodyLength);
    if (footer) footer->parse(footerLength != 0 ? data + headerLength + bodyLength : nullptr, footerLength);
    frameIntact_ = body && footer && footerLength == footer->getBufferLength();
    // Checked now, while the received bytes are at hand, since the message keeps only the result.
    // An intact frame also guarantees that the sequence byte coveredCrc reads is there.
    if (frameIntact_) crcAccepted_ = footer->validate(coveredCrc(data, headerLength + bodyLength, footerLength));
}

template <unsigned H>
bool V1Message<H>::validate() const {
    if (!frameIntact_ || !header || !header->valid() || !body || !footer) return false;
    // A message that was built, not received, has no received bytes: their CRC is that of nothing.
    return received_ ? crcAccepted_ : footer->validate(0);
}

template <unsigned H>
qv::EStatusCode V1Message<H>::getStatusCode() const {
    if (!header || header->soh != StartOfHeader || header->headerType == RequestHeaderType) {
        return qv::eNoStatus;
    }
    // The header's class and its type byte can disagree, because the byte may come from the wire;
    // the cast decides whether there is a status to read.
    const auto* response = dynamic_cast<const qv::V1::ResponseHeaderBody*>(header.get());
    return response ? response->statusCode : qv::eNoStatus;
}

// Leaves bodyType to the caller. The header kind is kept in bodyKind_ because parse overwrites
// headerType before prepareParts compares kinds.
template <unsigned H>
void V1Message<H>::replaceBody(BodyType type, HeaderType headerKind) {
    auto fresh = generateBody(headerKind, type);
    // A fresh body of the same class keeps the firmware revision that its layout depends on.
    if (fresh && body && typeid(*fresh) == typeid(*body)) {
        fresh->firmwareVersion = body->firmwareVersion;
    }
    body = std::move(fresh);
    bodyKind_ = headerKind;
}

// Call this before parse when the body's layout depends on the firmware: the revision set here
// survives into parsing, whether the body is kept or replaced by a fresh one of the same class.
template <unsigned H>
void V1Message<H>::expectBody(BodyType type, std::uint64_t firmwareVersion) {
    if (!body || type != bodyType || bodyKind_ != c_headerType) {
        replaceBody(type, c_headerType);
        bodyType = type;
    }
    if (body) body->firmwareVersion = firmwareVersion;
}

template <unsigned H>
void V1Message<H>::update(HeaderType h, BodyType b, FooterType f) {
    if (!header || h != headerType) {
        headerType = c_headerType;
        h = c_headerType;
    }
    if (!body || b != bodyType) {
        bodyType = b;
        replaceBody(b, h);
    }
    if (!footer || f != footerType) {
        footerType = f;
        footer = generateFooter(f);
        if (!footer) return;
    }
    // Comes last because the footer may be derived from the body chosen above.
    footer->update(header, body);
}

// A null endpoint fails both casts, so only the header's body length is refreshed.
template <unsigned H>
void V1Message<H>::updateEndpoint(std::shared_ptr<Endpoint> endpoint, int expectedLength) {
    if (auto* usb = dynamic_cast<UsbEndpoint*>(endpoint.get()); usb && endpoint->type == Endpoint::Usb) {
        // A negative expectedLength means "work it out": a default response with the same body and
        // footer types is built just to be measured. A 4-byte body without footer bytes gives 10 +
        // 4 = 14.
        usb->length = expectedLength >= 0
                          ? expectedLength
                          : static_cast<std::int32_t>(V1Message<1>(bodyType, footerType).getBufferLength());
    }
    // Must precede the footer update at the end, since the CRC covers the header bytes, this
    // length included.
    if (header) {
        header->bodyLength = static_cast<std::uint32_t>(body ? body->getBufferLength() : 0);
    }
    auto* net = dynamic_cast<NetEndpoint*>(endpoint.get());
    if (!net || endpoint->type != Endpoint::Network) return;
    auto* sequenced = dynamic_cast<qv::V1::SeqCrc16Body*>(footer.get());
    if (!sequenced) {
        throw std::runtime_error("A network endpoint needs a sequence-number footer.");
    }
    // A request takes a new number, while a response repeats the current one: with the endpoint at
    // 255, a request gets 0 and a response 255. It is set before the update because the CRC covers
    // it too.
    sequenced->sequenceNumber =
        headerType == RequestHeaderType ? net->nextSequenceNumber() : net->sequenceNumber.load();
    footer->update(header, body);
}

// The member templates are defined in this source file, so other sources can link only against the
// two instantiations made here.
template class V1Message<0>;
template class V1Message<1>;

// Fills in the result as it goes: body type and sensor id are set even for a malformed frame, and
// the sequence number even for a bad CRC. A frame shorter than the header returns the default
// result.
ResponseFrameCheck checkResponseFrame(const char* data, std::size_t size) {
    using Verdict = ResponseFrameCheck::Verdict;
    ResponseFrameCheck check;
    constexpr std::size_t headerLength = qv::V1::ResponseHeaderBody::c_length;
    if (size < headerLength) return check;
    qv::V1::ResponseHeaderBody header;
    header.parse(data, headerLength);
    check.bodyType = header.bodyType;
    check.sensorId = header.sensorId;
    const long footerLength = qv::V1::footerLengthOf(static_cast<FooterType>(header.footerType));
    // The order of the tests matters: the first keeps the last subtraction from wrapping, and the
    // second keeps a negative footer length from being cast to a huge size.
    const bool fills = header.bodyLength <= size - headerLength && footerLength >= 0 &&
                       size - headerLength - header.bodyLength == static_cast<std::size_t>(footerLength);
    if (!header.valid() || !fills) {
        check.verdict = Verdict::Malformed;
        return check;
    }
    const std::size_t footerAt = headerLength + header.bodyLength;
    if (footerLength != 0) {
        // SeqCrc16Body is the one footer to which footerLengthOf gives a length above zero, so no
        // choice by type is needed.
        qv::V1::SeqCrc16Body footer;
        footer.parse(data + footerAt, static_cast<std::size_t>(footerLength));
        check.sequence = footer.sequenceNumber;
        if (!footer.validate(coveredCrc(data, footerAt, static_cast<std::size_t>(footerLength)))) {
            check.verdict = Verdict::BadCrc;
            return check;
        }
    }
    check.verdict = Verdict::Intact;
    return check;
}
