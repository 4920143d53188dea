#include "protocol/bodies/StartDownloadResponseBody.h"

#include "protocol/bodies/FieldTable.h"

namespace qv::V1 {

namespace {
// The log prints the packet size as a signed number and spells the gain "EGainL".
using B = StartDownloadResponseBody;
constexpr TableBody::Row c_rows[] = {
    table::field<&B::frameXSize>(0, " | Frame Size (X): "),
    table::field<&B::frameYSize>(2, " | Frame Size (Y): "),
    table::field<&B::eGain>(4, " | EGainL: "),
    table::field<&B::maxPacketSize, asSigned>(8, " | Max Packet Size: "),
    table::field<&B::exposureDuration>(12, " | Exposure Duration: "),
};
constexpr TableBody::Layout c_layout{"Response Data", B::c_length, c_rows};
}  // namespace

StartDownloadResponseBody::StartDownloadResponseBody() : TableBody(StartDownloadType, c_layout) {}

}  // namespace qv::V1
