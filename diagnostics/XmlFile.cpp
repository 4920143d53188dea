#include "diagnostics/XmlFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace xmlfile {

namespace {

// Writes the document to the open descriptor and closes it; false when anything failed.
bool writeAndClose(tinyxml2::XMLDocument& document, int descriptor) {
    std::FILE* file = fdopen(descriptor, "w");
    if (file == nullptr) {
        close(descriptor);
        return false;
    }
    bool written = document.SaveFile(file, false) == tinyxml2::XML_SUCCESS;
    written = std::fflush(file) == 0 && written;
    written = std::fclose(file) == 0 && written;
    return written;
}

// The replacement keeps the mode of the file it replaces; a new file gets the usual 0644 rather
// than the owner-only mode of a temporary file.
void takeOverMode(int descriptor, const std::string& path) {
    struct stat existing {};
    const mode_t mode = stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : 0644;
    (void)fchmod(descriptor, mode);
}

class Descriptor {
public:
    explicit Descriptor(int value) : value_(value) {}
    ~Descriptor() {
        if (value_ >= 0) close(value_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return value_; }

private:
    int value_;
};

// A reader holds its shared lock only while it reads the file; one that holds it longer makes
// this append fail (and be tried again later) rather than stall the writer. Shared locks do not
// queue behind a waiting exclusive one, so the writer looks often for a moment between readers.
constexpr std::chrono::milliseconds c_lockWait{100};
constexpr std::chrono::microseconds c_lockRetryPause{100};

bool lockExclusively(int descriptor) {
    const auto deadline = std::chrono::steady_clock::now() + c_lockWait;
    for (;;) {
        if (flock(descriptor, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(c_lockRetryPause);
    }
}

// Replaces the content of the file at `path` by the document, under the lock that appends take,
// so that a reader that takes a shared lock sees the old content or the new. Only a regular file
// that exists is written.
bool saveInPlace(tinyxml2::XMLDocument& document, const std::string& path) {
    const int descriptor = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0) return false;
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || !lockExclusively(descriptor) ||
        ftruncate(descriptor, 0) != 0) {
        close(descriptor);
        return false;
    }
    return writeAndClose(document, descriptor);
}

bool readAt(int descriptor, off_t offset, std::size_t length, std::string& text) {
    text.resize(length);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t got = pread(descriptor, &text[done], length - done, offset + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// Writes text[from...] at `offset` + from.
bool writeFrom(int descriptor, off_t offset, std::string_view text, std::size_t from) {
    while (from < text.size()) {
        const ssize_t written =
            pwrite(descriptor, text.data() + from, text.size() - from, offset + static_cast<off_t>(from));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        from += static_cast<std::size_t>(written);
    }
    return true;
}

// Writes `first` and then `second` at `offset`, in one call unless the first call stops part-way.
bool writePieces(int descriptor, off_t offset, std::string_view first, std::string_view second) {
    iovec pieces[2] = {{const_cast<char*>(first.data()), first.size()},
                       {const_cast<char*>(second.data()), second.size()}};
    ssize_t written = 0;
    do {
        written = pwritev(descriptor, pieces, 2, offset);
    } while (written < 0 && errno == EINTR);
    if (written < 0) return false;
    const std::size_t ofFirst = std::min(static_cast<std::size_t>(written), first.size());
    return writeFrom(descriptor, offset, first, ofFirst) &&
           writeFrom(descriptor, offset + static_cast<off_t>(first.size()), second,
                     static_cast<std::size_t>(written) - ofFirst);
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool endsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// How much of the start of a file is searched for the root's start tag.
constexpr std::size_t c_headLength = 4096;
// The first look at a file's end; it doubles while the tail in question reaches further back.
constexpr std::size_t c_firstTailLength = 4096;
constexpr std::string_view c_commentEnd = "-->";

}  // namespace

bool saveAtomically(tinyxml2::XMLDocument& document, const std::string& path) {
    std::string pattern = path + ".tmp-XXXXXX";
    std::vector<char> temporary(pattern.begin(), pattern.end());
    temporary.push_back('\0');
    int descriptor = mkstemp(temporary.data());
    if (descriptor < 0) {
        // A folder that this process may not add to can still hold a file that it may write.
        return (errno == EACCES || errno == EPERM) && saveInPlace(document, path);
    }
    takeOverMode(descriptor, path);
    if (!writeAndClose(document, descriptor) || std::rename(temporary.data(), path.c_str()) != 0) {
        std::remove(temporary.data());
        return false;
    }
    return true;
}

RootAppender::RootAppender(std::string rootName, std::string childName)
    : rootStartTag_("<" + rootName + ">"),
      closing_("\n</" + rootName + ">\n"),
      childEndTag_("</" + childName + ">") {}

RootAppender::Result RootAppender::append(const std::string& path, std::string_view elements) {
    const Descriptor file(open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    if (file.get() < 0 || !lockExclusively(file.get())) return Result::Refused;
    struct stat status {};
    // A file unlinked since it was opened would swallow the entries unseen.
    if (fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink == 0) return Result::Refused;
    if (elements.empty()) return Result::Appended;

    const FileId id{status.st_dev, status.st_ino};
    const AppendPoint point = findAppendPoint(file.get(), id, status.st_size);
    if (point.offset < 0) return Result::Refused;
    const bool written = writeAt(file.get(), point.offset, point.cutTail, elements);
    known_ = true;
    knownId_ = id;
    knownEnd_ = point.offset + (written ? static_cast<off_t>(elements.size()) : 0);
    knownSize_ = knownEnd_ + static_cast<off_t>(closing_.size());
    return written ? Result::Appended : Result::WriteFailed;
}

bool RootAppender::writeAt(int descriptor, off_t offset, bool cutTail, std::string_view elements) {
    // Cut first: a crash after the cut leaves a file that ends with its last complete child.
    if (cutTail && ftruncate(descriptor, offset) != 0) return false;
    if (writePieces(descriptor, offset, elements, closing_)) return true;
    // Undo the part that was written, so that no complete element of it stays behind.
    if (ftruncate(descriptor, offset) == 0) (void)writePieces(descriptor, offset, closing_, {});
    return false;
}

RootAppender::AppendPoint RootAppender::findAppendPoint(int descriptor, FileId id, off_t size) const {
    const bool sameFile = known_ && id == knownId_;
    std::string tail;
    if (sameFile && size == knownSize_ && readAt(descriptor, knownEnd_, closing_.size(), tail) && tail == closing_) {
        return {knownEnd_, false};
    }
    const AppendPoint located = locateInFile(descriptor, size);
    // After an append of this appender's own that failed part-way, the complete elements it left
    // are cut off with the rest: the caller writes them again.
    if (located.offset >= 0 && located.cutTail && sameFile && knownEnd_ <= size) return {knownEnd_, true};
    return located;
}

RootAppender::AppendPoint RootAppender::locateInFile(int descriptor, off_t size) const {
    std::string text;
    const auto headLength = static_cast<std::size_t>(std::min<off_t>(size, c_headLength));
    if (!readAt(descriptor, 0, headLength, text)) return {};
    const std::size_t rootStart = text.find(rootStartTag_);
    if (rootStart == std::string::npos) return {};
    const off_t rootContent = static_cast<off_t>(rootStart + rootStartTag_.size());

    const std::string_view closingTag = std::string_view(closing_).substr(1, closing_.size() - 2);
    const std::size_t longestMark = std::max(closingTag.size(), childEndTag_.size());
    for (std::size_t length = c_firstTailLength;; length *= 2) {
        const off_t base = std::max<off_t>(rootContent, size - static_cast<off_t>(length));
        if (!readAt(descriptor, base, static_cast<std::size_t>(size - base), text)) return {};
        const bool wholeRootSeen = base == rootContent;
        const std::string_view tail(text);

        // A whole file: its root's closing tag, and only white space after it.
        std::size_t end = tail.size();
        while (end > 0 && isSpace(tail[end - 1])) --end;
        if (endsWith(tail.substr(0, end), closingTag)) {
            std::size_t point = end - closingTag.size();
            while (point > 0 && isSpace(tail[point - 1])) --point;
            if (point > 0 || wholeRootSeen) {
                return {base + static_cast<off_t>(point), tail.substr(point) != closing_};
            }
            continue;
        }
        // A torn one: cut back to the end of its last complete child. A mark that ends this close
        // to the start of what was read may not be the last: another may straddle the start.
        std::size_t lastEnd = 0;
        for (std::string_view mark : {std::string_view(childEndTag_), c_commentEnd}) {
            const std::size_t found = tail.rfind(mark);
            if (found != std::string_view::npos) lastEnd = std::max(lastEnd, found + mark.size());
        }
        if (lastEnd >= longestMark || wholeRootSeen) return {base + static_cast<off_t>(lastEnd), true};
    }
}

}  // namespace xmlfile
