#pragma once

#include <ostream>
#include <string>

// The library's folder constants and the serial-number codes.
//
// Every folder is built from the HOME environment variable. The folders are computed the first
// time they are read, not while the library loads, so that whatever sets HOME before the library
// first needs a folder (the host's start-up code, a test) is honoured, and a process without HOME
// still loads.

namespace SerialCodes {
// Colour-pattern letters: mono, colour, special.
inline const std::string Colors[3] = {"M", "C", "S"};
// Brand codes; the last one stands for an unknown brand.
inline const std::string Models[4] = {"KA", "KB", "KC", "??"};
}  // namespace SerialCodes

// The separator the library puts between folder names.
#ifdef _WIN32
inline constexpr const char* c_pathSeparator = "\\";
#else
inline constexpr const char* c_pathSeparator = "/";
#endif

namespace paths {

// The user's home folder: `home` when it is set and not empty, else `passwordHome` (the home
// folder in the password database) when that is set and not empty, else the temporary folder.
std::string homeFolderFrom(const char* home, const char* passwordHome);

// The home folder for the process's environment as it is now.
std::string currentHomeFolder();

const std::string& defaultLogPath();
const std::string& locateImgPath();
const std::string& calibImgPath();
const std::string& trackImgPath();
const std::string& vexorImgPath();
const std::string& logFilePath();

}  // namespace paths

// A folder constant that is built once, on first use.
class LazyPath {
public:
    using Builder = const std::string& (*)();

    constexpr explicit LazyPath(Builder build) : build_(build) {}

    const std::string& str() const { return build_(); }
    operator const std::string&() const { return build_(); }

private:
    Builder build_;
};

inline std::string operator+(const LazyPath& path, const std::string& tail) { return path.str() + tail; }
inline std::string operator+(const LazyPath& path, const char* tail) { return path.str() + tail; }
inline std::ostream& operator<<(std::ostream& out, const LazyPath& path) { return out << path.str(); }

// $HOME/.qvapi/logs: the gateway's log folder and the base of the debug settings.
inline constexpr LazyPath c_defaultLogPath{&paths::defaultLogPath};
// The folders below follow c_defaultLogPath without a separator: "$HOME/.qvapi/logslocateImgs/".
inline constexpr LazyPath c_locateImgPath{&paths::locateImgPath};
inline constexpr LazyPath c_calibImgPath{&paths::calibImgPath};
inline constexpr LazyPath c_trackImgPath{&paths::trackImgPath};
inline constexpr LazyPath c_vexorImgPath{&paths::vexorImgPath};
// The debug logger's first folder, until a camera folder exists.
inline constexpr LazyPath c_logFilePath{&paths::logFilePath};
