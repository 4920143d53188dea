#pragma once

#include "util/Buffer.h"

namespace utl::crypto {

// Entry i is the CRC of the single byte i (polynomial 0x1021, MSB first).
extern const unsigned short crc16tab[256];

// The frame CRC: CRC-16 with polynomial 0x1021, initial value 0, no reflection and no final XOR
// ("123456789" gives 0x31C3). An empty pointer or an empty buffer gives 0.
unsigned short crc16_ccitt(std::shared_ptr<Buffer<char>> buffer);

// The same over a plain byte range, continuing from `crc`.
unsigned short crc16_ccitt(const char* data, std::size_t length, unsigned short crc = 0);

}  // namespace utl::crypto
