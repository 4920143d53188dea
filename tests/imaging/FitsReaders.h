#pragma once

// Independent readers of the FITS files that the library writes: Debian's fitsverify and
// astropy. A test that needs one skips with a message naming the package when it is missing.

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "support/ChildProcess.h"

namespace fitstest {

using qvtest::Run;
using qvtest::run;

inline bool haveFitsverify() { return run({"fitsverify", "-h"}).exitCode >= 0; }

// The Python interpreter that has astropy: Debian's python3-astropy belongs to /usr/bin/python3,
// which need not be the first python3 on PATH. Empty when there is none.
inline std::string astropyPython() {
    static const std::string found = [] {
        for (const char* candidate : {"/usr/bin/python3", "python3"}) {
            if (run({candidate, "-c", "import astropy.io.fits"}).exitCode == 0) return std::string(candidate);
        }
        return std::string();
    }();
    return found;
}

#define QV_REQUIRE_FITSVERIFY()                                                                              \
    if (!fitstest::haveFitsverify()) GTEST_SKIP() << "fitsverify is not installed (Debian package fitsverify, " \
                                                     "installed by scripts/install-deps)"
#define QV_REQUIRE_ASTROPY()                                                                    \
    if (fitstest::astropyPython().empty()) GTEST_SKIP() << "astropy is not installed (Debian " \
                                                           "package python3-astropy, installed by scripts/install-deps)"

// One header card as astropy reads it.
struct Card {
    std::string keyword;
    std::string type;  // the Python type of the value: bool, int, float, str
    std::string value;
    std::string comment;
};

// What astropy reads from a FITS file.
struct AstropyRead {
    Run run;
    int hduCount = 0;
    std::vector<Card> cards;  // the primary header, in file order
    std::string dtype;        // of the primary image's data, after scaling
    std::vector<long> shape;  // slowest axis first
    std::vector<std::uint16_t> pixels;  // in file order
};

inline AstropyRead readWithAstropy(const std::string& path) {
    static const char* const c_script = R"(
import sys
import astropy.io.fits as fits
with fits.open(sys.argv[1]) as hdus:
    print("hdus", len(hdus), sep="\t")
    image = hdus[0]
    for card in image.header.cards:
        print("card", card.keyword, type(card.value).__name__, card.value, card.comment, sep="\t")
    print("dtype", image.data.dtype.name, sep="\t")
    print("shape", *image.data.shape, sep="\t")
    image.data.astype("<u2").tofile(sys.argv[2])
)";
    AstropyRead read;
    const std::string pixelFile =
        boost::filesystem::unique_path(boost::filesystem::temp_directory_path() / "qvapi-pixels-%%%%-%%%%").string();
    read.run = run({astropyPython(), "-c", c_script, path, pixelFile});
    std::istringstream lines(read.run.output);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
        if (fields.empty()) continue;
        if (fields[0] == "hdus" && fields.size() == 2) read.hduCount = std::stoi(fields[1]);
        if (fields[0] == "card" && fields.size() >= 4) {
            read.cards.push_back({fields[1], fields[2], fields[3], fields.size() > 4 ? fields[4] : ""});
        }
        if (fields[0] == "dtype" && fields.size() == 2) read.dtype = fields[1];
        if (fields[0] == "shape") {
            for (std::size_t i = 1; i < fields.size(); ++i) read.shape.push_back(std::stol(fields[i]));
        }
    }
    std::ifstream raw(pixelFile, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        read.pixels.push_back(static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[i]) |
                                                         static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
    boost::system::error_code ignored;
    boost::filesystem::remove(pixelFile, ignored);
    return read;
}

}  // namespace fitstest
