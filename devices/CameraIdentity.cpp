// The camera's serial text and the names it is made of.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>

#include "devices/Camera.h"
#include "diagnostics/Paths.h"
#include "imaging/Sensor.h"

namespace {

// Brand codes by camera model.
const char* const c_brandCodes[] = {"KA", "KB", "KC", "KD", "KE", "KFX", "KG"};

// `value` in decimal, right-aligned in a field of at least `width` digits, padded with "0".
std::string zeroPadded(std::uint32_t value, std::size_t width) {
    std::string digits = std::to_string(value);
    // The size test keeps the unsigned subtraction from wrapping: 7 in a width of 2 gets one zero
    // and becomes "07", while 123 already fills more than the field and stays whole.
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return digits;
}

// Year, month and day are fields of the packed serial, each padded by itself so that their places
// stay fixed: 24, 3 and 7 give "240307".
std::string dateDigits(std::uint32_t serial) {
    return zeroPadded(SerialWord::year.of(serial), 2) + zeroPadded(SerialWord::month.of(serial), 2) +
           zeroPadded(SerialWord::day.of(serial), 2);
}

std::string unitDigits(std::uint32_t serial) { return zeroPadded(SerialWord::unit.of(serial), 2); }

}  // namespace

Camera::SerialSource Camera::serialSource() const {
    // Info and sensor list are copied under one lock, so they belong to the same moment, and the
    // copied pointers keep the sensors alive while the text is built.
    std::lock_guard<std::mutex> lock(mutex);
    return SerialSource{info, sensors};
}

std::string Camera::brandOf(const qv::ICamera::Info& record) const {
    const auto model = static_cast<std::uint32_t>(record.model);
    // The cast to unsigned turns a negative model into a huge one, so one test covers both ends.
    // The indexing below relies on refuse() not returning.
    if (model >= std::size(c_brandCodes)) refuse("Unknown camera brand. Got=" + std::to_string(model));
    return c_brandCodes[model];
}

std::string Camera::chipOf(const SerialSource& source, unsigned int index) const {
    // Tested before the range, so that an empty list is reported as an uninitialised camera and
    // not as an ID outside "0 <= ID < 0".
    if (source.sensors.empty()) refuse("Camera not initialized.");
    if (index >= source.sensors.size()) {
        const std::string text = "Sensor with ID=" + std::to_string(index) +
                                 " is out of range. (expected: 0 <= ID < " + std::to_string(source.sensors.size()) +
                                 ")";
        logError(text);
        throw std::out_of_range(text);
    }
    const auto& sensor = source.sensors[index];
    if (!sensor) refuse("Sensor with ID=" + std::to_string(index) + " is not initialized.");
    return sensor->getModelName(source.info.model);
}

std::string Camera::colourOf(const qv::ICamera::Info& record) const {
    // An unset serial has no pattern to decode, so it takes the first colour entry before the
    // field is read.
    if (record.serial == SerialWord::c_unset) return SerialCodes::Colors[0];
    const std::uint32_t pattern = SerialWord::pattern.of(record.serial);
    if (pattern >= std::size(SerialCodes::Colors)) {
        refuse("Unknown sensor color pattern. Got=" + std::to_string(pattern));
    }
    return SerialCodes::Colors[pattern];
}

std::string Camera::composeSerial(const SerialSource& source) const {
    try {
        // The pieces in this order, so that the first one missing names the reason.
        const std::string brand = brandOf(source.info);
        const std::string chip = chipOf(source, 0);
        const std::string colour = colourOf(source.info);
        return brand + chip + colour + "-" + dateDigits(source.info.serial) + unitDigits(source.info.serial);
    } catch (const std::exception& error) {
        // A missing piece becomes text here, while getModelName(), getSensorModelName() and
        // getColorCode() let the same exception through to their caller.
        const std::string text = std::string("ERROR ") + error.what();
        logError(text);
        return text;
    }
}

std::string Camera::getSerialString() const { return composeSerial(serialSource()); }

std::string Camera::getModelName() const { return brandOf(getInfo()); }

std::string Camera::getSensorModelName(unsigned int index) const { return chipOf(serialSource(), index); }

std::string Camera::getColorCode() const { return colourOf(getInfo()); }

std::string Camera::getSerialDateString() const { return dateDigits(getInfo().serial); }

std::string Camera::getSerialIdString() const { return unitDigits(getInfo().serial); }

void Camera::getSerial(char* buffer, unsigned long& length) const {
    if (buffer == nullptr) {
        length = 0;
        return;
    }
    // Composed from a copy, so that no lock is held while the text is made.
    const std::string text = getSerialString();
    std::memset(buffer, 0, length);
    // A text longer than the buffer is cut: with a length of 10 and 16 characters, 10 are copied
    // and length comes back as 10. After a shorter text the zeros from memset remain.
    const std::size_t copied = std::min<std::size_t>(length, text.size());
    std::memcpy(buffer, text.data(), copied);
    length = copied;
}
