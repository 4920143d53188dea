#include "protocol/bodies/SensorSettingBody.h"

#include "protocol/DataText.h"
#include "protocol/bodies/SensorTexts.h"
#include "util/FieldReader.h"

namespace qv::V1 {

namespace {
constexpr std::size_t c_settingAt = 0;
constexpr std::size_t c_valueAt = 1;
}  // namespace

std::shared_ptr<Buffer<char>> SensorSettingBody::getBuffer() const {
    auto buffer = std::make_shared<Buffer<char>>(c_length);
    utl::copy::to(buffer->data + c_settingAt, static_cast<std::uint8_t>(setting));
    utl::copy::to(buffer->data + c_valueAt, value);
    return buffer;
}

void SensorSettingBody::setBuffer(std::shared_ptr<Buffer<char>>& buffer) {
    const utl::FieldReader in(buffer);
    in.get(&setting, c_settingAt);
    in.get(&value, c_valueAt);
}

std::string SensorSettingBody::describe(const char* head, const char* valueLabel) const {
    return DataText(head)
        .field(" | Sensor Setting: ", texts::settingText(setting))
        .field(valueLabel, value)
        .str();
}

}  // namespace qv::V1
