#include "protocol/bodies/GetCameraInfoResponseBody.h"

#include "protocol/DataText.h"
#include "util/FieldReader.h"
#include "util/copy.h"

namespace qv::V1 {

namespace {
constexpr std::size_t c_modelAt = 0;
constexpr std::size_t c_serialAt = 1;
constexpr std::size_t c_firmwareRevisionAt = 5;
constexpr std::size_t c_wifiFirmwareRevisionAt = 7;
constexpr std::size_t c_sensorCountAt = 9;

// Only model code 0 has a name in this text; the other codes print as invalid here even where
// they are known models.
const char* modelName(std::uint8_t model) {
    return model == 0 ? "Pyrena" : "Invalid Camera Model";
}
}  // namespace

GetCameraInfoResponseBody::GetCameraInfoResponseBody() : BaseBody(GetCameraInfoType) {}

GetCameraInfoResponseBody::GetCameraInfoResponseBody(std::shared_ptr<Buffer<char>> buffer)
    : GetCameraInfoResponseBody() {
    setBuffer(buffer);
}

std::shared_ptr<Buffer<char>> GetCameraInfoResponseBody::getBuffer() const {
    auto buffer = std::make_shared<Buffer<char>>(c_length);
    utl::copy::to(buffer->data + c_modelAt, model);
    utl::copy::to(buffer->data + c_serialAt, serial);
    utl::copy::to(buffer->data + c_firmwareRevisionAt, firmwareRevision);
    utl::copy::to(buffer->data + c_wifiFirmwareRevisionAt, wifiFirmwareRevision);
    utl::copy::to(buffer->data + c_sensorCountAt, sensorCount);
    return buffer;
}

void GetCameraInfoResponseBody::setBuffer(std::shared_ptr<Buffer<char>>& buffer) {
    const utl::FieldReader in(buffer);
    in.get(&model, c_modelAt);
    in.get(&serial, c_serialAt);
    in.get(&firmwareRevision, c_firmwareRevisionAt);
    in.get(&wifiFirmwareRevision, c_wifiFirmwareRevisionAt);
    in.get(&sensorCount, c_sensorCountAt);
}

std::string GetCameraInfoResponseBody::getMessageDataString() const {
    return DataText("Response Data")
        .field(" | ModelNumber: ", modelName(model))
        .field(" | Serial Number: ", static_cast<std::int32_t>(serial))
        .field(" | Firmware Version: ", firmwareVersion)
        .field(" | Firmware Revision: ", firmwareRevision)
        .field(" | Wifi FIrmware Revision: ", wifiFirmwareRevision)
        .field(" | Sensor Count: ", sensorCount)
        .str();
}

}  // namespace qv::V1
