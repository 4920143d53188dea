#pragma once

#include "protocol/bodies/SensorCalibrationBody.h"

namespace qv::V1 {

// The sensor's calibration as the camera holds it.
class GetSensorCalibrationResponseBody : public SensorCalibrationBody {
public:
    static constexpr std::uint64_t c_length = c_fieldsLength;

    GetSensorCalibrationResponseBody();
    explicit GetSensorCalibrationResponseBody(std::shared_ptr<Buffer<char>> buffer);

    std::shared_ptr<Buffer<char>> getBuffer() const override;
    void setBuffer(std::shared_ptr<Buffer<char>>& buffer) override;
    std::uint64_t getBufferLength() const override { return c_length; }
    std::string getMessageDataString() const override;
};

}  // namespace qv::V1
