#pragma once

#include <cstdint>
#include <string>

#include "Export.h"

namespace qv {

// The camera's verdict on a request, carried in byte 4 of every response header. Held as a
// 32-bit integer so that any byte the camera sends (and -1) is a defined value.
enum EStatusCode : std::int32_t {
    eSuccess = 0,
    eInvalidSoh = 1,
    eInvalidBodyType = 3,
    eInvalidFooterType = 4,
    eInvalidSensorId = 5,
    eInvalidMessageLength = 6,
    eInvalidParameter = 7,
    eDeviceBusy = 129,
    eNoImageReady = 130,
    eFeatureNotSupported = 131,
    eNoStatus = 255,
};

namespace errors {
// The text of a status code; "Unknown Error" for every value without one.
QV_API std::string getErrorString(EStatusCode code);
}  // namespace errors

}  // namespace qv
