/*
 * Describes the 30-byte sensor answer as a table of rows, each tying a member to its byte offset
 * and, where needed, to a label and a text function. The constructor hands the finished layout to
 * TableBody together with the body type.
 */
#include "protocol/bodies/GetSensorInfoResponseBody.h"

#include "protocol/bodies/FieldTable.h"
#include "protocol/bodies/SensorTexts.h"

namespace qv::V1 {

namespace {
// The flag after "Has Rbi" has no colon and reads "yes" in lower case.
const char* rbiText(bool hasRbi) {
    return hasRbi ? "yes" : "No";
}

using B = GetSensorInfoResponseBody;
// Offsets follow the wire, not the declaration order: pixelSizeX takes bytes 8-11, so pixelSizeY
// starts at 12, and minExposure at 26 ends at 30, the full length. The rows at 17 and 22 carry no
// label but still claim their bytes.
constexpr TableBody::Row c_rows[] = {
    table::field<&B::sensorType, texts::sensorModelText>(0, " | SensorModel: "),
    table::field<&B::width>(1, " | Dimensions(X): "),
    table::field<&B::height>(3, " | Dimensions(Y): "),
    table::field<&B::readoutChannels>(5, " | Readout Channels: "),
    table::field<&B::filterType, texts::filterTypeText>(6, " | Filter type: "),
    table::field<&B::frameType, texts::frameTypeText>(7, " | FrameType: "),
    table::field<&B::pixelSizeX>(8, " | Pixel Size(X): "),
    table::field<&B::pixelSizeY>(12, " | Pixel Size(Y): "),
    table::field<&B::hasRbi, rbiText>(16, " | Has Rbi"),
    table::field<&B::spareByte>(17),
    table::field<&B::coolerMin>(18, " | Cooler Min: "),
    table::field<&B::coolerMax>(19, " | Cooler Max: "),
    table::field<&B::maxBinX>(20, " | Max Bin(X): "),
    table::field<&B::maxBinY>(21, " | Max Bin(Y): "),
    table::field<&B::secondFloat>(22),
    table::field<&B::minExposure>(26, " | Min Exposure (sec): "),
};
constexpr TableBody::Layout c_layout{"Response Data", B::c_length, c_rows};
}  // namespace

GetSensorInfoResponseBody::GetSensorInfoResponseBody() : TableBody(GetSensorInfoType, c_layout) {}

}  // namespace qv::V1
