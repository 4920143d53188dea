#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "util/Buffer.h"

// Wire frames as the camera side writes and reads them, for tests and the camera emulator.
namespace qvtest {

using Bytes = std::vector<unsigned char>;

// Offsets in a response header (10 bytes).
constexpr std::size_t c_responseHeaderLength = 10;
constexpr std::size_t c_requestHeaderLength = 9;

// A network response frame: the 10-byte response header, the body, the sequence byte and the
// CRC-16 of every byte before it. `corruptCrc` flips the CRC so that the frame fails validation.
Bytes responseFrame(unsigned bodyType, const Bytes& body, unsigned status = 0, unsigned sensorId = 0,
                    unsigned sequence = 0, bool corruptCrc = false);

// A network frame with its header type byte replaced (0 for a request header) and its CRC made
// anew, so that it still passes the CRC check.
Bytes withHeaderType(Bytes networkFrame, unsigned headerType);

// A USB response frame: the 10-byte response header (footer type 0) and the body, no footer.
std::vector<char> usbResponseFrame(unsigned bodyType, const Bytes& body, unsigned status = 0, unsigned sensorId = 0);

// A body-type-25 packet response body: the 16-bit packet id, then the pixel words.
Bytes packetBody(std::uint16_t id, const std::vector<std::uint16_t>& words);

// A request frame as the camera reads it.
struct RequestFrame {
    unsigned bodyType = 0;
    unsigned sensorId = 0;
    unsigned footerType = 0;
    unsigned sequence = 0;
    Bytes body;
    bool crcValid = false;  // the footer's CRC matches the header, body and sequence bytes
};

// Parses a request frame with the network footer; empty when it is too short for its header or
// for the body length it declares.
std::optional<RequestFrame> parseRequestFrame(const Bytes& frame);

ByteBuffer toBuffer(const Bytes& bytes);
Bytes toBytes(const ByteBuffer& buffer);

}  // namespace qvtest
