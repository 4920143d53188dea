#pragma once

#include <cstddef>
#include <initializer_list>
#include <vector>

#include "support/Bytes.h"

namespace qv::test {

// An expected wire body: the literal bytes followed by `zeros` zero bytes.
inline std::vector<unsigned char> padded(std::initializer_list<int> values, std::size_t zeros = 0) {
    std::vector<unsigned char> out;
    for (int value : values) out.push_back(static_cast<unsigned char>(value));
    out.insert(out.end(), zeros, 0);
    return out;
}

}  // namespace qv::test
