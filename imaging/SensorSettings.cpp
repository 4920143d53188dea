// The sensor's settings, calibration, subframe and shutter. The sensor stores only what the
// camera answers: a change request alters nothing here until a query reads it back (or, for a
// setting, the camera echoes it).
#include <stdexcept>

#include "imaging/Sensor.h"
#include "imaging/SensorRecipe.h"
#include "protocol/bodies/GetSensorCalibrationResponseBody.h"
#include "protocol/bodies/GetSensorSettingsRequestBody.h"
#include "protocol/bodies/GetSensorSettingsResponseBody.h"
#include "protocol/bodies/GetSubframeResponseBody.h"
#include "protocol/bodies/SetSensorCalibrationRequestBody.h"
#include "protocol/bodies/SetSensorSettingsRequestBody.h"
#include "protocol/bodies/SetSensorSettingsResponseBody.h"
#include "protocol/bodies/SetSubframeRequestBody.h"
#include "protocol/bodies/ShutterControlRequestBody.h"

namespace {

using Settings = qv::ISensor::Settings;

constexpr const char* c_invalidBody = "Invalid response body.";

// Each field of qv::ISensor::Settings: its key, the value read when the camera has reported
// none, and how a 16-bit value goes in and comes out (numbers unchanged, flags as 0 or 1).
template <auto Field>
void readNumber(Settings& settings, std::uint16_t value) {
    settings.*Field = value;
}
// If the member is wider than 16 bits, only its low 16 bits are kept.
template <auto Field>
std::uint16_t writeNumber(const Settings& settings) {
    return static_cast<std::uint16_t>(settings.*Field);
}
template <auto Field>
void readFlag(Settings& settings, std::uint16_t value) {
    settings.*Field = value != 0;
}
// A flag does not keep the number it was read from: a reported 2 is read as true and written back
// as 1.
template <auto Field>
std::uint16_t writeFlag(const Settings& settings) {
    return settings.*Field ? 1 : 0;
}

// One row ties a map key to one member of Settings. The two function pointers hide the member's
// type, so that getSettings and setSettings can treat numbers and flags in the same loop. Only
// getSettings uses the fallback.
struct SettingField {
    qv::ISensor::Setting key;
    std::uint16_t fallback;
    void (*read)(Settings&, std::uint16_t);
    std::uint16_t (*write)(const Settings&);
};

// Both functions are instantiated from the same member pointer, so a row cannot read into one
// member and write from another.
template <auto Field>
constexpr SettingField number(qv::ISensor::Setting key, std::uint16_t fallback) {
    return {key, fallback, readNumber<Field>, writeNumber<Field>};
}
template <auto Field>
constexpr SettingField flag(qv::ISensor::Setting key, std::uint16_t fallback) {
    return {key, fallback, readFlag<Field>, writeFlag<Field>};
}

// getSettings and setSettings both walk this table, so a new member of Settings needs a row here
// to be filled or stored. A fallback other than 0 shows in getSettings until the map holds the
// key: 400 and 3 for the preflash, 1 for the automatic fan and the status LED.
constexpr SettingField c_settingFields[] = {
    number<&Settings::rbiPreflashDuration>(qv::ISensor::RBIPreflashDuration, 400),
    number<&Settings::rbiPreflashFlushCount>(qv::ISensor::RBIPreflashFlushCount, 3),
    number<&Settings::fanSpeed>(qv::ISensor::FanSpeed, 0),
    flag<&Settings::useOverscan>(qv::ISensor::UseOverscan, 0),
    flag<&Settings::useWindowHeater>(qv::ISensor::UseWindowHeater, 0),
    flag<&Settings::toggleIRLEDs>(qv::ISensor::ToggleIRLEDs, 0),
    flag<&Settings::useOnChipBinning>(qv::ISensor::UseOnChipBinning, 0),
    flag<&Settings::useExtTrigger>(qv::ISensor::UseExtTrigger, 0),
    flag<&Settings::autoFanMode>(qv::ISensor::AutoFanMode, 1),
    // The polarity reads like a flag: any non-zero value is 1.
    flag<&Settings::shutterPolarity>(qv::ISensor::ShutterPolarity, 0),
    flag<&Settings::enableStatusLED>(qv::ISensor::EnableStatusLED, 1),
};

// An ADC offset travels as 9-bit sign-magnitude in a 16-bit field: bits 0-7 the magnitude, bit 8
// the sign; bits 9-15 are sent as 0 and ignored when read.
constexpr std::uint16_t c_offsetMagnitude = 0xFF;
constexpr std::uint16_t c_offsetNegative = 0x100;

// Offsets from -255 to 255 keep their value: -5 has magnitude 5 and becomes 0x105, and 5 becomes
// 0x005. Beyond that range only the low 8 bits of the magnitude go out, so 300 is sent as 44.
std::uint16_t encodeOffset(std::int32_t offset) {
    // The magnitude in unsigned arithmetic, which INT_MIN cannot overflow.
    const std::uint32_t magnitude =
        offset < 0 ? 0u - static_cast<std::uint32_t>(offset) : static_cast<std::uint32_t>(offset);
    return static_cast<std::uint16_t>((magnitude & c_offsetMagnitude) | (offset < 0 ? c_offsetNegative : 0));
}

// The reverse of encodeOffset: 0x105 gives -5. A set sign bit with magnitude 0, 0x100, gives plain
// 0, and 0xFE05 gives 5 because bits 9 to 15 are masked away.
std::int32_t decodeOffset(std::uint16_t field) {
    const std::int32_t magnitude = field & c_offsetMagnitude;
    return (field & c_offsetNegative) ? -magnitude : magnitude;
}

}  // namespace

