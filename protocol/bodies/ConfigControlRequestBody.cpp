/*
 * Lays out the command in byte 0 and its parameter in byte 1 for TableBody; the command is an
 * enumeration in memory but is carried as a single byte.
 */
#include "protocol/bodies/ConfigControlRequestBody.h"

#include "protocol/bodies/CodeTexts.h"
#include "protocol/bodies/FieldTable.h"

namespace qv::V1 {

namespace {
using B = ConfigControlRequestBody;
constexpr TableBody::Row c_rows[] = {
    table::field<&B::command, std::uint8_t, table::textOfSent<texts::configCommand>>(0, " | Command: "),
    table::field<&B::parameter>(1, " | Parameter: "),
};
constexpr TableBody::Layout c_layout{"Request Data", B::c_length, c_rows};
}  // namespace

ConfigControlRequestBody::ConfigControlRequestBody() : TableBody(ConfigControlType, c_layout) {}

}  // namespace qv::V1
