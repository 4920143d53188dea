/*
 * Formats log entries as XML elements and hands them on in batches. The printer belongs to no
 * document, so a batch is bare element text that becomes well-formed only inside the root that
 * create wrote, and both use the same two names.
 */
#include "diagnostics/XmlLog.h"

namespace logging {

namespace {

constexpr const char* c_rootName = "QVAPILog";
constexpr const char* c_entryName = "Log";

}  // namespace

XmlLog::XmlLog() : printer_(nullptr, false, 1), appender_(c_rootName, c_entryName) {
    // Not a first element: every element gets its line break.
    printer_.ClearBuffer(false);
}

bool XmlLog::create(const std::string& path) {
    tinyxml2::XMLDocument document;
    document.InsertEndChild(document.NewComment("Log File for QVAP to be used with an XML parser for debugging"));
    tinyxml2::XMLElement* root = document.NewElement(c_rootName);
    root->InsertEndChild(document.NewComment("Log nodes"));
    document.InsertEndChild(root);
    return xmlfile::saveAtomically(document, path);
}

void XmlLog::add(const LogMessageData& entry) {
    const std::string_view timeStamp = timeStamps_.format(entry.timestamp - c_xmlTimeStampShift);
    printer_.OpenElement(c_entryName);
    printer_.PushAttribute("severity", severityName(entry.severity));
    // Printed as a signed number: an id of 4294967295 appears as -1.
    printer_.PushAttribute("threadId", static_cast<int>(static_cast<std::int32_t>(entry.threadId)));
    printer_.PushAttribute("logId", static_cast<int>(static_cast<std::int32_t>(static_cast<std::uint32_t>(entry.logId))));
    // PushAttribute reads a C string, so this relies on a zero following the formatted text.
    printer_.PushAttribute("timeStamp", timeStamp.data());
    printer_.PushText(entry.message.c_str());
    printer_.CloseElement();
}

std::string_view XmlLog::batch() const {
    // The printer's size counts its terminating zero.
    return std::string_view(printer_.CStr(), static_cast<std::size_t>(printer_.CStrSize() - 1));
}

bool XmlLog::appendBatch(const std::string& path) {
    const bool written = appender_.append(path, batch());
    // Only after the append: batch() is a view into the printer's own buffer.
    printer_.ClearBuffer(false);
    return written;
}

}  // namespace logging
