// Feeds arbitrary bytes to the wire protocol as a network or USB peer could send them: into a
// response template and a request template of every body type through setBuffer (twice, the
// second time into the parts the first left), validate, getStatusCode, getMessageDataString and
// getBuffer; into the request re-reading constructor; and straight into both bodies of the type.
//
// Input layout: byte 0 chooses the body type (modulo 38), the footer type and the firmware
// revision stored on the bodies; the remaining bytes are the frame (or the body).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "protocol/Message.h"
#include "protocol/bodies/GetPacketsResponseBody.h"

namespace {

constexpr BodyType c_bodyTypes[] = {
    GetCameraInfoType,     GetSensorInfoType,      GetSensorSettingsType,  SetSensorSettingsType,
    GetSensorCalibrationType, SetSensorCalibrationType, GetCameraStatusType, GetSubframeType,
    SetSubframeType,       StartExposureType,      AbortExposureType,      ShutterControlType,
    SetCoolerType,         SetFanSpeedType,        SetNetworkType,         GetNetworkType,
    StartDownloadType,     FWInitType,             FWGetStatusType,        FWGotoType,
    AOInitType,            AOGetStatusType,        AOGotoType,             PulseGuideType,
    EchoRequestType,       PacketRequestType,      ConfigControlType,      ConfigDataUploadType,
    ConfigDataDownloadType, ReadMemoryWordType,    WriteMemoryWordType,    ReadMemoryConfigType,
    WriteMemoryConfigType, ReservedBodyType,       ErrorBodyType,          GetCameraCapabilityType,
    SetSerialNumberType,   UnlockSpecialCommandsType,
};
constexpr std::size_t c_typeCount = sizeof(c_bodyTypes) / sizeof(c_bodyTypes[0]);
static_assert(c_typeCount == 38, "every body type");

// Revisions on both sides of the memory-configuration layout change, and one far beyond it.
constexpr std::uint64_t c_revisions[] = {1, 12, 13, 255};

struct Choice {
    BodyType type;
    FooterType footer;
    std::uint64_t revision;
    // A small maximum packet length, negative ones included, for packet response bodies.
    int packetLength;
};

Choice choose(std::uint8_t selector) {
    return {c_bodyTypes[selector % c_typeCount],
            (selector / c_typeCount) % 2 ? SeqCrc16FooterType : NoFooterType,
            c_revisions[(selector / (2 * c_typeCount)) % 4], static_cast<std::int8_t>(selector) * 4};
}

// A broken invariant counts as a crash.
void require(bool condition) {
    if (!condition) std::abort();
}

void exerciseBody(qv::V1::BaseBody& body) {
    (void)body.getMessageDataString();
    const auto bytes = body.getBuffer();
    const std::uint64_t length = body.getBufferLength();
    require(length == 0 ? utl::byteCount(bytes) == 0 : utl::byteCount(bytes) == length);
}

// What a message shows of the frame it read; reading it checks that its parts serialise to the
// length they claim (the whole message's bytes are its parts' bytes one after the other).
struct Reading {
    bool valid = false;
    qv::EStatusCode status = qv::eNoStatus;
    std::string text;
    ByteBuffer bytes;

    bool operator==(const Reading& other) const {
        const std::size_t length = utl::byteCount(bytes);
        return valid == other.valid && status == other.status && text == other.text &&
               length == utl::byteCount(other.bytes) &&
               (length == 0 || std::memcmp(bytes->data, other.bytes->data, length) == 0);
    }
};

Reading readingOf(const Message& message) {
    Reading reading;
    reading.valid = message.validate();
    reading.status = message.getStatusCode();
    if (const auto body = message.getBody()) reading.text = body->getMessageDataString();
    reading.bytes = message.getBuffer();
    require(utl::byteCount(reading.bytes) == message.getBufferLength());
    return reading;
}

void setRevision(Message& message, std::uint64_t revision) {
    if (const auto body = message.getBody()) body->firmwareVersion = revision;
}

template <class Template>
void parseInto(const Choice& choice, ByteBuffer frame) {
    Template message(choice.type, choice.footer);
    setRevision(message, choice.revision);
    message.setBuffer(frame);
    const Reading first = readingOf(message);
    // The frame once more into the message, which now keeps the parts the frame named, as a
    // message that takes one frame after another does: it must read the same.
    message.setBuffer(frame);
    require(readingOf(message) == first);
}

void parseBodies(const Choice& choice, ByteBuffer bytes) {
    const V1BodyFactory factory;
    for (HeaderType direction : {RequestHeaderType, ResponseHeaderType}) {
        const auto body = factory.generateBody(direction, choice.type);
        if (!body) continue;
        body->firmwareVersion = choice.revision;
        if (auto* packet = dynamic_cast<qv::V1::GetPacketsResponseBody*>(body.get())) {
            packet->setMaxPacketLength(choice.packetLength);
        }
        body->setBuffer(bytes);
        exerciseBody(*body);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const Choice choice = choose(data[0]);
    auto frame = std::make_shared<Buffer<char>>(size - 1);
    if (size > 1) std::memcpy(frame->data, data + 1, size - 1);

    parseInto<ResponseMessage>(choice, frame);
    parseInto<RequestMessage>(choice, frame);

    RequestMessage reread(frame);
    (void)readingOf(reread);

    parseBodies(choice, frame);
    return 0;
}
