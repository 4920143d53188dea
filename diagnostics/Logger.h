#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "protocol/Message.h"
#include "protocol/Types.h"

namespace logging {

enum ELogSeverity : std::int32_t { FATAL = 0, ERROR = 1, WARN = 2, INFO = 3, DEBUG = 4, TRACE = 5 };

// Nesting depth of an entry's text: 0, or 1 for a line that continues the entry above it.
enum EIndentLevel : std::int32_t { Indent0 = 0, Indent1 = 1 };

using TimeStamp = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

// The word the XML log writes for a severity; "" for a value outside the enumeration.
std::string severityWord(ELogSeverity severity);
// The same word, without building a string.
const char* severityName(ELogSeverity severity);

// "YYYY-MM-DD HH:MM:SS.ffffff" of the time.
std::string clockTimeStamp(TimeStamp time);

// The XML log's "timeStamp": the time minus exactly c_xmlTimeStampShift, with no time-zone rule,
// in the form of clockTimeStamp.
inline constexpr std::chrono::hours c_xmlTimeStampShift{4};
std::string xmlTimeStamp(TimeStamp time);

// Formats times in the form of clockTimeStamp. The text up to the whole second is formatted once
// per second and kept; only the microseconds are written for each time.
class TimeStampFormatter {
public:
    // The text of `time`, zero-terminated; valid until the next call.
    std::string_view format(TimeStamp time);

private:
    bool haveSecond_ = false;
    std::chrono::seconds second_{};
    std::size_t secondLength_ = 0;
    // "YYYY-MM-DD HH:MM:SS", room for years of more digits, ".ffffff" and the zero.
    char text_[48] = {};
};

class XmlLog;

}  // namespace logging

// One log entry.
struct LogMessageData {
    std::uint64_t logId = 0;
    logging::TimeStamp timestamp{};
    // 0 while queued; 1 once written.
    std::int32_t writeState = 0;
    logging::ELogSeverity severity = logging::INFO;
    logging::EIndentLevel indentLevel = logging::Indent0;
    // The caller's text followed by one newline.
    std::string message;
    // Low 32 bits of the operating system's id of the logging thread.
    std::uint32_t threadId = 0;

    bool operator==(const LogMessageData& other) const;
};

// Collects log entries from any thread and has its own writer thread append them to "LOG.xml"
// in its folder.
//
// Write order: FATAL and ERROR entries in the order they were logged, then every other entry in
// the order it was logged (an entry of FATAL or ERROR overtakes all entries below ERROR that
// wait, never another FATAL or ERROR entry). The writer wakes at its period, or as soon as
// c_wakeThreshold entries wait, and then appends everything queued (up to c_maxBatch entries a
// batch) with one write that holds only the new elements: a batch costs what it adds, however large
// the file has grown. A file holds at most c_entriesPerFile entries; the next entry starts a new,
// empty file. At rest the file is always whole; a writer that finds its tail torn (a crash in the
// middle of a write) cuts it back to its last complete entry before it appends. Each append holds
// an exclusive flock on the file, so a reader that takes a shared one never sees half of it; new
// files replace the old one atomically (in place, under the same lock, where the folder takes no
// new file). Texts are written as XML can hold them (see xmlfile::representableText).
//
// A batch that the file does not take whole (a full disk) is written as far as it fits, in whole
// entries; the rest stays queued, in order, and is tried again at the writer's next period. A new
// file that cannot be made (a full disk, a folder not yet writable; at start, after changeFolder
// or at a roll) is tried again at every period, and the entries wait for it; they never go to a
// file left from before. A file that was made and has gone since is not made again: the entries
// wait until it exists.
//
// Memory is bounded: when the queue holds its capacity, the oldest entry below ERROR makes room
// (or the new entry is dropped when none is below ERROR), for a new entry as for the entries put
// back after a write that fell short. The number dropped is reported in one WARN entry, held apart
// from the queue so that it never takes an entry's place: it counts every drop until it is
// written, however many writes fail meanwhile, and takes its place in the write order as an entry
// logged when the writer first saw drops. Written entries are kept (up to c_spareEntries) and
// filled anew by later calls, so that logging allocates nothing of its own once it runs steadily.
//
// On destruction the writer writes what is still queued for at most c_shutdownFlushTime, then
// the rest is discarded.
//
// Threads: callers of logMsg only ever wait for `mutex`, held briefly. The writer thread, and
// callers of initXMLLog, changeFolder and writeToXMLFile, hold fileMutex_ for the file work and
// may wait on it for one another; fileMutex_ is taken before `mutex`, never while holding it.
class QVAPILogger {
public:
    // The first file size (in entries) for which 24 times the size reaches 1,000,001.
    static constexpr std::uint64_t c_entriesPerFile = 41667;
    static constexpr std::size_t c_defaultQueueCapacity = 100000;
    static constexpr std::size_t c_maxBatch = 10000;
    // The queue length that wakes the writer before its period is over.
    static constexpr std::size_t c_wakeThreshold = 1000;
    static constexpr std::size_t c_spareEntries = 4 * c_wakeThreshold;
    static constexpr std::chrono::milliseconds c_defaultWritePeriod{100};
    static constexpr std::chrono::milliseconds c_shutdownFlushTime{2000};

    explicit QVAPILogger(std::string folder, std::chrono::milliseconds writePeriod = c_defaultWritePeriod,
                         std::size_t queueCapacity = c_defaultQueueCapacity);
    ~QVAPILogger();
    QVAPILogger(const QVAPILogger&) = delete;
    QVAPILogger& operator=(const QVAPILogger&) = delete;

