// How fast the logger moves entries into "LOG.xml", and what one batch costs as the file grows.
//
// Sustained: four threads log packet traces, as fast as they can (rate 0) or at a fixed total
// rate, and keep logging past the roll; the time is from the first entry logged until the files
// asked for are complete (written up to their roll), so the figure is the rate into the file
// from its first entry to its roll, not that of a tail waiting for the writer's period. Counters:
// entries/s written, the longest the queue grew and the entries lost to the bounded queue.
//
// Append: one batch of entries (formatting and write) appended to a file that already holds the
// given number of entries, with the bytes read per batch; flat when the cost follows the batch.
//
// Everything is written under a fresh temporary HOME, never the real one.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <unistd.h>

#include "diagnostics/Logger.h"
#include "diagnostics/XmlLog.h"

namespace {

constexpr int c_threads = 4;
using Clock = std::chrono::steady_clock;

std::string g_home;
std::atomic<int> g_folderNumber{0};

std::string freshFolder() { return g_home + "/logs" + std::to_string(g_folderNumber++); }

// What the camera traces for each packet response; about as long as the real text.
std::string packetTrace(std::uint64_t index) {
    return "PacketRequest Response Data | Packet Id: " + std::to_string(index) + " | Words: 512 | Status: 0";
}

// Logs entries [first, total) stepping by c_threads, each at its due time when `perSecond` is set.
void produce(QVAPILogger& logger, std::uint64_t first, std::uint64_t total, std::int64_t perSecond,
             Clock::time_point start) {
    for (std::uint64_t i = first; i < total; i += c_threads) {
        if (perSecond > 0) {
            const auto due = start + std::chrono::nanoseconds(static_cast<std::int64_t>(i) * 1000000000 / perSecond);
            if (Clock::now() < due) std::this_thread::sleep_until(due);
        }
        logger.logMsg(logging::DEBUG, packetTrace(i), logging::Indent0);
    }
}

// range(0): total entries per second, 0 for as fast as the threads go; range(1): files timed.
void BM_SustainedIntoFiles(benchmark::State& state) {
    const std::int64_t perSecond = state.range(0);
    const auto files = static_cast<std::uint64_t>(state.range(1));
    const std::uint64_t timed = files * QVAPILogger::c_entriesPerFile;
    // One file more is logged, so that the timed files never wait for a last, short batch.
    const std::uint64_t logged = timed + QVAPILogger::c_entriesPerFile;
    std::uint64_t written = 0;
    std::size_t peakQueue = 0;
    std::uint64_t dropped = 0;
    for (auto _ : state) {
        QVAPILogger logger(freshFolder());
        const auto start = Clock::now();
        std::vector<std::thread> producers;
        for (int t = 0; t < c_threads; ++t) {
            producers.emplace_back(produce, std::ref(logger), t, logged, perSecond, start);
        }
        while (logger.writtenCount() < timed && (logger.droppedCount() == 0 || perSecond == 0 ||
                                                 Clock::now() - start < std::chrono::seconds(60))) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        const auto complete = Clock::now();
        for (std::thread& producer : producers) producer.join();
        state.SetIterationTime(std::chrono::duration<double>(complete - start).count());
        written += timed;
        peakQueue = std::max(peakQueue, logger.peakQueueLength());
        dropped += logger.droppedCount();
    }
    state.counters["entries/s"] = benchmark::Counter(static_cast<double>(written), benchmark::Counter::kIsRate);
    state.counters["peak_queue"] = static_cast<double>(peakQueue);
    state.counters["dropped"] = static_cast<double>(dropped);
}
BENCHMARK(BM_SustainedIntoFiles)
    ->ArgNames({"rate", "files"})
    ->Args({0, 1})
    ->Args({100000, 1})
    ->Args({250000, 1})
    ->Args({0, 10})
    ->Args({250000, 10})
    ->Args({400000, 10})
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

std::uint64_t bytesReadByThisThread() {
    std::ifstream in("/proc/thread-self/io");
    std::string name;
    std::uint64_t value = 0;
    while (in >> name >> value) {
        if (name == "rchar:") return value;
    }
    return 0;
}

void addEntries(logging::XmlLog& log, std::uint64_t first, std::uint64_t count) {
    LogMessageData entry;
    entry.severity = logging::DEBUG;
    entry.threadId = 4242;
    for (std::uint64_t i = first; i < first + count; ++i) {
        entry.logId = i;
        entry.timestamp = std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now());
        entry.message = packetTrace(i) + "\n";
        log.add(entry);
    }
}

