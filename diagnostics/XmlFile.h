#pragma once

#include <string>

#include <tinyxml2.h>

namespace xmlfile {

// Saves `document` in the indented form as `path`: it is written to a new temporary file in the
// same folder and renamed over `path`, so that a reader (or a process that crashes half-way)
// only ever sees the old file or the complete new one. False when any step fails; the temporary
// file is then removed.
bool saveAtomically(tinyxml2::XMLDocument& document, const std::string& path);

}  // namespace xmlfile
