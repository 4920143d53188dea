#include "diagnostics/Logger.h"

#include <algorithm>
#include <exception>
#include <iterator>

#include <boost/filesystem/operations.hpp>
#include <date/date.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "diagnostics/Paths.h"
#include "diagnostics/XmlLog.h"

namespace logging {

const char* severityName(ELogSeverity severity) {
    switch (severity) {
        case FATAL: return "FATAL";
        case ERROR: return "ERROR";
        case WARN: return "WARN";
        case INFO: return "INFO";
        case DEBUG: return "DEBUG";
        case TRACE: return "TRACE";
    }
    // Reached only for a number outside the enumeration. It must not become a null pointer,
    // because severityWord builds a std::string from the result.
    return "";
}

std::string severityWord(ELogSeverity severity) { return severityName(severity); }

std::string_view TimeStampFormatter::format(TimeStamp time) {
    // floor rounds down for times before 1970 too, so the microseconds left over lie between 0 and
    // 999999 and the digit loop never meets a negative number.
    const auto second = std::chrono::floor<std::chrono::seconds>(time);
    // The flag is needed because second_ starts at zero, which is itself a valid second, the first
    // of 1970.
    if (!haveSecond_ || second.time_since_epoch() != second_) {
        const std::string text = date::format(std::locale::classic(), "%F %T", second);
        // Eight characters stay free for the point, the six digits and the closing zero.
        secondLength_ = std::min(text.size(), sizeof(text_) - 8);
        text.copy(text_, secondLength_);
        second_ = second.time_since_epoch();
        haveSecond_ = true;
    }
    auto microseconds = static_cast<std::uint32_t>((time - second).count());
    char* digits = text_ + secondLength_;
    digits[0] = '.';
    // Filling from the right gives the leading zeros: 1234 microseconds become ".001234".
    for (int place = 6; place >= 1; --place) {
        digits[place] = static_cast<char>('0' + microseconds % 10);
        microseconds /= 10;
    }
    digits[7] = '\0';
    return std::string_view(text_, secondLength_ + 7);
}

std::string clockTimeStamp(TimeStamp time) { return std::string(TimeStampFormatter().format(time)); }

// The shift can change the date as well: 02:30 on 5 March is written as 22:30 on 4 March.
std::string xmlTimeStamp(TimeStamp time) { return clockTimeStamp(time - c_xmlTimeStampShift); }

}  // namespace logging

namespace {

constexpr const char* c_logFileName = "LOG.xml";

// Indexed by the numeric value of BodyType in messageBodyToString, so the order must match the
// enumeration: 0 gives "GetCameraInfo", 35 gives "GetCameraCapability".
constexpr const char* c_bodyTypeNames[] = {
    "GetCameraInfo",      "GetSensorInfo",     "GetSensorSettings",  "SetSensorSettings",
    "GetSensorCalibration", "SetSensorCalibration", "GetCameraStatus", "GetSubframe",
    "SetSubframe",        "StartExposure",     "AbortExposure",      "ShutterControl",
    "SetCooler",          "SetFanSpeed",       "SetNetwork",         "GetNetwork",
    "StartDownload",      "FWInit",            "FWGetStatus",        "FWGoto",
    "AOInit",             "AOGetStatus",       "AOGoto",             "PulseGuide",
    "EchoRequest",        "PacketRequest",     "ConfigControl",      "ConfigDataUpload",
    "ConfigDataDownload", "ReadMemoryWord",    "WriteMemoryWord",    "ReadMemoryConfig",
    "WriteMemoryConfig",  "ReservedBodyType",  "ErrorBodyType",      "GetCameraCapability",
};

// Spare entries keep the room of their texts up to this; a longer text is let go once written.
constexpr std::size_t c_longestSpareText = 1024;

bool isUrgent(logging::ELogSeverity severity) { return severity == logging::FATAL || severity == logging::ERROR; }

std::uint32_t currentThreadId() {
    // Kept per thread, so the system call is made once for each logging thread and not for every
    // entry.
    thread_local const std::uint32_t id = static_cast<std::uint32_t>(syscall(SYS_gettid));
    return id;
}

// The body type's name and the body's data text, as the log shows a message.
std::string messageText(const Message& message) {
    std::shared_ptr<qv::V1::BaseBody> body = message.getBody();
    return QVAPILogger::messageBodyToString(message.getBodyType()) + " " +
           (body ? body->getMessageDataString() : std::string("No Data"));
}

}  // namespace