// range(0): entries per batch; range(1): entries in the file before the first batch.
void BM_AppendBatch(benchmark::State& state) {
    const auto batch = static_cast<std::uint64_t>(state.range(0));
    const auto inFile = static_cast<std::uint64_t>(state.range(1));
    const std::string folder = freshFolder();
    boost::filesystem::create_directories(folder);
    const std::string path = folder + "/LOG.xml";
    logging::XmlLog log;
    if (!logging::XmlLog::create(path)) {
        state.SkipWithError("cannot create the log");
        return;
    }
    for (std::uint64_t filled = 0; filled < inFile; filled += 1000) {
        addEntries(log, filled, std::min<std::uint64_t>(1000, inFile - filled));
        log.appendBatch(path);
    }
    std::uint64_t next = inFile;
    const std::uint64_t readBefore = bytesReadByThisThread();
    for (auto _ : state) {
        addEntries(log, next, batch);
        next += batch;
        if (log.appendBatch(path) != batch) state.SkipWithError("append failed");
    }
    const std::uint64_t readAfter = bytesReadByThisThread();
    state.counters["entries_in_file_after"] = static_cast<double>(next);
    state.counters["entries/s"] = benchmark::Counter(static_cast<double>(next - inFile), benchmark::Counter::kIsRate);
    state.counters["read_B_per_batch"] =
        static_cast<double>(readAfter - readBefore) / static_cast<double>(state.iterations());
    boost::system::error_code ignored;
    boost::filesystem::remove_all(folder, ignored);
}
// For each batch size, a file near its first entry and one whose batches end at the roll size.
void registerAppendBatches() {
    struct Sizes {
        std::int64_t batch;
        std::int64_t iterations;
        int repetitions;
    };
    for (const Sizes& sizes : {Sizes{1, 2000, 1}, Sizes{1000, 10, 1}, Sizes{10000, 1, 5}}) {
        const std::int64_t nearRoll =
            static_cast<std::int64_t>(QVAPILogger::c_entriesPerFile) - sizes.batch * sizes.iterations;
        for (std::int64_t inFile : {std::int64_t{1000}, nearRoll}) {
            auto* append = benchmark::RegisterBenchmark("BM_AppendBatch", BM_AppendBatch)
                               ->ArgNames({"batch", "in_file"})
                               ->Args({sizes.batch, inFile})
                               ->Iterations(sizes.iterations)
                               ->UseRealTime()
                               ->Unit(benchmark::kMicrosecond);
            if (sizes.repetitions > 1) append->Repetitions(sizes.repetitions);
        }
    }
}

// The time stamp of consecutive entries, with the second kept, and formatted whole for each.
void BM_TimeStampKeptPerSecond(benchmark::State& state) {
    logging::TimeStampFormatter formatter;
    logging::TimeStamp time(std::chrono::microseconds(1715913000000000));
    for (auto _ : state) {
        benchmark::DoNotOptimize(formatter.format(time).data());
        time += std::chrono::microseconds(3);
    }
}
BENCHMARK(BM_TimeStampKeptPerSecond);

void BM_TimeStampFormattedWhole(benchmark::State& state) {
    logging::TimeStamp time(std::chrono::microseconds(1715913000000000));
    for (auto _ : state) {
        benchmark::DoNotOptimize(logging::xmlTimeStamp(time));
        time += std::chrono::microseconds(3);
    }
}
BENCHMARK(BM_TimeStampFormattedWhole);

// The temporary HOME that every logger of the run writes under, made before any benchmark runs
// and removed when the program ends.
class TemporaryHome {
public:
    TemporaryHome() {
        g_home = (boost::filesystem::temp_directory_path() / "qvapi-bench-home-XXXXXX").string();
        if (mkdtemp(g_home.data()) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        setenv("HOME", g_home.c_str(), 1);
        registerAppendBatches();
    }
    ~TemporaryHome() {
        boost::system::error_code ignored;
        boost::filesystem::remove_all(g_home, ignored);
    }
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;
};
const TemporaryHome g_temporaryHome;

}  // namespace

BENCHMARK_MAIN();