// --- Requests ---

qv::IPromise* Sensor::querySetting(qv::ISensor::Setting setting) {
    // The lambda may capture the parameters by reference because sendRequest calls it before
    // returning; nothing queued keeps hold of it.
    return sendRequest<qv::V1::GetSensorSettingsRequestBody>(
        GetSensorSettingsType, PriorityNormal, "Sensor::querySetting", Camera::Refusal::Silent,
        [&](auto& body) { body.setSetting(setting); });
}

// An int outside 0 to 65535 changes on its way out: 65537 is sent as 1 and -1 as 65535. The stored
// map is left alone until onSetSensorSettings takes the answer.
qv::IPromise* Sensor::setSetting(qv::ISensor::Setting setting, int value) {
    return sendRequest<qv::V1::SetSensorSettingsRequestBody>(
        SetSensorSettingsType, PriorityNormal, "Sensor::setSetting", Camera::Refusal::Silent, [&](auto& body) {
            body.setSetting(setting);
            body.setValue(static_cast<std::uint16_t>(value));  // the low 16 bits, unchecked
        });
}

qv::IPromise* Sensor::queryCalibration() {
    // The body the factory makes for this type (a settings query holding 0xFF) goes out as it is.
    return sendRequest(GetSensorCalibrationType, PriorityNormal, "Sensor::querySensorCalibration",
                       Camera::Refusal::Silent);
}

// Sends a calibration to the camera, unlike setCalibration with a small s, which only overwrites
// the stored copy. The voltage, the channels and the gains are cut to 8 bits, so a gain of 256
// would go out as 0.
qv::IPromise* Sensor::SetCalibration(qv::ISensor::Calibration const& wanted, bool saveToEeprom) {
    return sendRequest<qv::V1::SetSensorCalibrationRequestBody>(
        SetSensorCalibrationType, PriorityNormal, "Sensor::SetCalibration", Camera::Refusal::Logged,
        [&](auto& body) {
            body.setSubstrateVoltage(static_cast<std::uint8_t>(wanted.substrateVoltage));
            body.setChannelsInUse(static_cast<std::uint8_t>(wanted.channelsInUse));
            std::array<std::uint8_t, 4> gains{};
            std::array<std::uint16_t, 4> offsets{};
            // Both arrays have four entries, so one index serves both, and the caller's gains and
            // offsets must hold four each. Only the offsets need encoding, since they carry a
            // sign.
            for (std::size_t i = 0; i < gains.size(); ++i) {
                gains[i] = static_cast<std::uint8_t>(wanted.adcGains[i]);
                offsets[i] = encodeOffset(wanted.adcOffsets[i]);
            }
            body.setAdcGains(gains);
            body.setAdcOffsets(offsets);
            body.setEGain(wanted.eGain);
            body.setSaveToEeprom(saveToEeprom);
        });
}

