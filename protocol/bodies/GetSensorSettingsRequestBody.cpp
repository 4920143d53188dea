#include "protocol/bodies/GetSensorSettingsRequestBody.h"

#include "protocol/DataText.h"
#include "protocol/bodies/SensorTexts.h"
#include "util/FieldReader.h"

namespace qv::V1 {

GetSensorSettingsRequestBody::GetSensorSettingsRequestBody() : BaseBody(GetSensorSettingsType) {}

GetSensorSettingsRequestBody::GetSensorSettingsRequestBody(std::shared_ptr<Buffer<char>> buffer)
    : GetSensorSettingsRequestBody() {
    setBuffer(buffer);
}

std::shared_ptr<Buffer<char>> GetSensorSettingsRequestBody::getBuffer() const {
    auto buffer = std::make_shared<Buffer<char>>(c_length);
    utl::copy::to(buffer->data, static_cast<std::uint8_t>(setting));
    return buffer;
}

void GetSensorSettingsRequestBody::setBuffer(std::shared_ptr<Buffer<char>>& buffer) {
    utl::FieldReader(buffer).get(&setting, 0);
}

std::string GetSensorSettingsRequestBody::getMessageDataString() const {
    const char* name = texts::settingText(setting);
    if (*name == '\0') name = "InvalidSensorSetting";
    return DataText("Request Data:").field(" | Setting: ", name).str();
}

}  // namespace qv::V1
