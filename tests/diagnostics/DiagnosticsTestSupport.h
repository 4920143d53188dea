#pragma once

#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <tinyxml2.h>

#include "diagnostics/Logger.h"

namespace diagtest {

// A fresh folder in the temporary folder, removed again at the end of the test.
class TempFolder {
public:
    TempFolder() : path_(boost::filesystem::unique_path(boost::filesystem::temp_directory_path() / "qvapi-diag-%%%%-%%%%-%%%%")) {
        boost::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        boost::system::error_code ignored;
        boost::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string str() const { return path_.string(); }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    boost::filesystem::path path_;
};

// One "Log" element of an XML log, as written.
struct LoggedEntry {
    std::string severity;
    std::string threadId;
    std::string logId;
    std::string timeStamp;
    std::string text;
    std::vector<std::string> attributeNames;
};

// The "Log" elements of the log at `path`, in file order; empty when it cannot be loaded.
inline std::vector<LoggedEntry> readLog(const std::string& path) {
    std::vector<LoggedEntry> entries;
    tinyxml2::XMLDocument document;
    if (document.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS || document.FirstChildElement() == nullptr) {
        return entries;
    }
    for (const tinyxml2::XMLElement* log = document.FirstChildElement()->FirstChildElement("Log"); log != nullptr;
         log = log->NextSiblingElement("Log")) {
        LoggedEntry entry;
        auto attribute = [log](const char* name) {
            const char* value = log->Attribute(name);
            return value != nullptr ? std::string(value) : std::string("<missing>");
        };
        entry.severity = attribute("severity");
        entry.threadId = attribute("threadId");
        entry.logId = attribute("logId");
        entry.timeStamp = attribute("timeStamp");
        entry.text = log->GetText() != nullptr ? log->GetText() : "";
        for (const tinyxml2::XMLAttribute* a = log->FirstAttribute(); a != nullptr; a = a->Next()) {
            entry.attributeNames.push_back(a->Name());
        }
        entries.push_back(entry);
    }
    return entries;
}

inline std::vector<std::string> texts(const std::vector<LoggedEntry>& entries) {
    std::vector<std::string> result;
    for (const LoggedEntry& entry : entries) result.push_back(entry.text);
    return result;
}

// Waits until the logger has written everything logged so far; false after `limit`.
inline bool waitUntilWritten(const QVAPILogger& logger, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (logger.pendingCount() > 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

inline std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// fileText under the file's shared lock, as a reader of a log that is being written takes it: an
// append in progress (one that a full disk makes fail and undo, say) is never seen half done.
inline std::string lockedFileText(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return std::string();
    std::string text;
    if (::flock(descriptor, LOCK_SH) == 0) text = fileText(path);
    ::close(descriptor);
    return text;
}

inline void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The file as a whole-document save writes it after loading it: the indented form.
inline std::string savedForm(const std::string& path) {
    tinyxml2::XMLDocument document;
    if (document.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS) return "<not loadable>";
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    return printer.CStr();
}

// The bytes this process has passed to and from read and write calls of every kind so far.
struct IoCounts {
    std::uint64_t read = 0;
    std::uint64_t written = 0;
};

inline IoCounts processIo() {
    std::ifstream in("/proc/self/io");
    IoCounts counts;
    std::string name;
    std::uint64_t value = 0;
    while (in >> name >> value) {
        if (name == "rchar:") counts.read = value;
        if (name == "wchar:") counts.written = value;
    }
    return counts;
}

// A writer period long enough that the writer never wakes during a test: entries are then
// written only by the flush at destruction.
constexpr std::chrono::milliseconds c_neverWakes{std::chrono::hours(1)};
constexpr std::chrono::milliseconds c_fastPeriod{2};

}  // namespace diagtest
