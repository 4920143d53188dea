/*
 * Defines the byte layouts of the calibration answer and the calibration change. Both use the same
 * rows for bytes 0-17, and the change appends a second table for its save flag. The constructor
 * chooses between them by direction.
 */
#include "protocol/bodies/SensorCalibrationBody.h"

#include "protocol/bodies/FieldTable.h"
#include "protocol/bodies/SetSensorCalibrationRequestBody.h"
#include "util/TextStream.h"
#include "util/convert.h"

namespace qv::V1 {

namespace {

// The elements as decimal numbers separated by ", ".
template <typename T, std::size_t N>
std::string listText(const std::array<T, N>& values) {
    utl::TextStream out;
    for (std::size_t i = 0; i < N; ++i) {
        if (i) out << ", ";
        // Widening gives 8-bit and 16-bit elements the same numeric form, so {1, 2, 3, 4} becomes
        // "1, 2, 3, 4".
        out << static_cast<unsigned>(values[i]);
    }
    return out.str();
}

// The EGain prints as a whole number; a value with no integer form prints 0.
int wholeOrZero(float value) {
    // The fraction is dropped, so 1.9 prints as 1; the member itself keeps its fraction.
    return utl::convert::truncateOrZero<int>(value);
}

using B = SensorCalibrationBody;
// The four gains fill bytes 2-5, the four 16-bit offsets 6-13 and the float 14-17, which adds up
// to c_fieldsLength.
constexpr TableBody::Row c_fields[] = {
    table::field<&B::substrateVoltage>(0, " | Substrate Voltage: "),
    table::field<&B::channelsInUse>(1, " | Channels In Use: "),
    table::field<&B::adcGains, listText<std::uint8_t, 4>>(2, " | ADC Gains: "),
    table::field<&B::adcOffsets, listText<std::uint16_t, 4>>(6, " | ADC Offsets: "),
    table::field<&B::eGain, wholeOrZero>(14, " | EGain: "),
};
// Left out of the change's text.
constexpr TableBody::Row c_saveFlag[] = {
    table::field<&SetSensorCalibrationRequestBody::saveToEeprom>(B::c_fieldsLength),
};
constexpr TableBody::Layout c_answer{"Response Data", B::c_fieldsLength, c_fields};
constexpr TableBody::Layout c_change{"Request Data", SetSensorCalibrationRequestBody::c_length, c_fields, c_saveFlag};

}  // namespace

// A class that passes RequestHeaderType must be SetSensorCalibrationRequestBody, because that
// layout has a row bound to its saveToEeprom member.
SensorCalibrationBody::SensorCalibrationBody(BodyType type, HeaderType direction)
    : TableBody(type, direction == RequestHeaderType ? c_change : c_answer) {}

}  // namespace qv::V1
