/*
 * Lays out a body of one 32-bit word at offset 0 and hands that layout to the table-driven base.
 */
#include "protocol/bodies/SetSerialNumberRequestBody.h"

#include "protocol/bodies/FieldTable.h"

namespace qv::V1 {

namespace {
using B = SetSerialNumberRequestBody;
// The field is stored unsigned but logged as a signed number.
constexpr TableBody::Row c_rows[] = {
    table::field<&B::serialNumber, asSigned>(0, " | Sensor Serial Number: "),
};
constexpr TableBody::Layout c_layout{"Response Data", B::c_length, c_rows};
}  // namespace

SetSerialNumberRequestBody::SetSerialNumberRequestBody() : TableBody(SetSerialNumberType, c_layout) {}

}  // namespace qv::V1
