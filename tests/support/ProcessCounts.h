#pragma once

#include <dirent.h>

#include <cstddef>

namespace qvtest {

// The entries of a /proc directory of this process, "." and ".." left out.
inline std::size_t procEntries(const char* directory) {
    DIR* listing = ::opendir(directory);
    if (listing == nullptr) return 0;
    std::size_t count = 0;
    while (const dirent* entry = ::readdir(listing)) {
        if (entry->d_name[0] != '.') ++count;
    }
    ::closedir(listing);
    return count;
}

// The threads of this process.
inline std::size_t threadCount() { return procEntries("/proc/self/task"); }

// The open descriptors of this process, the one that lists them left out.
inline std::size_t openDescriptorCount() { return procEntries("/proc/self/fd") - 1; }

}  // namespace qvtest
