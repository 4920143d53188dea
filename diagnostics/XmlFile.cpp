#include "diagnostics/XmlFile.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <unistd.h>

namespace xmlfile {

namespace {

// Writes the document to the open descriptor and closes it; false when anything failed.
bool writeAndClose(tinyxml2::XMLDocument& document, int descriptor) {
    std::FILE* file = fdopen(descriptor, "w");
    if (file == nullptr) {
        close(descriptor);
        return false;
    }
    bool written = document.SaveFile(file, false) == tinyxml2::XML_SUCCESS;
    written = std::fflush(file) == 0 && written;
    written = std::fclose(file) == 0 && written;
    return written;
}

}  // namespace

bool saveAtomically(tinyxml2::XMLDocument& document, const std::string& path) {
    std::string pattern = path + ".tmp-XXXXXX";
    std::vector<char> temporary(pattern.begin(), pattern.end());
    temporary.push_back('\0');
    int descriptor = mkstemp(temporary.data());
    if (descriptor < 0) return false;
    if (!writeAndClose(document, descriptor) || std::rename(temporary.data(), path.c_str()) != 0) {
        std::remove(temporary.data());
        return false;
    }
    return true;
}

}  // namespace xmlfile