// Timestamp, indent level and write state are left out: entries that differ only in these compare
// equal.
bool LogMessageData::operator==(const LogMessageData& other) const {
    return logId == other.logId && message == other.message && severity == other.severity &&
           threadId == other.threadId;
}

// A capacity of 0 is raised to 1, since with 0 every entry would be dropped. firstOrdinary_ can
// start from queue.end() because queue is declared, and so constructed, before it.
QVAPILogger::QVAPILogger(std::string logFolder, std::chrono::milliseconds writePeriod, std::size_t queueCapacity)
    : folder(std::move(logFolder)),
      xmlLog_(std::make_unique<logging::XmlLog>()),
      writePeriod_(writePeriod),
      queueCapacity_(std::max<std::size_t>(queueCapacity, 1)),
      firstOrdinary_(queue.end()) {
    logMsg(logging::INFO, "Logging initialized", logging::Indent0);
    // The new file exists before the writer first wakes, so the first entry cannot land in a file
    // left from an earlier run that is replaced a moment later.
    initXMLLog();
    writeToFile();
}

QVAPILogger::~QVAPILogger() {
    {
        // The flag changes under mutex so that the writer cannot test it, miss the notification
        // and then sleep out its whole period.
        std::lock_guard<std::mutex> lock(mutex);
        writerRunning = false;
    }
    wakeWriter_.notify_all();
    try {
        writerThread.join();
    } catch (...) {
        std::terminate();
    }
}

void QVAPILogger::writeToFile() {
    // Set before the thread starts; otherwise writerLoop could find it false and leave at once.
    writerRunning = true;
    writerThread = std::thread([this] { writerLoop(); });
}

void QVAPILogger::writerLoop() {
    std::unique_lock<std::mutex> lock(mutex);
    bool lastWriteFailed = false;
    while (writerRunning) {
        // After a failed write the writer waits its whole period, whatever is queued, rather than
        // spin on a file that cannot be written.
        writerWantsWake_ = !lastWriteFailed;
        wakeWriter_.wait_for(lock, writePeriod_, [this, lastWriteFailed] {
            return !writerRunning || (!lastWriteFailed && queue.size() >= c_wakeThreshold);
        });
        // An awake writer needs no notification, so logging threads are spared the call until the
        // next wait.
        writerWantsWake_ = false;
        if (!writerRunning) break;
        // writeQueuedBatch takes fileMutex_ and then mutex, so mutex has to be free here to keep
        // the lock order.
        lock.unlock();
        lastWriteFailed = !writeQueuedBatch();
        lock.lock();
    }
    lock.unlock();
    flushBeforeExit();
}

void QVAPILogger::flushBeforeExit() {
    // The deadline is checked between batches, so a batch begun in time is finished. The first
    // failed write ends the flush, since there is no later period in which to try again.
    const auto deadline = std::chrono::steady_clock::now() + c_shutdownFlushTime;
    while (pendingCount() > 0 && std::chrono::steady_clock::now() < deadline) {
        if (!writeQueuedBatch()) return;
    }
}

void QVAPILogger::logMsg(logging::ELogSeverity severity, std::string text, logging::EIndentLevel indent) {
    if (disabled) return;
    // Read before the lock is taken, so with two threads the later entry in the queue may carry
    // the earlier time. logId, not the timestamp, gives the order of logging.
    const auto now = std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now());
    const std::uint32_t threadId = currentThreadId();
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (writtenInXml >= c_entriesPerFile) rollXmlRequested = true;
        std::list<LogMessageData> node = takeNodeLocked();
        LogMessageData& entry = node.front();
        // A spare entry's text keeps its room, so copying into it allocates nothing.
        if (entry.message.capacity() > text.size()) {
            // The test asks for more capacity than the text needs, which leaves room for the
            // newline added below: a text of 10 characters is copied only into a capacity of 11 or
            // more.
            entry.message.assign(text);
        } else {
            entry.message = std::move(text);
        }
        entry.message += '\n';
        entry.severity = severity;
        entry.indentLevel = indent;
        entry.writeState = 0;
        entry.threadId = threadId;
        entry.timestamp = now;
        // Ids are given and entries queued in one step, so that queue order is logging order.
        entry.logId = nextLogId++;
        enqueueLocked(node);
        wake = writerWantsWake_ && queue.size() >= c_wakeThreshold;
        // Cleared by the first caller that sees the threshold reached, so one wait of the writer
        // gets one notification however many entries follow.
        if (wake) writerWantsWake_ = false;
    }
    if (wake) wakeWriter_.notify_one();
}

