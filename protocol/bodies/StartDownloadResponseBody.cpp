#include "protocol/bodies/StartDownloadResponseBody.h"

#include "protocol/DataText.h"
#include "util/FieldReader.h"

namespace qv::V1 {

namespace {
constexpr std::size_t c_frameXSizeAt = 0;
constexpr std::size_t c_frameYSizeAt = 2;
constexpr std::size_t c_eGainAt = 4;
constexpr std::size_t c_maxPacketSizeAt = 8;
constexpr std::size_t c_exposureDurationAt = 12;
}  // namespace

StartDownloadResponseBody::StartDownloadResponseBody() : BaseBody(StartDownloadType) {}

StartDownloadResponseBody::StartDownloadResponseBody(std::shared_ptr<Buffer<char>> buffer)
    : StartDownloadResponseBody() {
    setBuffer(buffer);
}

std::shared_ptr<Buffer<char>> StartDownloadResponseBody::getBuffer() const {
    auto buffer = std::make_shared<Buffer<char>>(c_length);
    char* out = buffer->data;
    utl::copy::to(out + c_frameXSizeAt, frameXSize);
    utl::copy::to(out + c_frameYSizeAt, frameYSize);
    utl::copy::to(out + c_eGainAt, eGain);
    utl::copy::to(out + c_maxPacketSizeAt, maxPacketSize);
    utl::copy::to(out + c_exposureDurationAt, exposureDuration);
    return buffer;
}

void StartDownloadResponseBody::setBuffer(std::shared_ptr<Buffer<char>>& buffer) {
    const utl::FieldReader in(buffer);
    in.get(&frameXSize, c_frameXSizeAt);
    in.get(&frameYSize, c_frameYSizeAt);
    in.get(&eGain, c_eGainAt);
    in.get(&maxPacketSize, c_maxPacketSizeAt);
    in.get(&exposureDuration, c_exposureDurationAt);
}

std::string StartDownloadResponseBody::getMessageDataString() const {
    // The log prints the packet size as a signed number and spells the gain "EGainL".
    return DataText("Response Data")
        .field(" | Frame Size (X): ", frameXSize)
        .field(" | Frame Size (Y): ", frameYSize)
        .field(" | EGainL: ", eGain)
        .field(" | Max Packet Size: ", static_cast<std::int32_t>(maxPacketSize))
        .field(" | Exposure Duration: ", exposureDuration)
        .str();
}

}  // namespace qv::V1
