/*
 * Turns the type codes of a message into fresh header, body and footer objects. Headers and
 * footers come from small switches, while bodies come from one constant table that pairs each
 * listed command with two maker functions, one for each direction. A body request is first routed
 * by header type, then looked up by command, and the maker found there builds a default object.
 * Codes that lead to no class give an empty pointer instead of an exception, so callers have to
 * test the result before using it. Nothing is cached or shared between calls.
 */
#include "protocol/Bodies.h"
#include "protocol/EchoBody.h"
#include "protocol/bodies/AOGetStatusResponseBody.h"
#include "protocol/bodies/AOGotoRequestBody.h"
#include "protocol/bodies/AOInitResponseBody.h"
#include "protocol/bodies/ConfigControlRequestBody.h"
#include "protocol/bodies/ConfigControlResponseBody.h"
#include "protocol/bodies/ConfigDataDownloadRequestBody.h"
#include "protocol/bodies/ConfigDataDownloadResponseBody.h"
#include "protocol/bodies/ConfigDataUploadRequestBody.h"
#include "protocol/bodies/FWGetStatusResponseBody.h"
#include "protocol/bodies/FWGotoRequestBody.h"
#include "protocol/bodies/FWInitResponseBody.h"
#include "protocol/bodies/GetCameraCapabilityRequestBody.h"
#include "protocol/bodies/GetCameraCapabilityResponseBody.h"
#include "protocol/bodies/GetCameraInfoResponseBody.h"
#include "protocol/bodies/GetCameraStatusResponseBody.h"
#include "protocol/bodies/GetNetworkResponseBody.h"
#include "protocol/bodies/GetPacketsRequestBody.h"
#include "protocol/bodies/GetPacketsResponseBody.h"
#include "protocol/bodies/GetSensorCalibrationResponseBody.h"
#include "protocol/bodies/GetSensorInfoResponseBody.h"
#include "protocol/bodies/GetSensorSettingsRequestBody.h"
#include "protocol/bodies/GetSensorSettingsResponseBody.h"
#include "protocol/bodies/GetSubframeResponseBody.h"
#include "protocol/bodies/PulseGuideRequestBody.h"
#include "protocol/bodies/ReadMemoryConfigResponseBody.h"
#include "protocol/bodies/ReadMemoryWordRequestBody.h"
#include "protocol/bodies/ReadMemoryWordResponseBody.h"
#include "protocol/bodies/SetCoolerRequestBody.h"
#include "protocol/bodies/SetFanSpeedRequestBody.h"
#include "protocol/bodies/SetNetworkRequestBody.h"
#include "protocol/bodies/SetSensorCalibrationRequestBody.h"
#include "protocol/bodies/SetSensorSettingsRequestBody.h"
#include "protocol/bodies/SetSensorSettingsResponseBody.h"
#include "protocol/bodies/SetSerialNumberRequestBody.h"
#include "protocol/bodies/SetSubframeRequestBody.h"
#include "protocol/bodies/ShutterControlRequestBody.h"
#include "protocol/bodies/StartDownloadResponseBody.h"
#include "protocol/bodies/StartExposureRequestBody.h"
#include "protocol/bodies/WriteMemoryConfigRequestBody.h"
#include "protocol/bodies/WriteMemoryWordRequestBody.h"