// A spare still holds the values of its former use, so the caller must set every field, as logMsg
// and reportDropsLocked do.
std::list<LogMessageData> QVAPILogger::takeNodeLocked() {
    std::list<LogMessageData> node;
    if (spare_.empty()) {
        node.emplace_back();
    } else {
        node.splice(node.end(), spare_, spare_.begin());
    }
    return node;
}

void QVAPILogger::recycleLocked(std::list<LogMessageData>& used) {
    // The inner minimum keeps the unsigned subtraction from wrapping. With 3990 spares and 100
    // used entries the room is 10, and 90 entries stay in the caller's list to be freed with it.
    const std::size_t room = c_spareEntries - std::min(spare_.size(), c_spareEntries);
    const auto kept = static_cast<std::ptrdiff_t>(std::min(room, used.size()));
    spare_.splice(spare_.end(), used, used.begin(), std::next(used.begin(), kept));
}

void QVAPILogger::discardLocked(std::list<LogMessageData>& node) {
    recycleLocked(node);
    ++droppedEntries_;
    ++droppedTotal_;
}

void QVAPILogger::enqueueLocked(std::list<LogMessageData>& node) {
    const bool urgent = isUrgent(node.front().severity);
    if (queue.size() >= queueCapacity_ && !dropOldestOrdinaryLocked()) {
        // Nothing below ERROR is left to make room: the new entry is the one dropped.
        discardLocked(node);
        return;
    }
    auto added = node.begin();
    if (urgent) {
        queue.splice(firstOrdinary_, node);
    } else {
        queue.splice(queue.end(), node);
        if (firstOrdinary_ == queue.end()) firstOrdinary_ = added;
    }
    peakQueueLength_ = std::max(peakQueueLength_, queue.size());
}

bool QVAPILogger::dropOldestOrdinaryLocked() {
    if (firstOrdinary_ == queue.end()) return false;
    auto dropped = firstOrdinary_++;
    std::list<LogMessageData> node;
    node.splice(node.end(), queue, dropped);
    discardLocked(node);
    return true;
}

void QVAPILogger::trimToCapacityLocked() {
    while (queue.size() > queueCapacity_) {
        if (dropOldestOrdinaryLocked()) continue;
        // Only FATAL and ERROR entries are left: the newest goes, as a new one would.
        std::list<LogMessageData> node;
        node.splice(node.end(), queue, std::prev(queue.end()));
        discardLocked(node);
    }
}

void QVAPILogger::takeBatchLocked(std::list<LogMessageData>& batch) {
    auto cut = queue.begin();
    bool takesOrdinary = false;
    for (std::size_t taken = 0; cut != queue.end() && taken < c_maxBatch; ++taken, ++cut) {
        if (cut == firstOrdinary_) takesOrdinary = true;
    }
    batch.splice(batch.end(), queue, queue.begin(), cut);
    // Everything behind the first entry below ERROR is below ERROR too.
    if (takesOrdinary) firstOrdinary_ = queue.begin();
}

void QVAPILogger::requeueLocked(std::list<LogMessageData>& batch) {
    // The batch's FATAL and ERROR entries were logged before those queued since: they go first.
    // Its other entries go ahead of the entries below ERROR queued since.
    auto batchOrdinary = std::find_if(batch.begin(), batch.end(),
                                      [](const LogMessageData& entry) { return !isUrgent(entry.severity); });
    queue.splice(queue.begin(), batch, batch.begin(), batchOrdinary);
    if (batchOrdinary != batch.end()) {
        auto moved = batchOrdinary;
        queue.splice(firstOrdinary_, batch, batchOrdinary, batch.end());
        firstOrdinary_ = moved;
    }
    // Entries logged while the batch was out may have filled the queue meanwhile.
    trimToCapacityLocked();
}

