#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <tinyxml2.h>

#include "diagnostics/Logger.h"
#include "diagnostics/XmlFile.h"

namespace logging {

// The XML log file: the comment "Log File for QVAP to be used with an XML parser for debugging",
// then the root "QVAPILog" holding the comment "Log nodes" and one "Log" element per entry, in the
// indented form and without declaration.
//
// Entries are formatted into a batch and the batch is appended to the file in one write; the cost
// of an append is that of its batch, not of the file. A text is written as XML can hold it (see
// xmlfile::representableText), so that the file stays readable whatever an entry holds. Not
// thread-safe: the logger serialises all work on its log.
class XmlLog {
public:
    XmlLog();

    // Replaces the file at `path` with an empty log (see xmlfile::saveAtomically).
    static bool create(const std::string& path);

    // Formats the entry as the next element of the batch.
    void add(const LogMessageData& entry);
    // Appends the batch to the log at `path`, as many of its elements, from the front, as the file
    // takes: a batch that does not fit (its disk is full) is halved until a part does, down to
    // single elements, and the file is whole after each append. Returns the number appended and
    // starts an empty batch; the caller adds the others again when it tries them again.
    std::size_t appendBatch(const std::string& path);

private:
    // The text of the elements [first, last) of the batch.
    std::string_view elements(std::size_t first, std::size_t last) const;
    void clear();

    // Prints the elements one level inside the root; a line break and the indentation precede each.
    tinyxml2::XMLPrinter printer_;
    // Where each element of the batch ends in the printer's text.
    std::vector<std::size_t> ends_;
    TimeStampFormatter timeStamps_;
    // The escaped form of the text being added, when it needs one.
    std::string escaped_;
    xmlfile::RootAppender appender_;
};

}  // namespace logging
