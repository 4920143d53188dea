#include "protocol/Bodies.h"
#include "protocol/EchoBody.h"

namespace {

using qv::V1::BaseBody;
using BodyMaker = std::shared_ptr<BaseBody> (*)();

template <class Body>
std::shared_ptr<BaseBody> make() {
    return std::make_shared<Body>();
}

template <BodyType Type>
std::shared_ptr<BaseBody> empty() {
    return std::make_shared<qv::V1::EmptyBody<StartOfHeader, Type>>();
}

struct BodyRow {
    BodyType type;
    BodyMaker request;   // null: no request body class
    BodyMaker response;  // null: no response body class
};

// The body class of every command in each direction.
constexpr BodyRow c_bodyTable[] = {
    {GetCameraInfoType, empty<GetCameraInfoType>, nullptr},
    {GetSensorInfoType, empty<GetSensorInfoType>, nullptr},
    {GetSensorSettingsType, nullptr, nullptr},
    {SetSensorSettingsType, nullptr, nullptr},
    {GetSensorCalibrationType, nullptr, nullptr},
    {SetSensorCalibrationType, nullptr, empty<SetSensorCalibrationType>},
    {GetCameraStatusType, empty<GetCameraStatusType>, nullptr},
    {GetSubframeType, empty<GetSubframeType>, nullptr},
    {SetSubframeType, nullptr, empty<SetSubframeType>},
    {StartExposureType, nullptr, empty<StartExposureType>},
    {AbortExposureType, empty<AbortExposureType>, empty<AbortExposureType>},
    {ShutterControlType, nullptr, empty<ShutterControlType>},
    {SetCoolerType, nullptr, empty<SetCoolerType>},
    {SetFanSpeedType, nullptr, empty<SetFanSpeedType>},
    {SetNetworkType, nullptr, empty<SetNetworkType>},
    {GetNetworkType, empty<GetNetworkType>, nullptr},
    {StartDownloadType, empty<StartDownloadType>, nullptr},
    {FWInitType, empty<FWInitType>, nullptr},
    {FWGetStatusType, empty<FWGetStatusType>, nullptr},
    {FWGotoType, nullptr, empty<FWGotoType>},
    {AOInitType, empty<AOInitType>, nullptr},
    {AOGetStatusType, empty<AOGetStatusType>, nullptr},
    {AOGotoType, nullptr, empty<AOGotoType>},
    {PulseGuideType, nullptr, empty<PulseGuideType>},
    {EchoRequestType, make<qv::V1::EchoBody>, make<qv::V1::EchoBody>},
    {PacketRequestType, nullptr, nullptr},
    {ConfigControlType, nullptr, nullptr},
    {ConfigDataUploadType, nullptr, empty<ConfigDataUploadType>},
    {ConfigDataDownloadType, nullptr, nullptr},
    {ReadMemoryWordType, nullptr, nullptr},
    {WriteMemoryWordType, nullptr, empty<WriteMemoryWordType>},
    {ReadMemoryConfigType, empty<ReadMemoryConfigType>, nullptr},
    {WriteMemoryConfigType, nullptr, empty<WriteMemoryConfigType>},
    {ReservedBodyType, nullptr, nullptr},
    {ErrorBodyType, empty<ErrorBodyType>, empty<ErrorBodyType>},
    {GetCameraCapabilityType, nullptr, nullptr},
    {SetSerialNumberType, nullptr, empty<SetSerialNumberType>},
    {UnlockSpecialCommandsType, empty<UnlockSpecialCommandsType>, empty<UnlockSpecialCommandsType>},
};

const BodyRow* findRow(BodyType type) {
    for (const BodyRow& row : c_bodyTable) {
        if (row.type == type) return &row;
    }
    return nullptr;
}

}  // namespace

std::shared_ptr<qv::V1::BaseHeaderBody> V1BodyFactory::generateHeader(HeaderType type) const {
    switch (type) {
        case RequestHeaderType: return std::shared_ptr<qv::V1::BaseHeaderBody>(new qv::V1::RequestHeaderBody());
        case ResponseHeaderType: return std::shared_ptr<qv::V1::BaseHeaderBody>(new qv::V1::ResponseHeaderBody());
        default: return nullptr;
    }
}

std::shared_ptr<qv::V1::BaseBody> V1BodyFactory::generateBody(HeaderType header, BodyType body) const {
    switch (header) {
        case RequestHeaderType: return generateRequestBody(body);
        case ResponseHeaderType: return generateResponseBody(body);
        default: return nullptr;
    }
}

std::shared_ptr<qv::V1::BaseFooterBody> V1BodyFactory::generateFooter(FooterType type) const {
    switch (type) {
        case NoFooterType: return std::shared_ptr<qv::V1::BaseFooterBody>(new qv::V1::EmptyFooter());
        case SeqCrc16FooterType: return std::shared_ptr<qv::V1::BaseFooterBody>(new qv::V1::SeqCrc16Body());
        default: return nullptr;
    }
}

std::shared_ptr<qv::V1::BaseBody> V1BodyFactory::generateRequestBody(BodyType body) const {
    const BodyRow* row = findRow(body);
    return row && row->request ? row->request() : nullptr;
}

std::shared_ptr<qv::V1::BaseBody> V1BodyFactory::generateResponseBody(BodyType body) const {
    const BodyRow* row = findRow(body);
    return row && row->response ? row->response() : nullptr;
}
