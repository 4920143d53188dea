#include "protocol/bodies/StartExposureRequestBody.h"

#include "protocol/DataText.h"
#include "util/FieldReader.h"
#include "util/bitwise.h"

namespace qv::V1 {

namespace {
constexpr std::size_t c_durationAt = 0;
constexpr std::size_t c_flagsAt = 4;
constexpr std::size_t c_readoutChannelsAt = 5;
}  // namespace

StartExposureRequestBody::StartExposureRequestBody() : BaseBody(StartExposureType) {}

StartExposureRequestBody::StartExposureRequestBody(const StartExposureRequestBody& other)
    : BaseBody(other) {
    *this = other;
}

StartExposureRequestBody& StartExposureRequestBody::operator=(const StartExposureRequestBody& other) {
    BaseBody::operator=(other);
    exposureDuration = other.exposureDuration;
    flags = other.flags & c_knownFlags;
    readoutChannels = other.readoutChannels;
    return *this;
}

void StartExposureRequestBody::setIsLightFrame(bool value) {
    flags = utl::bitwise::set_flag_to(flags, c_lightFrameFlag, value);
}

void StartExposureRequestBody::setIsTriggerMode(bool value) {
    flags = utl::bitwise::set_flag_to(flags, c_triggerModeFlag, value);
}

void StartExposureRequestBody::setIsRbiEnabled(bool value) {
    flags = utl::bitwise::set_flag_to(flags, c_rbiEnabledFlag, value);
}

std::shared_ptr<Buffer<char>> StartExposureRequestBody::getBuffer() const {
    auto buffer = std::make_shared<Buffer<char>>(c_length);
    utl::copy::to(buffer->data + c_durationAt, exposureDuration);
    utl::copy::to(buffer->data + c_flagsAt, flags);
    utl::copy::to(buffer->data + c_readoutChannelsAt, readoutChannels);
    return buffer;
}

void StartExposureRequestBody::setBuffer(std::shared_ptr<Buffer<char>>& buffer) {
    const utl::FieldReader in(buffer);
    in.get(&exposureDuration, c_durationAt);
    in.get(&flags, c_flagsAt);
    in.get(&readoutChannels, c_readoutChannelsAt);
}

std::string StartExposureRequestBody::getMessageDataString() const {
    // This request's text begins with "Response Data", and "Expposure" is the log's spelling.
    return DataText("Response Data")
        .field(" | Expposure Duration: ", exposureDuration)
        .field(" | Readout Channels: ", readoutChannels)
        .field(" | Light Frame: ", hasFlag(c_lightFrameFlag))
        .field(" | Trigger Mode: ", hasFlag(c_triggerModeFlag))
        .field(" | Rbi Enabled: ", hasFlag(c_rbiEnabledFlag))
        .str();
}

}  // namespace qv::V1
