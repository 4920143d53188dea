#pragma once

#include "ConfigTypes.h"
#include "Guiding.h"
#include "IAO.h"
#include "ICamera.h"
#include "IFW.h"
#include "NetworkSettings.h"

// The names of the code values that the bodies print in their log texts. A code without a name
// prints as the fallback its table gives (mostly an empty text).
namespace qv::V1::texts {

const char* capability(qv::ICamera::Capability code);
const char* networkMode(qv::ENetworkMode mode);
const char* filterWheelModel(qv::IFW::Model model);
const char* filterWheelStatus(qv::IFW::Status status);
const char* adaptiveOpticsModel(qv::IAO::Model model);
const char* adaptiveOpticsStatus(qv::IAO::Status status);
const char* pulseGuideDirection(qv::EPulseGuideDirection direction);
const char* configCommand(qv::ConfigControlCommand command);

}  // namespace qv::V1::texts
