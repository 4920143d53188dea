#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/SensorModels.h"

namespace {

qv::ICamera::Model camera(unsigned model) { return static_cast<qv::ICamera::Model>(model); }
qv::ISensor::Model sensor(unsigned model) { return static_cast<qv::ISensor::Model>(model); }

using Modes = std::vector<std::string>;

TEST(SensorModels, TheThreeTablesAnswerEveryPairAndNeverThrow) {
    // The wire's sensor-type code of an information answer, read with the camera's model.
    struct Translation {
        unsigned camera, code, model;
    };
    const Translation translations[] = {
        {0, 0, 0},   {0, 1, 1},    {0, 5, 5},   {0, 8, 8},     {0, 9, 9},     {0, 11, 11},
        {0, 12, 255}, {0, 15, 255}, {0, 16, 16}, {0, 17, 17},   {0, 18, 255},  {0, 255, 255},
        {1, 0, 256}, {2, 0, 512},  {3, 0, 768}, {4, 0, 1024},  {1, 12, 255},  {1, 1, 255},
        {4, 2, 255}, {5, 0, 255},  {6, 0, 255}, {255, 0, 255},
    };
    for (const auto& t : translations) {
        EXPECT_EQ(translateSensorModel(camera(t.camera), static_cast<unsigned char>(t.code)), sensor(t.model))
            << "camera " << t.camera << ", code " << t.code;
    }

    // The chip text and the readout modes of a camera model and sensor model.
    struct Lookup {
        unsigned camera, model;
        const char* chip;
        Modes modes;
    };
    const Modes normal{"Normal"};
    const Lookup lookups[] = {
        {0, 0, "0340", normal},  // the leading zero stays
        {0, 1, "???", normal},
        {0, 2, "694", normal},
        {0, 3, "814", normal},
        {0, 4, "4710", normal},
        {0, 5, "7700", normal},
        {0, 6, "???", normal},
        {0, 7, "???", normal},
        {0, 8, "1603", normal},  // named RESERVED6 on the wire
        {0, 9, "0402", normal},  // named RESERVED5 on the wire
        {0, 10, "3200", {"Normal", "Low-Noise"}},
        {0, 11, "8300", normal},
        {0, 16, "08050", {"Normal", "Dual-Channel"}},
        {0, 17, "04070", {"Normal", "Dual-Channel"}},
        {0, 12, "???", normal},
        {0, 255, "???", normal},
        {0, 256, "???", normal},
        {0, 1024, "???", normal},
        {1, 256, "???", normal},
        {4, 1024, "1300", normal},
        {3, 768, "???", normal},
        // Every camera model 0 to 6 has the same readout modes, and the chip texts of model 0's
        // sensors belong to camera model 0 alone.
        {6, 10, "???", {"Normal", "Low-Noise"}},
        {3, 17, "???", {"Normal", "Dual-Channel"}},
        {7, 10, "???", normal},
        {255, 16, "???", normal},
    };
    for (const auto& l : lookups) {
        SCOPED_TRACE(testing::Message() << "camera " << l.camera << ", sensor " << l.model);
        EXPECT_EQ(chipNumber(camera(l.camera), sensor(l.model)), l.chip);
        EXPECT_EQ(readoutModes(camera(l.camera), sensor(l.model)), l.modes);
    }
}

}  // namespace
