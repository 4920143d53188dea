#include "imaging/FitsFile.h"

#include <type_traits>
#include <variant>

#include <fitsio.h>
#include <unistd.h>

namespace fits {

namespace {

// CFITSIO takes every value through a non-const pointer, though it only reads it.
int updateKey(fitsfile* file, const Key& key, int* status) {
    return std::visit(
        [&](auto value) {
            using Value = decltype(value);
            constexpr int dataType = std::is_same_v<Value, float> ? TFLOAT : TUINT;
            return ffuky(file, dataType, key.name, &value, key.comment, status);
        },
        key.value);
}

}  // namespace

int writeImage(const std::string& path, std::uint32_t width, std::uint32_t height, const std::uint16_t* pixels,
               const std::vector<Key>& keys) {
    // Every call passes on at once once the status is set, so the status is read only at the
    // end; ffclos releases the file whatever the status says. A file that was never created is
    // not closed: ffclos would replace the cause with its own complaint about the missing file.
    int status = 0;
    fitsfile* file = nullptr;
    // The disk-file call takes `path` as the file's name as it stands, where the ordinary create
    // call would read CFITSIO's file-name syntax in it ("!", "(template)", "[filter]", "type://").
    // It creates no file over an existing one, so an earlier file of that name goes first.
    ::unlink(path.c_str());
    ffdkinit(&file, path.c_str(), &status);
    long axes[2] = {static_cast<long>(width), static_cast<long>(height)};
    ffcrim(file, USHORT_IMG, 2, axes, &status);
    for (const Key& key : keys) updateKey(file, key, &status);
    ffpdat(file, &status);
    const LONGLONG count = static_cast<LONGLONG>(width) * height;
    ffppr(file, TUSHORT, 1, count, const_cast<std::uint16_t*>(pixels), &status);
    if (file != nullptr) ffclos(file, &status);
    return status;
}

std::string describeStatus(int status) {
    char text[FLEN_STATUS] = {};
    ffgerr(status, text);
    return std::string(text) + " (CFITSIO status " + std::to_string(status) + ")";
}

}  // namespace fits
