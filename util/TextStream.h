#pragma once

#include <locale>
#include <sstream>

namespace utl {

// An output string stream that always formats in the classic "C" locale. The library runs inside
// a host that may set a global locale; log texts, error texts and endpoint texts must not pick up
// its digit grouping or decimal comma.
class TextStream : public std::ostringstream {
public:
    TextStream() { imbue(std::locale::classic()); }
};

}  // namespace utl
