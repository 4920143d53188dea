/*
 * Turns numeric sensor codes into names for the log texts. Each public function hands its own
 * table to one shared lookup, which falls back to an empty string. The results point to string
 * literals, so callers neither free them nor check for null.
 */
#include "protocol/bodies/SensorTexts.h"

namespace qv::V1::texts {

namespace {

// Rows name their code explicitly, so a table can have gaps, such as 12-15 among the sensor
// models, without filler entries.
struct CodeText {
    unsigned code;
    const char* text;
};

// Scans from the start and returns the first match, so a duplicated code would hide the later row.
// N is deduced from the table, so adding a row needs no other change.
template <std::size_t N>
const char* lookUp(const CodeText (&table)[N], unsigned code) {
    for (const CodeText& row : table) {
        if (row.code == code) return row.text;
    }
    // GetSensorSettingsRequestBody tests the first character of this result to detect a setting
    // without a name, so it must not become null.
    return "";
}

constexpr CodeText c_settings[] = {
    {0, "UseOverscan"},    {1, "RBIPreflashDuration"}, {2, "RBIPreflashFlushCount"},
    {3, "UseWindowHeater"}, {4, "FanSpeed"},           {5, "ToggleIRLEDs"},
    {6, "UseOnChipBinning"}, {7, "UseExtTrigger"},     {8, "AutoFanMode"},
    {9, "ShutterPolarity"}, {10, "EnableStatusLED"},
};

// Codes 8 and 9 are named "RESERVED6" and "RESERVED5", in that order.
constexpr CodeText c_sensorModels[] = {
    {0, "RESERVED1"}, {1, "RESERVED2"},  {2, "ICX694"},     {3, "ICX814"},
    {4, "CCD4710"},   {5, "CCD7700"},    {6, "RESERVED3"},  {7, "RESERVED4"},
    {8, "RESERVED6"}, {9, "RESERVED5"},  {10, "KAF3200"},   {11, "KAF8300"},
    {16, "RESERVED7"}, {17, "RESERVED8"}, {255, "InvalidSensorModel"},
};

constexpr CodeText c_filterTypes[] = {{0, "Monochrome"}, {1, "Color"}, {2, "SparseColor"}};

constexpr CodeText c_frameTypes[] = {{0, "Progressive"}, {1, "Interline"}, {2, "BayerInterline"}};

// Here 255 has a name of its own, while in the settings table it has no row and yields the empty
// text.
constexpr CodeText c_shutterActions[] = {
    {0, "InitializeShutter"}, {1, "OpenShutter"}, {2, "CloseShutter"},
    {3, "ExcerciseShutter"},  {255, "InvalidShutterAction"},
};

}  // namespace

const char* settingText(qv::ISensor::Setting setting) { return lookUp(c_settings, setting); }
const char* sensorModelText(std::uint8_t sensorType) { return lookUp(c_sensorModels, sensorType); }
const char* filterTypeText(std::uint8_t filterType) { return lookUp(c_filterTypes, filterType); }
const char* frameTypeText(std::uint8_t frameType) { return lookUp(c_frameTypes, frameType); }
const char* shutterActionText(qv::ShutterActions action) { return lookUp(c_shutterActions, action); }

}  // namespace qv::V1::texts