    // Queues one entry; never waits for file work.
    void logMsg(logging::ELogSeverity severity, std::string text, logging::EIndentLevel indent);

    // Replaces "LOG.xml" in the folder with an empty log, creating the folder when it is missing.
    // A log that cannot be made now is made by the writer as soon as it can be.
    void initXMLLog();

    // Appends one entry to "LOG.xml"; false when the file is missing, is not a log or cannot be
    // written.
    bool writeToXMLFile(LogMessageData entry);

    // The name of a body type; "Invalid body type" for a number without one.
    static std::string messageBodyToString(BodyType type);

    // Log, at DEBUG, the body type's name, a space and the body's data text.
    void logRequesteData(std::shared_ptr<Message> message);
    void logResponseData(Message const& message);

    // The entry as a line of text: time, severity, one "\t- " per indent level, message.
    static std::string constructLogMessage(const LogMessageData& entry);

    // Moves the log to `newFolder` and starts a new "LOG.xml" there (as initXMLLog does); no write
    // of the writer thread can fall between the two.
    void changeFolder(std::string newFolder);

    std::string getFolder() const;
    // The path of the current "LOG.xml".
    std::string getLogFilePath() const;
    // Entries logged and not yet written: queued or being written, and a report of drops that waits.
    std::size_t pendingCount() const;
    // Entries written to log files so far.
    std::uint64_t writtenCount() const;
    // Entries dropped from a full queue since construction.
    std::uint64_t droppedCount() const;
    // The longest the queue has been.
    std::size_t peakQueueLength() const;

private:
    void writeToFile();
    void writerLoop();
    void flushBeforeExit();
    // One writer cycle; false when an entry could not be written.
    bool writeQueuedBatch();
    // Writes `batch` from its front, starting a new file whenever the current one is full;
    // returns the number of entries written. Needs fileMutex_.
    std::size_t appendBatch(std::list<LogMessageData>& batch, const std::string& path);
    // Appends as many of the entries [first, last), from the first, as the log at `path` takes;
    // returns their number. Needs fileMutex_.
    template <typename Iterator>
    std::size_t appendEntries(const std::string& path, Iterator first, Iterator last);
    // Creates a new empty "LOG.xml" at `path`; needs fileMutex_.
    bool startNewFile(const std::string& path);

    // A list of one entry to fill: a spare one when there is one, else a new one.
    std::list<LogMessageData> takeNodeLocked();
    // Keeps the entries of `used` as spares, as far as there is room; leaves the rest in it.
    void recycleLocked(std::list<LogMessageData>& used);
    // Moves the entry of `node` into the queue; when it is the entry dropped, into the spares.
    void enqueueLocked(std::list<LogMessageData>& node);
    bool dropOldestOrdinaryLocked();
    // Counts the entry of `node` as dropped and keeps it as a spare.
    void discardLocked(std::list<LogMessageData>& node);
    // Drops entries, as a full queue does for a new one, until the queue holds its capacity.
    void trimToCapacityLocked();
    void takeBatchLocked(std::list<LogMessageData>& batch);
    void requeueLocked(std::list<LogMessageData>& batch);
    // Makes the report of drops when there are drops and none is pending, and puts it into the
    // batch when its place in the write order is there.
    void placeDropReportLocked(std::list<LogMessageData>& batch);
    // After a write of the batch: a report that was written settles the drops it counted; one
    // that was not leaves `unwritten` and waits again.
    void settleDropReportLocked(std::list<LogMessageData>& unwritten);
    std::string logFilePathLocked() const;

    std::list<LogMessageData> queue;
    std::uint64_t nextLogId = 0;
    std::uint64_t nextIdToWrite = 0;
    std::uint64_t writtenInXml = 0;
    mutable std::mutex mutex;
    std::thread writerThread;
    std::string folder;
    bool disabled = false;
    std::atomic<bool> writerRunning{false};
    bool rollXmlRequested = false;

    // Serialises all work on the log file: the writer's appends, new files, moves. Taken before
    // `mutex`, never while holding it.
    std::mutex fileMutex_;
    // The file's format and append state; needs fileMutex_.
    std::unique_ptr<logging::XmlLog> xmlLog_;
    // A new file is due that could not be made yet; the writer makes it before it writes. Needs
    // fileMutex_.
    bool needsNewFile_ = false;
    std::condition_variable wakeWriter_;
    const std::chrono::milliseconds writePeriod_;
    const std::size_t queueCapacity_;
    // The first entry below ERROR in `queue`, or its end.
    std::list<LogMessageData>::iterator firstOrdinary_;
    std::size_t inFlight_ = 0;
    // Dropped since the last report of drops that was written, and since construction.
    std::uint64_t droppedEntries_ = 0;
    std::uint64_t droppedTotal_ = 0;
    std::size_t peakQueueLength_ = 0;
    // Whether the writer waits and wants to be woken once c_wakeThreshold entries are queued.
    bool writerWantsWake_ = false;
    // Written entries kept for reuse, at most c_spareEntries.
    std::list<LogMessageData> spare_;
    // The pending report of drops while it waits for its place in a batch: empty, or one entry.
    std::list<LogMessageData> dropReport_;
    // While the pending report is in the writer's batch: where, and the drops its text counts.
    bool reportInBatch_ = false;
    std::list<LogMessageData>::iterator reportInBatchAt_;
    std::uint64_t reportedDrops_ = 0;
};
