/*
 * Lays out the one-byte model answer as a single table row, whose text function turns the code
 * into a model name for the log.
 */
#include "protocol/bodies/AOInitResponseBody.h"

#include "protocol/bodies/CodeTexts.h"
#include "protocol/bodies/FieldTable.h"

namespace qv::V1 {

namespace {
using B = AOInitResponseBody;
constexpr TableBody::Row c_rows[] = {
    table::field<&B::model, std::uint8_t, texts::adaptiveOpticsModel>(0, " | AO Model: "),
};
constexpr TableBody::Layout c_layout{"Response Data", B::c_length, c_rows};
}  // namespace

AOInitResponseBody::AOInitResponseBody() : TableBody(AOInitType, c_layout) {}

}  // namespace qv::V1
