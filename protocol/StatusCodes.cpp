/*
 * Gives the fixed English text for a status code; in the error texts, the part before the double
 * colon tells whether the client or the device is concerned.
 */
#include "StatusCodes.h"

namespace qv::errors {

std::string getErrorString(EStatusCode code) {
    switch (code) {
        case eSuccess: return "Success";
        case eInvalidSoh: return "Client Error :: Invalid SOH";
        case eInvalidBodyType: return "Client Error :: Invalid Body Type";
        case eInvalidFooterType: return "Client Error :: Invalid Footer Type";
        case eInvalidSensorId: return "Client Error :: Invalid Sensor ID";
        case eInvalidMessageLength: return "Client Error :: Invalid Message Length";
        case eInvalidParameter: return "Client Error :: Invalid Parameter";
        case eDeviceBusy: return "Device Error :: Device is Busy and cannot comply";
        case eNoImageReady: return "Device Error :: Download requested, but no image is ready for transfer";
        case eFeatureNotSupported: return "Device Error :: Requested feature is not supported";
        // Values without a case above end here, so a raw status byte that matches no listed code
        // still yields a text.
        default: return "Unknown Error";
    }
}

}  // namespace qv::errors
