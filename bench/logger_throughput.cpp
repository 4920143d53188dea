// Measures how fast the logger's writer moves entries into "LOG.xml". Several threads log N
// entries, either as fast as they can (a burst) or at a fixed total rate; the program reports the
// entries per second written (from the first entry logged until the last one is in the file), the
// longest the queue grew and the entries lost to the bounded queue.
//
// Everything is written under a fresh temporary HOME, never the real one.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <unistd.h>

#include "diagnostics/Logger.h"

namespace {

constexpr int c_threads = 4;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

struct Result {
    double loggedSeconds;
    double writtenSeconds;
    std::uint64_t written;
    std::size_t peakQueue;
    std::uint64_t dropped;
};

// Logs `entries` entries from c_threads threads; `perSecond` 0 logs without pause.
Result run(const std::string& folder, int entries, int perSecond) {
    QVAPILogger logger(folder);
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < c_threads; ++t) {
        threads.emplace_back([&logger, t, entries, perSecond, start] {
            for (int i = t; i < entries; i += c_threads) {
                if (perSecond > 0) {
                    std::this_thread::sleep_until(start + std::chrono::microseconds(1000000LL * i / perSecond));
                }
                logger.logMsg(logging::DEBUG, "PacketRequest Response Data | Packet id: " + std::to_string(i),
                              logging::Indent0);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    const auto logged = Clock::now();
    while (logger.pendingCount() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto written = Clock::now();
    return {Seconds(logged - start).count(), Seconds(written - start).count(), logger.writtenCount(),
            logger.peakQueueLength(), logger.droppedCount()};
}

void report(const char* mode, int entries, const Result& result) {
    std::printf("%-8s %9d %11.3f %12.3f %17.0f %11zu %8llu\n", mode, entries, result.loggedSeconds,
                result.writtenSeconds, result.written / result.writtenSeconds, result.peakQueue,
                static_cast<unsigned long long>(result.dropped));
}

}  // namespace

int main() {
    std::string home = (boost::filesystem::temp_directory_path() / "qvapi-bench-home-XXXXXX").string();
    if (mkdtemp(home.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    setenv("HOME", home.c_str(), 1);

    std::printf("%-8s %9s %11s %12s %17s %11s %8s\n", "mode", "entries", "logged [s]", "written [s]",
                "written entries/s", "peak queue", "dropped");
    int run_id = 0;
    for (int entries : {10000, 100000}) {
        const std::string folder = home + "/.qvapi/logs" + std::to_string(run_id++);
        report("burst", entries, run(folder, entries, 0));
    }
    for (int entries : {10000, 100000}) {
        const std::string folder = home + "/.qvapi/logs" + std::to_string(run_id++);
        report("20k/s", entries, run(folder, entries, 20000));
    }
    boost::system::error_code ignored;
    boost::filesystem::remove_all(home, ignored);
    return 0;
}
