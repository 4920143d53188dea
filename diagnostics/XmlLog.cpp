#include "diagnostics/XmlLog.h"

#include <algorithm>

#include "diagnostics/XmlText.h"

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
    printer_.PushAttribute("threadId", static_cast<int>(static_cast<std::int32_t>(entry.threadId)));
    printer_.PushAttribute("logId", static_cast<int>(static_cast<std::int32_t>(static_cast<std::uint32_t>(entry.logId))));
    printer_.PushAttribute("timeStamp", timeStamp.data());
    printer_.PushText(xmlfile::representableText(entry.message, escaped_));
    printer_.CloseElement();
    // The printer's size counts its terminating zero.
    ends_.push_back(static_cast<std::size_t>(printer_.CStrSize() - 1));
}

std::string_view XmlLog::elements(std::size_t first, std::size_t last) const {
    const std::size_t begin = first == 0 ? 0 : ends_[first - 1];
    return std::string_view(printer_.CStr() + begin, ends_[last - 1] - begin);
}

std::size_t XmlLog::appendBatch(const std::string& path) {
    std::size_t appended = 0;
    std::size_t tried = ends_.size();
    while (appended < ends_.size() && tried > 0) {
        tried = std::min(tried, ends_.size() - appended);
        const xmlfile::RootAppender::Result result = appender_.append(path, elements(appended, appended + tried));
        if (result == xmlfile::RootAppender::Result::Appended) {
            appended += tried;
        } else if (result == xmlfile::RootAppender::Result::WriteFailed) {
            tried /= 2;
        } else {
            break;
        }
    }
    clear();
    return appended;
}

void XmlLog::clear() {
    printer_.ClearBuffer(false);
    ends_.clear();
}

}  // namespace logging
