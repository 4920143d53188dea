#include "protocol/bodies/GetSensorInfoResponseBody.h"

#include "protocol/DataText.h"
#include "protocol/bodies/SensorTexts.h"
#include "util/FieldReader.h"

namespace qv::V1 {

namespace {
constexpr std::size_t c_sensorTypeAt = 0;
constexpr std::size_t c_widthAt = 1;
constexpr std::size_t c_heightAt = 3;
constexpr std::size_t c_readoutChannelsAt = 5;
constexpr std::size_t c_filterTypeAt = 6;
constexpr std::size_t c_frameTypeAt = 7;
constexpr std::size_t c_pixelSizeXAt = 8;
constexpr std::size_t c_pixelSizeYAt = 12;
constexpr std::size_t c_hasRbiAt = 16;
constexpr std::size_t c_spareByteAt = 17;
constexpr std::size_t c_coolerMinAt = 18;
constexpr std::size_t c_coolerMaxAt = 19;
constexpr std::size_t c_maxBinXAt = 20;
constexpr std::size_t c_maxBinYAt = 21;
constexpr std::size_t c_secondFloatAt = 22;
constexpr std::size_t c_minExposureAt = 26;
}  // namespace

GetSensorInfoResponseBody::GetSensorInfoResponseBody() : BaseBody(GetSensorInfoType) {}

GetSensorInfoResponseBody::GetSensorInfoResponseBody(std::shared_ptr<Buffer<char>> buffer)
    : GetSensorInfoResponseBody() {
    setBuffer(buffer);
}

std::shared_ptr<Buffer<char>> GetSensorInfoResponseBody::getBuffer() const {
    auto buffer = std::make_shared<Buffer<char>>(c_length);
    char* out = buffer->data;
    utl::copy::to(out + c_sensorTypeAt, sensorType);
    utl::copy::to(out + c_widthAt, width);
    utl::copy::to(out + c_heightAt, height);
    utl::copy::to(out + c_readoutChannelsAt, readoutChannels);
    utl::copy::to(out + c_filterTypeAt, filterType);
    utl::copy::to(out + c_frameTypeAt, frameType);
    utl::copy::to(out + c_pixelSizeXAt, pixelSizeX);
    utl::copy::to(out + c_pixelSizeYAt, pixelSizeY);
    utl::copy::to(out + c_hasRbiAt, hasRbi);
    utl::copy::to(out + c_spareByteAt, spareByte);
    utl::copy::to(out + c_coolerMinAt, coolerMin);
    utl::copy::to(out + c_coolerMaxAt, coolerMax);
    utl::copy::to(out + c_maxBinXAt, maxBinX);
    utl::copy::to(out + c_maxBinYAt, maxBinY);
    utl::copy::to(out + c_secondFloatAt, secondFloat);
    utl::copy::to(out + c_minExposureAt, minExposure);
    return buffer;
}

void GetSensorInfoResponseBody::setBuffer(std::shared_ptr<Buffer<char>>& buffer) {
    const utl::FieldReader in(buffer);
    in.get(&sensorType, c_sensorTypeAt);
    in.get(&width, c_widthAt);
    in.get(&height, c_heightAt);
    in.get(&readoutChannels, c_readoutChannelsAt);
    in.get(&filterType, c_filterTypeAt);
    in.get(&frameType, c_frameTypeAt);
    in.get(&pixelSizeX, c_pixelSizeXAt);
    in.get(&pixelSizeY, c_pixelSizeYAt);
    in.get(&hasRbi, c_hasRbiAt);
    in.get(&spareByte, c_spareByteAt);
    in.get(&coolerMin, c_coolerMinAt);
    in.get(&coolerMax, c_coolerMaxAt);
    in.get(&maxBinX, c_maxBinXAt);
    in.get(&maxBinY, c_maxBinYAt);
    in.get(&secondFloat, c_secondFloatAt);
    in.get(&minExposure, c_minExposureAt);
}

std::string GetSensorInfoResponseBody::getMessageDataString() const {
    // The flag after "Has Rbi" has no colon and reads "yes" in lower case.
    return DataText("Response Data")
        .field(" | SensorModel: ", texts::sensorModelText(sensorType))
        .field(" | Dimensions(X): ", width)
        .field(" | Dimensions(Y): ", height)
        .field(" | Readout Channels: ", readoutChannels)
        .field(" | Filter type: ", texts::filterTypeText(filterType))
        .field(" | FrameType: ", texts::frameTypeText(frameType))
        .field(" | Pixel Size(X): ", pixelSizeX)
        .field(" | Pixel Size(Y): ", pixelSizeY)
        .field(" | Has Rbi", hasRbi ? "yes" : "No")
        .field(" | Cooler Min: ", coolerMin)
        .field(" | Cooler Max: ", coolerMax)
        .field(" | Max Bin(X): ", maxBinX)
        .field(" | Max Bin(Y): ", maxBinY)
        .field(" | Min Exposure (sec): ", minExposure)
        .str();
}

}  // namespace qv::V1
