#include "protocol/bodies/GetCameraCapabilityRequestBody.h"

#include "protocol/DataText.h"
#include "protocol/bodies/CodeTexts.h"
#include "util/FieldReader.h"
#include "util/copy.h"

namespace qv::V1 {

namespace {
constexpr std::size_t c_capabilityAt = 0;
}

GetCameraCapabilityRequestBody::GetCameraCapabilityRequestBody() : BaseBody(GetCameraCapabilityType) {}

GetCameraCapabilityRequestBody::GetCameraCapabilityRequestBody(std::shared_ptr<Buffer<char>> buffer)
    : GetCameraCapabilityRequestBody() {
    setBuffer(buffer);
}

std::shared_ptr<Buffer<char>> GetCameraCapabilityRequestBody::getBuffer() const {
    auto buffer = std::make_shared<Buffer<char>>(c_length);
    utl::copy::to(buffer->data + c_capabilityAt, static_cast<std::uint8_t>(capability));
    return buffer;
}

void GetCameraCapabilityRequestBody::setBuffer(std::shared_ptr<Buffer<char>>& buffer) {
    const utl::FieldReader in(buffer);
    capability = static_cast<qv::ICamera::Capability>(in.get<std::uint8_t>(c_capabilityAt));
}

std::string GetCameraCapabilityRequestBody::getMessageDataString() const {
    return DataText("Request Data").field(" | Capability: ", texts::capability(capability)).str();
}

}  // namespace qv::V1
