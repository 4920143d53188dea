#pragma once

#include <string>
#include <string_view>

#include <tinyxml2.h>

#include "diagnostics/Logger.h"
#include "diagnostics/XmlFile.h"

namespace logging {

// The XML log file: the comment "Log File for QVAP to be used with an XML parser for debugging",
// then the root "QVAPILog" holding the comment "Log nodes" and one "Log" element per entry, in the
// indented form and without declaration.
//
// Entries are formatted into a batch and the batch is appended to the file in one write; the cost
// of an append is that of its batch, not of the file. Not thread-safe: the logger serialises all
// work on its log.
class XmlLog {
public:
    XmlLog();

    // Replaces the file at `path` with an empty log; atomic (see xmlfile::saveAtomically).
    static bool create(const std::string& path);

    // Formats the entry as the next element of the batch.
    void add(const LogMessageData& entry);
    // The batch as it will be written.
    std::string_view batch() const;
    // Appends the batch to the log at `path` and starts an empty one, whether or not it was
    // written. False when it was not (see xmlfile::RootAppender::append).
    bool appendBatch(const std::string& path);

private:
    // Prints the elements one level inside the root; a line break and the indentation precede each.
    tinyxml2::XMLPrinter printer_;
    TimeStampFormatter timeStamps_;
    xmlfile::RootAppender appender_;
};

}  // namespace logging
