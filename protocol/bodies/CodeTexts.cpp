/*
 * Maps code values to the names printed in log texts. Each function holds a table indexed by the
 * code itself and looks it up through nameAt; some test for an invalid marker first. The pointers
 * returned refer to string literals, so they stay valid for the whole run and the caller must not
 * free them.
 */
#include "protocol/bodies/CodeTexts.h"

#include <cstddef>
#include <cstdint>

namespace qv::V1::texts {

namespace {

// The name at `code` of a table of consecutive codes from 0, or `fallback` beyond it.
template <std::size_t N>
const char* nameAt(const char* const (&names)[N], std::uint32_t code, const char* fallback) {
    // The bound check keeps a raw wire value from reading past the table: of the five network
    // modes, 4 gives "WPA2" and 5 gives the fallback. A negative code would turn into a huge
    // unsigned number and fail the check too.
    return code < N ? names[code] : fallback;
}

}  // namespace

const char* capability(qv::ICamera::Capability code) {
    // The colon after the last capability name is part of the camera's text.
    static const char* const names[] = {
        "eSupportsFan",          "eSupportsCooler",         "eSupportsCoolerTemp",
        "eSupportsHeatSinkTemp", "eSupportsAdaptiveOptics", "eSupportsFilterWheel",
        "eSupportsGuidePort",    "eSupportsWiFi",           "eSupportsDefogHeater",
        "eSupportsSensorGainOffset:", "CameraCapabilityCount",
    };
    // The marker gets its name here because the table covers only consecutive codes from 0.
    if (code == qv::ICamera::InvalidCameraCapability) return "InvalidCameraCapability";
    return nameAt(names, code, "");
}

const char* networkMode(qv::ENetworkMode mode) {
    static const char* const names[] = {"AdHoc", "Open", "WEP", "WPA", "WPA2"};
    return nameAt(names, mode, "");
}

const char* filterWheelModel(qv::IFW::Model model) {
    // The index is the model number, so the 19 names cover codes 0 to 18, and the 255 that
    // FWInitResponseBody starts with prints as "Invalid Model".
    static const char* const names[] = {
        "UnknownFWModel", "FWM_01", "FWM_02", "FWM_03", "FWM_04", "FWM_05", "FWM_06",
        "FWM_07",         "FWM_08", "FWM_09", "FWM_10", "FWM_11", "FWM_12", "FWM_13",
        "FWM_14",         "FWM_15", "FWM_16", "FWM_17", "FWM_18",
    };
    return nameAt(names, model, "Invalid Model");
}

const char* filterWheelStatus(qv::IFW::Status status) {
    static const char* const names[] = {"FWIdle", "FWBusy", "FWError"};
    if (status == qv::IFW::InvalidFWStatus) return "InvalidFWStatus";
    return nameAt(names, status, "");
}

const char* adaptiveOpticsModel(qv::IAO::Model model) {
    static const char* const names[] = {"UnknownAOModel", "AOM_1", "AOM_2"};
    if (model == qv::IAO::InvalidAOModel) return "InvalidAOModel";
    return nameAt(names, model, "");
}

const char* adaptiveOpticsStatus(qv::IAO::Status status) {
    static const char* const names[] = {"AOIdle", "AOBusy", "AOError"};
    if (status == qv::IAO::InvalidAOStatus) return "InvalidAOStatus";
    return nameAt(names, status, "");
}

const char* pulseGuideDirection(qv::EPulseGuideDirection direction) {
    static const char* const names[] = {"NORTH", "SOUTH", "EAST", "WEST"};
    return nameAt(names, direction, "Invalid direction");
}

const char* configCommand(qv::ConfigControlCommand command) {
    static const char* const names[] = {"flashReadStatus", "flashWriteStatus", "flashSectorErase"};
    return nameAt(names, command, "");
}

}  // namespace qv::V1::texts
