#include "protocol/bodies/GetCameraInfoResponseBody.h"

#include "protocol/bodies/FieldTable.h"

namespace qv::V1 {

namespace {
// Only model code 0 has a name in this text; the other codes print as invalid here even where
// they are known models.
const char* modelName(std::uint8_t model) {
    return model == 0 ? "Pyrena" : "Invalid Camera Model";
}

// The base's firmware word, which is not on the wire, is logged among the received fields.
using B = GetCameraInfoResponseBody;
constexpr TableBody::Row c_rows[] = {
    table::field<&B::model, modelName>(0, " | ModelNumber: "),
    table::field<&B::serial, asSigned>(1, " | Serial Number: "),
    table::shown<&B::firmwareVersion>(" | Firmware Version: "),
    table::field<&B::firmwareRevision>(5, " | Firmware Revision: "),
    table::field<&B::wifiFirmwareRevision>(7, " | Wifi FIrmware Revision: "),
    table::field<&B::sensorCount>(9, " | Sensor Count: "),
};
constexpr TableBody::Layout c_layout{"Response Data", B::c_length, c_rows};
}  // namespace

GetCameraInfoResponseBody::GetCameraInfoResponseBody() : TableBody(GetCameraInfoType, c_layout) {}

}  // namespace qv::V1
