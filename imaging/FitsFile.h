#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

// Writing one image as a FITS file through CFITSIO.
namespace fits {

// A header key of the image, written with its comment after the keys that describe the image.
struct Key {
    const char* name;
    std::variant<float, unsigned int> value;
    const char* comment;
};

// Writes the file `path`, a plain file name read as it stands, replacing any file of that name:
// one primary image of unsigned 16-bit pixels, `width` along axis 1 and `height` along axis 2,
// taken row after row from `pixels` (width x height of them), then `keys` in their order, then
// the DATE key. Answers CFITSIO's status: 0 when the file was written, else the status of the
// first call that failed. `pixels` is only read.
int writeImage(const std::string& path, std::uint32_t width, std::uint32_t height, const std::uint16_t* pixels,
               const std::vector<Key>& keys);

// CFITSIO's own text for a status that writeImage() answered, with the status number, for example
// "couldn't create the named file (CFITSIO status 105)".
std::string describeStatus(int status);

}  // namespace fits
