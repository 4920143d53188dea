/*
 * Lays out the one-byte flash status as a single table row; the row names no text function, since
 * the status is a plain number.
 */
#include "protocol/bodies/ConfigControlResponseBody.h"

#include "protocol/bodies/FieldTable.h"

namespace qv::V1 {

namespace {
using B = ConfigControlResponseBody;
constexpr TableBody::Row c_rows[] = {
    table::field<&B::status>(0, " | Status Request: "),
};
constexpr TableBody::Layout c_layout{"Response Data", B::c_length, c_rows};
}  // namespace

ConfigControlResponseBody::ConfigControlResponseBody() : TableBody(ConfigControlType, c_layout) {}

}  // namespace qv::V1