qv::IPromise* Sensor::querySubframe() {
    return sendRequest(GetSubframeType, PriorityNormal, "Sensor::querySubframe", Camera::Refusal::Silent);
}

// Offsets and sizes are cut to 16 bits and binning to 8, without a check: an xSize of 65536 would
// go out as 0. Until onGetSubframe takes an answer, getSubframe goes on returning the earlier
// window.
qv::IPromise* Sensor::setSubframe(qv::TSubframe const& wanted) {
    return sendRequest<qv::V1::SetSubframeRequestBody>(
        SetSubframeType, PriorityNormal, "Sensor::SetSubframe", Camera::Refusal::Logged, [&](auto& body) {
            // By field: the record starts with the Y offset, the wire with the X offset.
            body.setXOffset(static_cast<std::uint16_t>(wanted.xOffset));
            body.setYOffset(static_cast<std::uint16_t>(wanted.yOffset));
            body.setXSize(static_cast<std::uint16_t>(wanted.xSize));
            body.setYSize(static_cast<std::uint16_t>(wanted.ySize));
            body.setBinX(static_cast<std::uint8_t>(wanted.binX));
            body.setBinY(static_cast<std::uint8_t>(wanted.binY));
        });
}

// The one request in these operations that is queued with PriorityHigh. No shutter state is stored
// here, so there is no value to read back afterwards.
qv::IPromise* Sensor::SetShutter(qv::ShutterActions action) {
    return sendRequest<qv::V1::ShutterControlRequestBody>(ShutterControlType, PriorityHigh, "Sensor::SetShutter",
                                                          Camera::Refusal::Silent,
                                                          [&](auto& body) { body.action = action; });
}

// --- Stored values ---

qv::ISensor::Calibration Sensor::getCalibration() const {
    // The copy is made under the lock that onGetSensorCalibration also takes, so the caller cannot
    // get gains from one answer and offsets from another. The mutex is not recursive: a caller
    // that already holds it must not call this or the other accessors below.
    std::lock_guard<std::mutex> lock(mutex);
    return calibration;
}

qv::TSubframe Sensor::getSubframe() const {
    std::lock_guard<std::mutex> lock(mutex);
    return subframe;
}

// Changes only the stored copy and sends nothing. The next calibration answer from the camera
// replaces it.
void Sensor::setCalibration(qv::ISensor::Calibration const& newCalibration) {
    std::lock_guard<std::mutex> lock(mutex);
    calibration = newCalibration;
}

// Returns a snapshot, which lets getSettings decode its fields from a single state without holding
// the lock meanwhile.
std::map<qv::ISensor::Setting, std::uint16_t> Sensor::getSettingsMap() const {
    std::lock_guard<std::mutex> lock(mutex);
    return settings;
}

// Throws for a key the map does not hold, so a caller can tell a missing setting from one reported
// as 0. getSetting gives up that difference.
unsigned short Sensor::_getSetting(qv::ISensor::Setting setting) const {
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = settings.find(setting);
    if (found == settings.end()) throw std::out_of_range("Sensor setting not found");
    return found->second;
}

void Sensor::_setSetting(qv::ISensor::Setting setting, std::uint16_t value) {
    std::lock_guard<std::mutex> lock(mutex);
    // Inserts the key when it is new and overwrites it otherwise, so the latest answer wins.
    settings[setting] = value;
}

// Gives 0 for a setting with no entry and does not apply the table's fallbacks: with
// RBIPreflashDuration missing, this returns 0 while getSettings reports 400.
unsigned short Sensor::getSetting(qv::ISensor::Setting setting) const {
    try {
        return _getSetting(setting);
    } catch (const std::out_of_range&) {
        return 0;
    }
}

