/*
 * Answers three lookups from constant tables: a wire code to a sensor model, then a camera and
 * sensor model pair to a chip text or to readout mode names. The sensor model that
 * translateSensorModel gives is the kind of key the other two take. Rows are matched by value, so
 * their order carries no meaning, and a miss ends in a fixed fallback.
 */
#include "imaging/SensorModels.h"

#include <cstdint>

namespace {

using SensorModel = qv::ISensor::Model;

constexpr std::uint32_t c_cameraModel0 = 0;
// The readout modes are the same for each of the seven camera models.
constexpr std::uint32_t c_lastCameraModel = 6;
constexpr const char* c_normal = "Normal";
constexpr const char* c_unknownChip = "???";

// The sensors of camera model 0, whose sensor models equal their wire codes.
struct Model0Row {
    SensorModel model;
    const char* chipText;
    const char* extraReadoutMode;  // after "Normal"; null when there is none
};

constexpr Model0Row c_model0Sensors[] = {
    {qv::ISensor::RESERVED1, "0340", nullptr},
    {qv::ISensor::RESERVED2, c_unknownChip, nullptr},
    {qv::ISensor::ICX694, "694", nullptr},
    {qv::ISensor::ICX814, "814", nullptr},
    {qv::ISensor::CCD4710, "4710", nullptr},
    {qv::ISensor::CCD7700, "7700", nullptr},
    {qv::ISensor::RESERVED3, c_unknownChip, nullptr},
    {qv::ISensor::RESERVED4, c_unknownChip, nullptr},
    {qv::ISensor::RESERVED6, "1603", nullptr},
    {qv::ISensor::RESERVED5, "0402", nullptr},
    {qv::ISensor::KAF3200, "3200", "Low-Noise"},
    {qv::ISensor::KAF8300, "8300", nullptr},
    {qv::ISensor::RESERVED7, "08050", "Dual-Channel"},
    {qv::ISensor::RESERVED8, "04070", "Dual-Channel"},
};

// The one sensor of each of camera models 1 to 4, wire code 0.
struct OtherCameraRow {
    std::uint32_t cameraModel;
    SensorModel model;
};

constexpr OtherCameraRow c_otherCameraSensors[] = {
    {1, static_cast<SensorModel>(256)},
    {2, static_cast<SensorModel>(512)},
    {3, static_cast<SensorModel>(768)},
    {4, static_cast<SensorModel>(1024)},
};

// Chip texts beyond the rows of camera model 0.
struct ChipRow {
    std::uint32_t cameraModel;
    SensorModel model;
    const char* chipText;
};

constexpr ChipRow c_otherChips[] = {
    {c_cameraModel0, static_cast<SensorModel>(256), c_unknownChip},
    {c_cameraModel0, static_cast<SensorModel>(512), c_unknownChip},
    {c_cameraModel0, static_cast<SensorModel>(768), c_unknownChip},
    {4, static_cast<SensorModel>(1024), "1300"},
};

// Null means that no row holds the model, so callers test the result before reading it. The
// pointer aims into the constant table and stays valid.
const Model0Row* findModel0Sensor(SensorModel model) {
    for (const Model0Row& row : c_model0Sensors) {
        if (row.model == model) return &row;
    }
    return nullptr;
}

}  // namespace

// Camera models 1 to 4 know only code 0: camera model 2 with code 0 gives 512, with code 1
// InvalidSensorModel. Camera models 5 and 6 have no row, so any code gives InvalidSensorModel.
qv::ISensor::Model translateSensorModel(qv::ICamera::Model cameraModel, unsigned char code) {
    if (cameraModel == c_cameraModel0) {
        if (const Model0Row* row = findModel0Sensor(static_cast<SensorModel>(code))) return row->model;
    } else if (code == 0) {
        for (const OtherCameraRow& row : c_otherCameraSensors) {
            if (row.cameraModel == cameraModel) return row.model;
        }
    }
    return qv::ISensor::InvalidSensorModel;
}

std::string chipNumber(qv::ICamera::Model cameraModel, qv::ISensor::Model sensorModel) {
    if (cameraModel == c_cameraModel0) {
        if (const Model0Row* row = findModel0Sensor(sensorModel)) return row->chipText;
    }
    for (const ChipRow& row : c_otherChips) {
        if (row.cameraModel == cameraModel && row.model == sensorModel) return row.chipText;
    }
    return c_unknownChip;
}

std::vector<std::string> readoutModes(qv::ICamera::Model cameraModel, qv::ISensor::Model sensorModel) {
    std::vector<std::string> modes{c_normal};
    if (cameraModel > c_lastCameraModel) return modes;
    // The search leaves out the camera model, so KAF3200 gives "Normal" and "Low-Noise" for each
    // camera model from 0 to 6.
    const Model0Row* row = findModel0Sensor(sensorModel);
    if (row && row->extraReadoutMode) modes.emplace_back(row->extraReadoutMode);
    return modes;
}
