#pragma once

// A standard, strict XML reader for the files the library writes: Python's xml.etree, on expat.
// tinyxml2 takes what XML forbids (control bytes, bytes that are not UTF-8), so it cannot tell
// whether another program can read a file.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/ChildProcess.h"

namespace diagtest {

// The first Python interpreter that has xml.etree; empty when there is none.
inline std::string xmlPython() {
    static const std::string found = [] {
        for (const char* candidate : {"/usr/bin/python3", "python3"}) {
            if (qvtest::run({candidate, "-c", "import xml.etree.ElementTree"}).exitCode == 0) {
                return std::string(candidate);
            }
        }
        return std::string();
    }();
    return found;
}

#define QV_REQUIRE_STRICT_XML_READER()                                                                    \
    if (diagtest::xmlPython().empty()) GTEST_SKIP() << "python3 with xml.etree is not installed (Debian " \
                                                       "package python3, installed by scripts/install-deps)"

struct StrictRead {
    bool parsed = false;
    std::string output;              // the reader's own words when it failed
    std::vector<std::string> texts;  // the text of every "Log" element, in file order, as UTF-8
};

// Parses the log at `path` as a standard XML reader does and gives the texts of its entries. It
// reads under a shared lock of the file, as a reader that must not see an append in progress
// does: a writer that retries on a full disk may be in the middle of one at any time.
inline StrictRead readStrictly(const std::string& path) {
    static const char* const c_script = R"(
import fcntl
import sys
import xml.etree.ElementTree as tree
with open(sys.argv[1], "rb") as log_file:
    fcntl.flock(log_file, fcntl.LOCK_SH)
    root = tree.parse(log_file).getroot()
for log in root.iter("Log"):
    print((log.text or "").encode("utf-8").hex())
)";
    StrictRead read;
    const qvtest::Run run = qvtest::run({xmlPython(), "-c", c_script, path});
    read.parsed = run.exitCode == 0;
    read.output = run.output;
    if (!read.parsed) return read;
    std::istringstream lines(run.output);
    for (std::string hex; std::getline(lines, hex);) {
        std::string text;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
            text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        }
        read.texts.push_back(text);
    }
    return read;
}

}  // namespace diagtest
