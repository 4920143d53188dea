/*
 * Gives both directions of the readout window the same table, with one extra log row for the
 * answer.
 */
#include "protocol/bodies/SubframeBody.h"

#include "protocol/bodies/FieldTable.h"
#include "protocol/bodies/GetSubframeResponseBody.h"

namespace qv::V1 {

namespace {
using B = SubframeBody;
// Four 16-bit values fill offsets 0 to 7 and two single bytes follow: 4 * 2 + 2 = 10.
constexpr TableBody::Row c_window[] = {
    table::field<&B::xOffset>(0, " | X Offset: "),
    table::field<&B::yOffset>(2, " | Y Offset: "),
    table::field<&B::xSize>(4, " | Width: "),
    table::field<&B::ySize>(6, " | Height: "),
    table::field<&B::binX>(8, " | X Binning: "),
    table::field<&B::binY>(9, " | Y Binning: "),
};
// The answer also logs its flag that is not on the wire.
constexpr TableBody::Row c_answerFlag[] = {
    table::shown<&GetSubframeResponseBody::onChipBinning>(" | On Chip Binning: "),
};
constexpr TableBody::Layout c_change{"Response Data", B::c_length, c_window};
constexpr TableBody::Layout c_answer{"Response Data", B::c_length, c_window, c_answerFlag};
}  // namespace

// Any direction other than RequestHeaderType gets the answer layout. Its extra row reads a
// GetSubframeResponseBody member, so such a body must be of that class.
SubframeBody::SubframeBody(BodyType type, HeaderType direction)
    : TableBody(type, direction == RequestHeaderType ? c_change : c_answer) {}

}  // namespace qv::V1
