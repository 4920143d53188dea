/*
 * Works out the library's folders as strings and creates nothing on disk. The home folder comes
 * from HOME, then the password database, then the temporary folder; defaultLogPath builds on it,
 * and the other folders build on defaultLogPath.
 */
#include "diagnostics/Paths.h"

#include <cstdlib>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <pwd.h>
#include <unistd.h>

namespace paths {

namespace {

bool isSet(const char* text) { return text != nullptr && *text != '\0'; }

// The home folder of the process's user in the password database, or "" when it has none.
std::string passwordDatabaseHome() {
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it has no suggestion, hence the fixed size.
    std::vector<char> scratch(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd record{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &record, scratch.data(), scratch.size(), &found) != 0 || found == nullptr) {
        return {};
    }
    // pw_dir points into scratch, so the text must be copied into a string before the function
    // returns.
    return isSet(found->pw_dir) ? found->pw_dir : std::string();
}

std::string temporaryFolder() {
    boost::system::error_code error;
    boost::filesystem::path folder = boost::filesystem::temp_directory_path(error);
    return error ? std::string("/tmp") : folder.string();
}

std::string underDefault(const char* name) { return defaultLogPath() + name + c_pathSeparator; }

}  // namespace

std::string homeFolderFrom(const char* home, const char* passwordHome) {
    if (isSet(home)) return home;
    if (isSet(passwordHome)) return passwordHome;
    return temporaryFolder();
}

std::string currentHomeFolder() {
    const char* home = std::getenv("HOME");
    // Tested here first so that the password database is consulted only when HOME gives nothing.
    if (isSet(home)) return home;
    return homeFolderFrom(nullptr, passwordDatabaseHome().c_str());
}

const std::string& defaultLogPath() {
    // Initialised once, even with several threads calling; a later change of HOME has no effect on
    // this path or those derived from it.
    static const std::string path =
        currentHomeFolder() + c_pathSeparator + ".qvapi" + c_pathSeparator + "logs";
    return path;
}

const std::string& locateImgPath() {
    static const std::string path = underDefault("locateImgs");
    return path;
}

const std::string& calibImgPath() {
    static const std::string path = underDefault("calImgs");
    return path;
}

const std::string& trackImgPath() {
    static const std::string path = underDefault("trackImgs");
    return path;
}

const std::string& vexorImgPath() {
    static const std::string path = underDefault("vexImgs");
    return path;
}

const std::string& logFilePath() {
    static const std::string path = underDefault("logs");
    return path;
}

}  // namespace paths
