#include "protocol/bodies/GetCameraCapabilityResponseBody.h"

#include "protocol/DataText.h"
#include "protocol/bodies/CodeTexts.h"
#include "util/FieldReader.h"
#include "util/copy.h"

namespace qv::V1 {

namespace {
constexpr std::size_t c_capabilityAt = 0;
constexpr std::size_t c_enabledAt = 1;
}  // namespace

GetCameraCapabilityResponseBody::GetCameraCapabilityResponseBody() : BaseBody(GetCameraCapabilityType) {}

GetCameraCapabilityResponseBody::GetCameraCapabilityResponseBody(std::shared_ptr<Buffer<char>> buffer)
    : GetCameraCapabilityResponseBody() {
    setBuffer(buffer);
}

std::shared_ptr<Buffer<char>> GetCameraCapabilityResponseBody::getBuffer() const {
    auto buffer = std::make_shared<Buffer<char>>(c_length);
    utl::copy::to(buffer->data + c_capabilityAt, static_cast<std::uint8_t>(capability));
    utl::copy::to(buffer->data + c_enabledAt, static_cast<std::uint16_t>(enabled ? 1 : 0));
    return buffer;
}

void GetCameraCapabilityResponseBody::setBuffer(std::shared_ptr<Buffer<char>>& buffer) {
    const utl::FieldReader in(buffer);
    capability = static_cast<qv::ICamera::Capability>(in.get<std::uint8_t>(c_capabilityAt));
    enabled = in.get<std::uint16_t>(c_enabledAt) != 0;
}

std::string GetCameraCapabilityResponseBody::getMessageDataString() const {
    return DataText("Response Data")
        .field(" | Capability: ", texts::capability(capability))
        .field(" | Enabled: ", enabled)
        .str();
}

}  // namespace qv::V1
