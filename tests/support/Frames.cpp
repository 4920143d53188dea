/*
 * Builds the response frames a camera sends and takes request frames apart. Both response builders
 * share one step that lays out header and body; the network builder then appends a sequence byte
 * and a CRC, while the USB builder stops there. Numbers wider than a byte travel low byte first.
 * Nothing is kept between calls.
 */
#include "support/Frames.h"

#include "support/Bytes.h"
#include "util/crypto.h"

namespace qvtest {

namespace {
std::uint16_t crcOf(const Bytes& bytes, std::size_t count) {
    return utl::crypto::crc16_ccitt(reinterpret_cast<const char*>(bytes.data()), count);
}
void putU16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<unsigned char>(value));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

// The response header and the body, in a frame with room for a footer of `footerLength` bytes.
Bytes headerAndBody(unsigned bodyType, unsigned footerType, const Bytes& body, unsigned status, unsigned sensorId,
                    std::size_t footerLength) {
    const auto length = static_cast<std::uint32_t>(body.size());
    Bytes frame;
    frame.reserve(c_responseHeaderLength + body.size() + footerLength);
    // Six single bytes, then the four length bytes from offset 6, make the 10-byte header; each
    // value keeps only its low eight bits.
    for (unsigned value : {0xA5u, bodyType, 1u, footerType, status, sensorId}) {
        frame.push_back(static_cast<unsigned char>(value));
    }
    for (int shift = 0; shift < 32; shift += 8) frame.push_back(static_cast<unsigned char>(length >> shift));
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}
}  // namespace

Bytes responseFrame(unsigned bodyType, const Bytes& body, unsigned status, unsigned sensorId, unsigned sequence,
                    bool corruptCrc) {
    Bytes frame = headerAndBody(bodyType, 1, body, status, sensorId, 3);
    frame.push_back(static_cast<unsigned char>(sequence));
    // Taken after the sequence byte went in and before the CRC does, since the CRC covers the one
    // and not itself.
    std::uint16_t crc = crcOf(frame, frame.size());
    if (corruptCrc) crc = static_cast<std::uint16_t>(crc ^ 0xFFFF);
    putU16(frame, crc);
    return frame;
}

Bytes withHeaderType(Bytes frame, unsigned headerType) {
    if (frame.size() < c_responseHeaderLength + 3) return frame;
    frame[2] = static_cast<unsigned char>(headerType);
    // The old CRC must go before the new one is computed; a frame built with a corrupt CRC leaves
    // here with a valid one.
    frame.resize(frame.size() - 2);
    putU16(frame, crcOf(frame, frame.size()));
    return frame;
}

std::vector<char> usbResponseFrame(unsigned bodyType, const Bytes& body, unsigned status, unsigned sensorId) {
    const Bytes frame = headerAndBody(bodyType, 0, body, status, sensorId, 0);
    return std::vector<char>(frame.begin(), frame.end());
}

Bytes packetBody(std::uint16_t id, const std::vector<std::uint16_t>& words) {
    Bytes body;
    body.reserve(2 + 2 * words.size());
    putU16(body, id);
    for (std::uint16_t word : words) putU16(body, word);
    return body;
}

std::optional<RequestFrame> parseRequestFrame(const Bytes& frame) {
    if (frame.size() < c_requestHeaderLength || frame[0] != 0xA5) return std::nullopt;
    RequestFrame request;
    request.bodyType = frame[1];
    request.footerType = frame[3];
    request.sensorId = frame[4];
    // The top byte is widened first because shifting it by 24 as a signed int could reach the sign
    // bit.
    const std::uint32_t length = frame[5] | (frame[6] << 8) | (frame[7] << 16) |
                                 (static_cast<std::uint32_t>(frame[8]) << 24);
    // The size check above keeps this subtraction from wrapping.
    if (length > frame.size() - c_requestHeaderLength) return std::nullopt;
    const std::size_t footerAt = c_requestHeaderLength + length;
    request.body.assign(frame.begin() + c_requestHeaderLength, frame.begin() + footerAt);
    // Any other number of trailing bytes still yields a request, with sequence 0 and crcValid
    // false.
    if (frame.size() - footerAt == 3) {
        request.sequence = frame[footerAt];
        const std::uint16_t received = static_cast<std::uint16_t>(frame[footerAt + 1] | (frame[footerAt + 2] << 8));
        request.crcValid = received == crcOf(frame, footerAt + 1);
    }
    return request;
}

ByteBuffer toBuffer(const Bytes& bytes) {
    return testbytes::make(bytes);
}

Bytes toBytes(const ByteBuffer& buffer) {
    return testbytes::vec(buffer);
}

}  // namespace qvtest
