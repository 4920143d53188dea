#pragma once

#include <cstddef>

#include "protocol/DataText.h"
#include "protocol/bodies/FieldTable.h"
#include "protocol/bodies/TableBody.h"

// The 5-byte lead that the configuration-data upload and download requests share: the data
// length in byte 0, the flash address in bytes 1-4. Both log it the same way, address first; the
// data bytes are not part of the text.
namespace qv::V1::configdata {

constexpr std::size_t c_leadLength = 5;

template <class Body>
inline constexpr TableBody::Row c_leadRows[] = {
    table::field<&Body::address, asSigned>(1, " | Address: "),
    table::field<&Body::dataLength>(0, " | Data Length: "),
};

template <class Body>
inline constexpr TableBody::Layout c_leadLayout{"Request Data", c_leadLength, c_leadRows<Body>};

}  // namespace qv::V1::configdata