void QVAPILogger::placeDropReportLocked(std::list<LogMessageData>& batch) {
    if (dropReport_.empty()) {
        if (droppedEntries_ == 0) return;
        dropReport_ = takeNodeLocked();
        LogMessageData& report = dropReport_.front();
        report.severity = logging::WARN;
        report.indentLevel = logging::Indent0;
        report.threadId = currentThreadId();
        report.timestamp = std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now());
        report.logId = nextLogId++;
    }
    // Entries below ERROR wait in the order of their ids, behind every FATAL and ERROR entry: the
    // report goes before the first of them logged after it, or last.
    const std::uint64_t reportId = dropReport_.front().logId;
    const auto loggedAfterReport = [reportId](const LogMessageData& entry) {
        return !isUrgent(entry.severity) && entry.logId > reportId;
    };
    auto place = batch.end();
    if (!batch.empty() && loggedAfterReport(batch.back())) {
        place = std::find_if(batch.begin(), batch.end(), loggedAfterReport);
    } else if (!queue.empty() && !loggedAfterReport(queue.front())) {
        return;  // its place is further back in the queue
    }
    LogMessageData& report = dropReport_.front();
    report.message = "Log queue full: " + std::to_string(droppedEntries_) + " entries dropped\n";
    report.writeState = 0;
    reportedDrops_ = droppedEntries_;
    reportInBatchAt_ = dropReport_.begin();
    reportInBatch_ = true;
    batch.splice(place, dropReport_);
}

void QVAPILogger::settleDropReportLocked(std::list<LogMessageData>& unwritten) {
    if (!reportInBatch_) return;
    reportInBatch_ = false;
    if (reportInBatchAt_->writeState == 1) {
        // Drops seen during the write are for the next report.
        droppedEntries_ -= reportedDrops_;
    } else {
        dropReport_.splice(dropReport_.end(), unwritten, reportInBatchAt_);
    }
}

bool QVAPILogger::writeQueuedBatch() {
    std::lock_guard<std::mutex> fileLock(fileMutex_);
    // The folder changes only under fileMutex_: the path holds for the whole cycle.
    const std::string path = getLogFilePath();
    // A file that could not be made when it was due is made first, queue or no queue; the entries
    // wait for it rather than go to whatever file is left at its path.
    if (needsNewFile_ && !startNewFile(path)) return false;
    std::list<LogMessageData> batch;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // A report that the last write did not take waits for a write even with nothing queued.
        if (queue.empty() && dropReport_.empty()) return true;
        takeBatchLocked(batch);
        placeDropReportLocked(batch);
        inFlight_ = batch.size();
    }
    const std::size_t written = appendBatch(batch, path);
    std::list<LogMessageData> done;
    done.splice(done.end(), batch, batch.begin(), std::next(batch.begin(), static_cast<std::ptrdiff_t>(written)));
    // A spare keeps the room of its text; an unusually long one is not worth keeping.
    for (LogMessageData& entry : done) {
        if (entry.message.capacity() > c_longestSpareText) std::string().swap(entry.message);
    }

    std::lock_guard<std::mutex> lock(mutex);
    inFlight_ = 0;
    settleDropReportLocked(batch);
    recycleLocked(done);
    if (batch.empty()) return true;
    requeueLocked(batch);
    return false;
}

std::size_t QVAPILogger::appendBatch(std::list<LogMessageData>& batch, const std::string& path) {
    std::size_t written = 0;
    auto next = batch.begin();
    while (next != batch.end()) {
        std::uint64_t room = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            room = c_entriesPerFile - std::min(writtenInXml, c_entriesPerFile);
        }
        if (room == 0) {
            // The file is full: start a new one and go on writing there.
            if (!startNewFile(path)) break;
            continue;
        }
        auto last = next;
        std::uint64_t count = 0;
        for (; last != batch.end() && count < room; ++last) ++count;
        const std::size_t appended = appendEntries(path, next, last);
        for (std::size_t k = 0; k < appended; ++k, ++next) next->writeState = 1;
        written += appended;
        {
            std::lock_guard<std::mutex> lock(mutex);
            writtenInXml += appended;
            nextIdToWrite += appended;
        }
        // What the file did not take stays for a later cycle.
        if (appended < count) break;
    }
    return written;
}

