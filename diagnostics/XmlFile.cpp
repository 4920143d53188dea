#include "diagnostics/XmlFile.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <sys/stat.h>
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

// The replacement keeps the mode of the file it replaces; a new file gets the usual 0644 rather
// than the owner-only mode of a temporary file.
void takeOverMode(int descriptor, const std::string& path) {
    struct stat existing {};
    const mode_t mode = stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : 0644;
    (void)fchmod(descriptor, mode);
}

}  // namespace

bool saveAtomically(tinyxml2::XMLDocument& document, const std::string& path) {
    std::string pattern = path + ".tmp-XXXXXX";
    std::vector<char> temporary(pattern.begin(), pattern.end());
    temporary.push_back('\0');
    int descriptor = mkstemp(temporary.data());
    if (descriptor < 0) return false;
    takeOverMode(descriptor, path);
    if (!writeAndClose(document, descriptor) || std::rename(temporary.data(), path.c_str()) != 0) {
        std::remove(temporary.data());
        return false;
    }
    return true;
}

}  // namespace xmlfile
