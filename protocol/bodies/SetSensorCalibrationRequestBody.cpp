#include "protocol/bodies/SetSensorCalibrationRequestBody.h"

namespace qv::V1 {

namespace {
constexpr std::size_t c_saveToEepromAt = SensorCalibrationBody::c_fieldsLength;
}

SetSensorCalibrationRequestBody::SetSensorCalibrationRequestBody()
    : SensorCalibrationBody(SetSensorCalibrationType) {}

std::shared_ptr<Buffer<char>> SetSensorCalibrationRequestBody::getBuffer() const {
    auto buffer = std::make_shared<Buffer<char>>(c_length);
    writeFields(buffer->data);
    utl::copy::to(buffer->data + c_saveToEepromAt, saveToEeprom);
    return buffer;
}

void SetSensorCalibrationRequestBody::setBuffer(std::shared_ptr<Buffer<char>>& buffer) {
    const utl::FieldReader in(buffer);
    readFields(in);
    in.get(&saveToEeprom, c_saveToEepromAt);
}

std::string SetSensorCalibrationRequestBody::getMessageDataString() const {
    return describe("Request Data");
}

}  // namespace qv::V1
