/*
 * Writes, reads and logs the five-byte lead field by field, at the same offsets as the row table
 * in the header, so a change of layout must be made in both places.
 */
#include "protocol/bodies/ConfigDataFields.h"

#include "protocol/DataText.h"
#include "util/copy.h"

namespace qv::V1::configdata {

namespace {
constexpr std::size_t c_dataLengthAt = 0;
constexpr std::size_t c_addressAt = 1;
}  // namespace

void writeLead(char* out, std::uint8_t dataLength, std::uint32_t address) {
    utl::copy::to(out + c_dataLengthAt, dataLength);
    utl::copy::to(out + c_addressAt, address);
}

void readLead(const utl::FieldReader& in, std::uint8_t& dataLength, std::uint32_t& address) {
    in.get(&dataLength, c_dataLengthAt);
    in.get(&address, c_addressAt);
}

std::string requestText(std::uint8_t dataLength, std::uint32_t address) {
    // The address is logged as a signed number: 0xFFFFFFFF is passed on as -1.
    return DataText("Request Data")
        .field(" | Address: ", static_cast<std::int32_t>(address))
        .field(" | Data Length: ", dataLength)
        .str();
}

}  // namespace qv::V1::configdata