namespace {

using qv::V1::BaseBody;
using BodyMaker = std::shared_ptr<BaseBody> (*)();

// Wraps the construction of one body class in a plain function, so that its address fits BodyMaker
// and can stand in a constexpr table. Body must derive from BaseBody and be constructible without
// arguments.
template <class Body>
std::shared_ptr<BaseBody> make() {
    // The body holds only its defaults. Nothing here sets firmwareVersion, so where a layout
    // depends on it, the caller has to set it before the body is sized, written or parsed.
    return std::make_shared<Body>();
}

// Maker for a direction without payload. The command is a template argument because a BodyMaker
// takes no parameters, yet the object must still carry its own bodyType.
template <BodyType Type>
std::shared_ptr<BaseBody> empty() {
    return std::make_shared<qv::V1::EmptyBody<StartOfHeader, Type>>();
}

// One command with its makers. A null maker differs from empty<Type>: SetSubframeType has an empty
// response, which yields a real object of length 0, whereas ReservedBodyType has null in both
// places and yields no object at all.
struct BodyRow {
    BodyType type;
    BodyMaker request;   // null: no request body class
    BodyMaker response;  // null: no response body class
};

// The body class of every command in each direction.
constexpr BodyRow c_bodyTable[] = {
    {GetCameraInfoType, empty<GetCameraInfoType>, make<qv::V1::GetCameraInfoResponseBody>},
    {GetSensorInfoType, empty<GetSensorInfoType>, make<qv::V1::GetSensorInfoResponseBody>},
    {GetSensorSettingsType, make<qv::V1::GetSensorSettingsRequestBody>, make<qv::V1::GetSensorSettingsResponseBody>},
    {SetSensorSettingsType, make<qv::V1::SetSensorSettingsRequestBody>, make<qv::V1::SetSensorSettingsResponseBody>},
    {GetSensorCalibrationType, make<qv::V1::GetSensorSettingsRequestBody>, make<qv::V1::GetSensorCalibrationResponseBody>},
    {SetSensorCalibrationType, make<qv::V1::SetSensorCalibrationRequestBody>, empty<SetSensorCalibrationType>},
    {GetCameraStatusType, empty<GetCameraStatusType>, make<qv::V1::GetCameraStatusResponseBody>},
    {GetSubframeType, empty<GetSubframeType>, make<qv::V1::GetSubframeResponseBody>},
    {SetSubframeType, make<qv::V1::SetSubframeRequestBody>, empty<SetSubframeType>},
    {StartExposureType, make<qv::V1::StartExposureRequestBody>, empty<StartExposureType>},
    {AbortExposureType, empty<AbortExposureType>, empty<AbortExposureType>},
    {ShutterControlType, make<qv::V1::ShutterControlRequestBody>, empty<ShutterControlType>},
    {SetCoolerType, make<qv::V1::SetCoolerRequestBody>, empty<SetCoolerType>},
    {SetFanSpeedType, make<qv::V1::SetFanSpeedRequestBody>, empty<SetFanSpeedType>},
    {SetNetworkType, make<qv::V1::SetNetworkRequestBody>, empty<SetNetworkType>},
    {GetNetworkType, empty<GetNetworkType>, make<qv::V1::GetNetworkResponseBody>},
    {StartDownloadType, empty<StartDownloadType>, make<qv::V1::StartDownloadResponseBody>},
    {FWInitType, empty<FWInitType>, make<qv::V1::FWInitResponseBody>},
    {FWGetStatusType, empty<FWGetStatusType>, make<qv::V1::FWGetStatusResponseBody>},
    {FWGotoType, make<qv::V1::FWGotoRequestBody>, empty<FWGotoType>},
    {AOInitType, empty<AOInitType>, make<qv::V1::AOInitResponseBody>},
    {AOGetStatusType, empty<AOGetStatusType>, make<qv::V1::AOGetStatusResponseBody>},
    {AOGotoType, make<qv::V1::AOGotoRequestBody>, empty<AOGotoType>},
    {PulseGuideType, make<qv::V1::PulseGuideRequestBody>, empty<PulseGuideType>},
    {EchoRequestType, make<qv::V1::EchoBody>, make<qv::V1::EchoBody>},
    {PacketRequestType, make<qv::V1::GetPacketsRequestBody>, make<qv::V1::GetPacketsResponseBody>},
    {ConfigControlType, make<qv::V1::ConfigControlRequestBody>, make<qv::V1::ConfigControlResponseBody>},
    {ConfigDataUploadType, make<qv::V1::ConfigDataUploadRequestBody>, empty<ConfigDataUploadType>},
    {ConfigDataDownloadType, make<qv::V1::ConfigDataDownloadRequestBody>, make<qv::V1::ConfigDataDownloadResponseBody>},
    {ReadMemoryWordType, make<qv::V1::ReadMemoryWordRequestBody>, make<qv::V1::ReadMemoryWordResponseBody>},
    {WriteMemoryWordType, make<qv::V1::WriteMemoryWordRequestBody>, empty<WriteMemoryWordType>},
    {ReadMemoryConfigType, empty<ReadMemoryConfigType>, make<qv::V1::ReadMemoryConfigResponseBody>},
    {WriteMemoryConfigType, make<qv::V1::WriteMemoryConfigRequestBody>, empty<WriteMemoryConfigType>},
    {ReservedBodyType, nullptr, nullptr},
    {ErrorBodyType, empty<ErrorBodyType>, empty<ErrorBodyType>},
    {GetCameraCapabilityType, make<qv::V1::GetCameraCapabilityRequestBody>, make<qv::V1::GetCameraCapabilityResponseBody>},
    {SetSerialNumberType, make<qv::V1::SetSerialNumberRequestBody>, empty<SetSerialNumberType>},
    {UnlockSpecialCommandsType, empty<UnlockSpecialCommandsType>, empty<UnlockSpecialCommandsType>},
};

// Linear search, so the order of the rows does not matter as long as each type occurs once; with a
// duplicate, the first row would win. The pointer refers to the constant table and stays valid for
// the life of the library.
const BodyRow* findRow(BodyType type) {
    for (const BodyRow& row : c_bodyTable) {
        if (row.type == type) return &row;
    }
    // A code without a row ends here, including a value that matches no named command.
    return nullptr;
}

}  // namespace

