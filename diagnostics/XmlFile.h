#pragma once

#include <string>
#include <string_view>

#include <sys/types.h>
#include <tinyxml2.h>

namespace xmlfile {

// Saves `document` in the indented form as `path`: it is written to a new temporary file in the
// same folder and renamed over `path`, so that a reader (or a process that crashes half-way)
// only ever sees the old file or the complete new one. False when any step fails; the temporary
// file is then removed.
//
// In a folder where this process may not make the temporary file, an existing, writable regular
// file at `path` (never one reached through a symbolic link) is replaced in place instead, as a
// plain save would: it is cut to nothing and written under the exclusive lock that RootAppender
// takes, so that a reader that takes a shared lock still sees only whole files (a crash half-way
// may leave part of one).
bool saveAtomically(tinyxml2::XMLDocument& document, const std::string& path);

// Appends elements inside the root of an XML file in the indented form whose root holds only
// comments and flat elements (no element inside another), as a log does. It writes only the new
// elements and the root's closing tag after the root's last complete child, so an append costs
// what it adds, however large the file has grown: it reads the closing tag where its last append
// left it, and only a file it has not written yet is looked at further (its first few KiB, and
// its end back to the last complete child).
//
// The end of a child is found by its end tag or a comment's end: this relies on the text and the
// attribute values holding no raw '>', which the indented form's printer writes as "&gt;".
//
// At rest the file is whole. A file whose tail is torn (a crash in the middle of an append) is cut
// back to its last complete child before the new elements go in. While an append is under way the
// file holds an exclusive lock (flock); a reader that takes a shared lock never sees a partial
// append. A file that is not a regular file, a symbolic link, or a file whose start holds no start
// tag of the root is never written.
//
// Not thread-safe: one appender serves one writer at a time.
class RootAppender {
public:
    // `rootName` is the name of the root element, `childName` that of the elements appended.
    RootAppender(std::string rootName, std::string childName);

    enum class Result {
        Appended,
        // The file is missing, cannot be locked in time or is not such a file; it was not touched.
        Refused,
        // The write came up short (a full disk, a file size limit); the file is as it was.
        WriteFailed,
    };

    // Appends `elements`, the indented text of complete children (each starting with its line
    // break and indentation), to the file at `path`.
    Result append(const std::string& path, std::string_view elements);

private:
    struct FileId {
        dev_t device = 0;
        ino_t inode = 0;
        bool operator==(const FileId& other) const { return device == other.device && inode == other.inode; }
    };
    // Where the next elements go, and whether whatever follows that point must be cut first.
    struct AppendPoint {
        off_t offset = -1;
        bool cutTail = false;
    };

    AppendPoint findAppendPoint(int descriptor, FileId id, off_t size) const;
    AppendPoint locateInFile(int descriptor, off_t size) const;
    bool writeAt(int descriptor, off_t offset, bool cutTail, std::string_view elements);

    const std::string rootStartTag_;
    const std::string closing_;     // the line break and the root's closing tag that end the file
    const std::string childEndTag_;
    // The file this appender wrote last, where its last append ended and the size it left.
    bool known_ = false;
    FileId knownId_;
    off_t knownEnd_ = 0;
    off_t knownSize_ = 0;
};

}  // namespace xmlfile
