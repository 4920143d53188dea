#include "protocol/bodies/SensorCalibrationBody.h"


#include "protocol/DataText.h"
#include "util/convert.h"
#include "util/TextStream.h"

namespace qv::V1 {

namespace {

constexpr std::size_t c_substrateVoltageAt = 0;
constexpr std::size_t c_channelsInUseAt = 1;
constexpr std::size_t c_adcGainsAt = 2;
constexpr std::size_t c_adcOffsetsAt = 6;
constexpr std::size_t c_eGainAt = 14;

// The elements as decimal numbers separated by ", ".
template <typename T, std::size_t N>
std::string listText(const std::array<T, N>& values) {
    utl::TextStream out;
    for (std::size_t i = 0; i < N; ++i) {
        if (i) out << ", ";
        out << static_cast<unsigned>(values[i]);
    }
    return out.str();
}

}  // namespace

void SensorCalibrationBody::writeFields(char* out) const {
    utl::copy::to(out + c_substrateVoltageAt, substrateVoltage);
    utl::copy::to(out + c_channelsInUseAt, channelsInUse);
    utl::copy::to(out + c_adcGainsAt, adcGains.data(), adcGains.size());
    utl::copy::to(out + c_adcOffsetsAt, adcOffsets.data(), adcOffsets.size());
    utl::copy::to(out + c_eGainAt, eGain);
}

void SensorCalibrationBody::readFields(const utl::FieldReader& in) {
    in.get(&substrateVoltage, c_substrateVoltageAt);
    in.get(&channelsInUse, c_channelsInUseAt);
    for (std::size_t i = 0; i < adcGains.size(); ++i) {
        in.get(&adcGains[i], c_adcGainsAt + i);
    }
    for (std::size_t i = 0; i < adcOffsets.size(); ++i) {
        in.get(&adcOffsets[i], c_adcOffsetsAt + i * sizeof(std::uint16_t));
    }
    in.get(&eGain, c_eGainAt);
}

std::string SensorCalibrationBody::describe(const char* head) const {
    // The EGain prints as a whole number; a value with no integer form prints 0.
    return DataText(head)
        .field(" | Substrate Voltage: ", substrateVoltage)
        .field(" | Channels In Use: ", channelsInUse)
        .field(" | ADC Gains: ", listText(adcGains))
        .field(" | ADC Offsets: ", listText(adcOffsets))
        .field(" | EGain: ", utl::convert::truncateOrZero<int>(eGain))
        .str();
}

}  // namespace qv::V1
