#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "util/FieldReader.h"

// The 5-byte lead that the configuration-data upload and download requests share: the data
// length in byte 0, the flash address in bytes 1-4.
namespace qv::V1::configdata {

constexpr std::size_t c_leadLength = 5;

void writeLead(char* out, std::uint8_t dataLength, std::uint32_t address);
void readLead(const utl::FieldReader& in, std::uint8_t& dataLength, std::uint32_t& address);
// The log text of both requests; the data bytes are not part of it.
std::string requestText(std::uint8_t dataLength, std::uint32_t address);

}  // namespace qv::V1::configdata