// Picks the header class for the direction; the new header has its default contents and the caller
// fills or parses it.
std::shared_ptr<qv::V1::BaseHeaderBody> V1BodyFactory::generateHeader(HeaderType type) const {
    switch (type) {
        case RequestHeaderType: return std::shared_ptr<qv::V1::BaseHeaderBody>(new qv::V1::RequestHeaderBody());
        case ResponseHeaderType: return std::shared_ptr<qv::V1::BaseHeaderBody>(new qv::V1::ResponseHeaderBody());
        default: return nullptr;
    }
}

// The direction has to be known first, since one command can use different classes each way:
// GetSubframeType gives an empty body for a request but a GetSubframeResponseBody for a response.
// A class does not identify its command either, as GetSensorSettingsRequestBody serves both
// GetSensorSettingsType and GetSensorCalibrationType.
std::shared_ptr<qv::V1::BaseBody> V1BodyFactory::generateBody(HeaderType header, BodyType body) const {
    switch (header) {
        case RequestHeaderType: return generateRequestBody(body);
        case ResponseHeaderType: return generateResponseBody(body);
        default: return nullptr;
    }
}

std::shared_ptr<qv::V1::BaseFooterBody> V1BodyFactory::generateFooter(FooterType type) const {
    switch (type) {
        // A message without a footer still gets an object, so an empty pointer from this method
        // means an unknown footer type, not an absent footer.
        case NoFooterType: return std::shared_ptr<qv::V1::BaseFooterBody>(new qv::V1::EmptyFooter());
        case SeqCrc16FooterType: return std::shared_ptr<qv::V1::BaseFooterBody>(new qv::V1::SeqCrc16Body());
        default: return nullptr;
    }
}

std::shared_ptr<qv::V1::BaseBody> V1BodyFactory::generateRequestBody(BodyType body) const {
    const BodyRow* row = findRow(body);
    // The row is tested before its maker, because findRow returns null for an unlisted command.
    // Both that case and a null maker end in an empty pointer, so the caller cannot tell them
    // apart.
    return row && row->request ? row->request() : nullptr;
}

// Mirror of generateRequestBody using the other maker column. For SetCoolerType it returns an
// EmptyBody, whose parse ignores whatever bytes it is given.
std::shared_ptr<qv::V1::BaseBody> V1BodyFactory::generateResponseBody(BodyType body) const {
    const BodyRow* row = findRow(body);
    return row && row->response ? row->response() : nullptr;
}