qv::ISensor::Settings Sensor::getSettings() const {
    const auto reported = getSettingsMap();
    qv::ISensor::Settings all;
    for (const SettingField& field : c_settingFields) {
        const auto found = reported.find(field.key);
        // Looked up by table row, so a stored key that has no row in c_settingFields is passed
        // over.
        field.read(all, found == reported.end() ? field.fallback : found->second);
    }
    return all;
}

// Fills in each key of the table, so no fallback applies in getSettings afterwards; other stored
// keys stay. One lock spans the whole loop, so a reader cannot see half of the new settings.
// Nothing is sent to the camera.
void Sensor::setSettings(qv::ISensor::Settings all) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const SettingField& field : c_settingFields) settings[field.key] = field.write(all);
}

// --- Responses ---

template <class Body>
bool Sensor::takeSettingAnswer(Message const& response, const std::shared_ptr<Endpoint>& sender,
                               bool logStoreFailure) {
    // An answer that is not for this sensor returns false before its body is looked at or the map
    // is touched.
    if (!acceptResponse(response, sender)) return false;
    const auto& body = getCamera().bodyOf<Body>(response, c_invalidBody);
    try {
        // Stored under whatever key byte the camera sent, even one outside 0 to 10.
        _setSetting(body.getSetting(), body.getValue());
    } catch (const std::exception& error) {
        // The flag chooses how a failed store is reported: onGetSensorSettings passes true and
        // goes through the camera's refuse with the error's text, while onSetSensorSettings passes
        // false and lets the original exception travel on.
        if (!logStoreFailure) throw;
        getCamera().refuse(error.what());
    }
    return true;
}

bool Sensor::onGetSensorSettings(Message const& response, std::shared_ptr<Endpoint> sender) {
    return takeSettingAnswer<qv::V1::GetSensorSettingsResponseBody>(response, sender, true);
}

bool Sensor::onSetSensorSettings(Message const& response, std::shared_ptr<Endpoint> sender) {
    // The value the camera echoes, which need not be the one sent.
    return takeSettingAnswer<qv::V1::SetSensorSettingsResponseBody>(response, sender, false);
}

bool Sensor::onGetSensorCalibration(Message const& response, std::shared_ptr<Endpoint> sender) {
    if (!acceptResponse(response, sender)) return false;
    const auto& body = getCamera().bodyOf<qv::V1::GetSensorCalibrationResponseBody>(response);
    // The answer is decoded into a local first. If bodyOf throws, the stored calibration is still
    // the earlier one, and the mutex is held only for the final assignment.
    qv::ISensor::Calibration answered;
    answered.substrateVoltage = body.getSubstrateVoltage();
    answered.channelsInUse = body.getChannelsInUse();
    const auto gains = body.getAdcGains();
    const auto offsets = body.getAdcOffsets();
    for (std::size_t i = 0; i < gains.size(); ++i) {
        answered.adcGains[i] = gains[i];
        // The wire field is sign-magnitude, so a plain copy would turn -5, sent as 0x105, into
        // 261.
        answered.adcOffsets[i] = decodeOffset(offsets[i]);
    }
    answered.eGain = body.getEGain();
    std::lock_guard<std::mutex> lock(mutex);
    calibration = answered;
    return true;
}

bool Sensor::onGetSubframe(Message const& response, std::shared_ptr<Endpoint> sender) {
    if (!acceptResponse(response, sender)) return false;
    const auto& body = getCamera().bodyOf<qv::V1::GetSubframeResponseBody>(response);
    qv::TSubframe answered;
    answered.xOffset = body.getXOffset();
    answered.yOffset = body.getYOffset();
    answered.xSize = body.getXSize();
    answered.ySize = body.getYSize();
    answered.binX = body.getBinX();
    answered.binY = body.getBinY();
    // Locked only once the local is complete, so that getSubframe returns either the earlier
    // window or the whole new one, with offsets, sizes and binning from the same answer.
    std::lock_guard<std::mutex> lock(mutex);
    subframe = answered;
    return true;
}
