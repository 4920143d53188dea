#include "protocol/bodies/ConfigControlRequestBody.h"

#include "protocol/bodies/CodeTexts.h"
#include "protocol/bodies/FieldTable.h"
#include "util/convert.h"

namespace qv::V1 {

namespace {
// The log names the command that goes on the wire.
const char* sentCommandText(qv::ConfigControlCommand command) {
    return texts::configCommand(utl::convert::asWireByte(command));
}

using B = ConfigControlRequestBody;
constexpr TableBody::Row c_rows[] = {
    table::field<&B::command, std::uint8_t, sentCommandText>(0, " | Command: "),
    table::field<&B::parameter>(1, " | Parameter: "),
};
constexpr TableBody::Layout c_layout{"Request Data", B::c_length, c_rows};
}  // namespace

ConfigControlRequestBody::ConfigControlRequestBody() : TableBody(ConfigControlType, c_layout) {}

ConfigControlRequestBody::ConfigControlRequestBody(std::shared_ptr<Buffer<char>> buffer)
    : ConfigControlRequestBody() {
    setBuffer(buffer);
}

}  // namespace qv::V1