template <typename Iterator>
std::size_t QVAPILogger::appendEntries(const std::string& path, Iterator first, Iterator last) {
    for (Iterator entry = first; entry != last; ++entry) xmlLog_->add(*entry);
    return xmlLog_->appendBatch(path);
}

bool QVAPILogger::startNewFile(const std::string& path) {
    boost::system::error_code ignored;
    boost::filesystem::create_directories(boost::filesystem::path(path).parent_path(), ignored);
    needsNewFile_ = !logging::XmlLog::create(path);
    if (needsNewFile_) return false;

    std::lock_guard<std::mutex> lock(mutex);
    writtenInXml = 0;
    rollXmlRequested = false;
    return true;
}

void QVAPILogger::initXMLLog() {
    std::lock_guard<std::mutex> fileLock(fileMutex_);
    startNewFile(getLogFilePath());
}

void QVAPILogger::changeFolder(std::string newFolder) {
    std::lock_guard<std::mutex> fileLock(fileMutex_);
    std::string path;
    {
        // Entries already queued go to the new folder too, because the writer reads the path only
        // when it takes a batch, under fileMutex_.
        std::lock_guard<std::mutex> lock(mutex);
        folder = std::move(newFolder);
        path = logFilePathLocked();
    }
    startNewFile(path);
}

bool QVAPILogger::writeToXMLFile(LogMessageData entry) {
    std::lock_guard<std::mutex> fileLock(fileMutex_);
    return appendEntries(getLogFilePath(), &entry, &entry + 1) == 1;
}

std::string QVAPILogger::messageBodyToString(BodyType type) {
    // The unsigned index lets one comparison catch both ends, as a negative number would turn into
    // a very large one.
    const std::size_t index = static_cast<std::size_t>(type);
    if (index >= std::size(c_bodyTypeNames)) return "Invalid body type";
    return c_bodyTypeNames[index];
}

void QVAPILogger::logRequesteData(std::shared_ptr<Message> message) {
    if (!message) return;
    logMsg(logging::DEBUG, messageText(*message), logging::Indent0);
}

void QVAPILogger::logResponseData(Message const& message) {
    logMsg(logging::DEBUG, messageText(message), logging::Indent0);
}

std::string QVAPILogger::constructLogMessage(const LogMessageData& entry) {
    std::string line = logging::clockTimeStamp(entry.timestamp) + " [" + logging::severityWord(entry.severity) + "] ";
    for (std::int32_t level = 0; level < entry.indentLevel; ++level) line += "\t- ";
    return line + entry.message;
}

std::string QVAPILogger::getFolder() const {
    std::lock_guard<std::mutex> lock(mutex);
    return folder;
}

std::string QVAPILogger::getLogFilePath() const {
    std::lock_guard<std::mutex> lock(mutex);
    return logFilePathLocked();
}

// Separate from getLogFilePath for callers that already hold mutex, which cannot be locked twice
// by one thread.
std::string QVAPILogger::logFilePathLocked() const { return folder + c_pathSeparator + c_logFileName; }

std::size_t QVAPILogger::pendingCount() const {
    std::lock_guard<std::mutex> lock(mutex);
    return queue.size() + inFlight_ + dropReport_.size();
}

std::uint64_t QVAPILogger::writtenCount() const {
    std::lock_guard<std::mutex> lock(mutex);
    return nextIdToWrite;
}

std::uint64_t QVAPILogger::droppedCount() const {
    std::lock_guard<std::mutex> lock(mutex);
    return droppedTotal_;
}

std::size_t QVAPILogger::peakQueueLength() const {
    std::lock_guard<std::mutex> lock(mutex);
    return peakQueueLength_;
}
