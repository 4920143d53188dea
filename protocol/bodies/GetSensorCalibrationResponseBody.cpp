#include "protocol/bodies/GetSensorCalibrationResponseBody.h"

namespace qv::V1 {

GetSensorCalibrationResponseBody::GetSensorCalibrationResponseBody()
    : SensorCalibrationBody(GetSensorCalibrationType) {}

GetSensorCalibrationResponseBody::GetSensorCalibrationResponseBody(std::shared_ptr<Buffer<char>> buffer)
    : GetSensorCalibrationResponseBody() {
    setBuffer(buffer);
}

std::shared_ptr<Buffer<char>> GetSensorCalibrationResponseBody::getBuffer() const {
    auto buffer = std::make_shared<Buffer<char>>(c_length);
    writeFields(buffer->data);
    return buffer;
}

void GetSensorCalibrationResponseBody::setBuffer(std::shared_ptr<Buffer<char>>& buffer) {
    readFields(utl::FieldReader(buffer));
}

std::string GetSensorCalibrationResponseBody::getMessageDataString() const {
    return describe("Response Data");
}

}  // namespace qv::V1
