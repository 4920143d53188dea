// Whole image downloads through the sensor, next to the bare reading of the same stream in the
// same run, and the reassembly path on its own.
//
// Over UDP the camera emulator on 127.0.0.1 streams 640 x 480, 2000 x 3000 and 4096 x 4096
// frames (512 words a packet) unpaced, with 0, 1 and 5 % of the packets left out of the first
// stream and sent when asked again, with the packets reordered within windows of 16, and with
// 30 % of them sent twice; and, on the smallest frame, paced one packet every 50 us or so and
// reordered within windows of 16 and of 64, where the reading keeps up with the stream. The
// rows count the missing-packet requests, the packets they asked for again and those the
// transport dropped as stale (copies that came after their download). A download is timed from startDownload() to the end of the
// promise's wait; the bare loop sends the same StartDownload request from a socket of its own
// and is timed from the send to the last packet of the stream (a blocking recvfrom, one datagram a
// call).
// CPU time is the whole process's, the emulator's sending included on both sides; peak memory is
// the most heap the run held beyond what it started with.
//
// Over USB the simulated bridge holds the whole stream when the download starts; the bridge's own
// rate is the same stream read header by body through its calls alone.
//
// The reassembly path alone: packet messages handed straight to the reassembler, time and heap
// allocations per packet.
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "AllocationCounter.h"
#include "comm/EthComm.h"
#include "comm/IOServicePool.h"
#include "comm/UsbComm.h"
#include "devices/Camera.h"
#include "devices/Request.h"
#include "imaging/Image.h"
#include "imaging/ImageProcessor.h"
#include "imaging/Sensor.h"
#include "protocol/Message.h"
#include "support/CameraEmulator.h"
#include "support/Frames.h"
#include "support/ImageStream.h"
#include "support/SimulatedBridge.h"
#include "support/UsbTestKit.h"

namespace {

using Clock = std::chrono::steady_clock;
using qvtest::Bytes;
using qvtest::ImageScript;

// A word is two bytes here: bridgeOnly() sizes its buffer with 2 * c_wordsPerPacket, so raising
// this constant enlarges that buffer with it.
constexpr std::uint32_t c_wordsPerPacket = 512;

struct FrameSize {
    std::uint16_t width;
    std::uint16_t height;
    int rounds;
};
constexpr FrameSize c_frames[] = {{640, 480, 21}, {2000, 3000, 9}, {4096, 4096, 5}};

// What the camera's first stream does to the image's packets.
struct Pattern {
    const char* name;
    double lossRate;         // left out, sent when asked again
    unsigned reorderWindow;  // ids shuffled within windows of this many
    double duplicateRate;    // sent twice in a row
    bool paced = false;      // one packet every c_pacedPause; on the smallest frame only
};
constexpr Pattern c_patterns[] = {
    {"0 % loss", 0.0, 0, 0.0},        {"1 % loss", 0.01, 0, 0.0},        {"5 % loss", 0.05, 0, 0.0},
    {"reorder 16", 0.0, 16, 0.0},     {"30 % twice", 0.0, 0, 0.3},       {"paced, re 16", 0.0, 16, 0.0, true},
    {"paced, re 64", 0.0, 64, 0.0, true},
};
constexpr std::chrono::microseconds c_pacedPause{50};

// The process clock adds up the CPU time of all threads, so on several cores the difference
// between two calls can exceed the wall time between them. Only such differences are used.
double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

double mean(const std::vector<double>& values) {
    if (values.empty()) return 0;
    double sum = 0;
    for (const double value : values) sum += value;
    return sum / static_cast<double>(values.size());
}

// Takes its values by copy, so sorting leaves the caller's samples in round order. An even count
// gives the upper of the two middle values: {1, 2, 3, 4} picks index 2, which is 3. An empty list
// gives 0.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Sets only the size and packet length; the other fields of the script keep their defaults. The
// UDP, reassembly and USB sections all describe their frames through it.
ImageScript scriptOf(const FrameSize& frame) {
    ImageScript script;
    script.width = frame.width;
    script.height = frame.height;
    script.wordsPerPacket = c_wordsPerPacket;
    return script;
}

// The packets of one frame as the camera sends them, made once.
struct Stream {
    // Declared first because the constructor's body asks it for the packet count and the packet
    // bodies.
    ImageScript script;
    // Holds the packets left out of the first stream too, so that they can be sent when asked for.
    // Shared pointers let repeated runs send the same bytes without copying a frame.
    std::vector<std::shared_ptr<const Bytes>> packets;  // network frames, by id
    std::vector<std::uint16_t> first;                   // the ids of the first stream, in order

    Stream(const FrameSize& frame, const Pattern& pattern) : script(scriptOf(frame)) {
        std::mt19937 random(12345);
        std::uniform_real_distribution<double> chance(0.0, 1.0);
        for (std::uint32_t id = 0; id < script.packetCount(); ++id) {
            const auto packet = static_cast<std::uint16_t>(id);
            packets.push_back(std::make_shared<const Bytes>(
                qvtest::responseFrame(PacketRequestType, script.packetBody(packet), 0, 0, 0)));
            if (chance(random) < pattern.lossRate) continue;
            first.push_back(packet);
            if (chance(random) < pattern.duplicateRate) first.push_back(packet);
        }
        for (std::size_t at = 0; pattern.reorderWindow > 1 && at < first.size(); at += pattern.reorderWindow) {
            const auto end = std::min(first.size(), at + pattern.reorderWindow);
            std::shuffle(first.begin() + static_cast<std::ptrdiff_t>(at), first.begin() + static_cast<std::ptrdiff_t>(end),
                         random);
        }
    }
    std::vector<qvtest::StreamDatagram> datagrams(const std::vector<std::uint16_t>& ids) const {
        std::vector<qvtest::StreamDatagram> out;
        out.reserve(ids.size());
        for (const std::uint16_t id : ids) {
            if (id < packets.size()) out.push_back({packets[id], std::nullopt});
        }
        return out;
    }
};

struct Run {
    double wall = 0;
    double cpu = 0;
    std::size_t requests = 0;  // missing-packet requests
    std::size_t rerequested = 0;
    std::uint64_t stale = 0;  // packets the transport dropped as another download's
    double peakMegabytes = 0;
    bool ok = true;
};

struct Summary {
    std::vector<double> wall, cpu, peak;
    std::vector<double> requests, rerequested, stale;
    bool ok = true;
    void add(const Run& run) {
        wall.push_back(run.wall);
        cpu.push_back(run.cpu);
        peak.push_back(run.peakMegabytes);
        requests.push_back(static_cast<double>(run.requests));
        rerequested.push_back(static_cast<double>(run.rerequested));
        stale.push_back(static_cast<double>(run.stale));
        ok = ok && run.ok;
    }
};

// --- UDP -----------------------------------------------------------------------------------------

class UdpBench {
public:
    // The camera has its endpoint and transport before the sensor is built on it, and the sensor
    // is registered with the transport before a download can start.
    UdpBench() {
        camera_.setCameraInfo(qv::ICamera::Info{});
        camera_.setEndpoint(emulator_.endpoint());
        camera_.setComm(transport_);
        sensor_ = std::make_unique<Sensor>(0, qv::ICamera::Model{}, camera_);
        transport_->addHandler(sensor_.get());
    }
    // The transport was given a raw pointer to the sensor, so it is closed and the handler removed
    // before the sensor is destroyed.
    ~UdpBench() {
        transport_->close();
        transport_->removeHandler(sensor_.get());
        sensor_.reset();
    }

    void serve(const Stream& stream, const Pattern& pattern) {
        qvtest::ReplyScript download;
        download.body = stream.script.startDownloadBody();
        download.follow = [&stream](const qvtest::RecordedRequest&) { return stream.datagrams(stream.first); };
        if (pattern.paced) {
            download.followBurst = 1;
            download.followPause = c_pacedPause;
        }
        emulator_.onRequest(StartDownloadType, download);
        qvtest::ReplyScript again;
        again.copies = 0;
        again.follow = [&stream](const qvtest::RecordedRequest& request) {
            return stream.datagrams(request.frame ? qvtest::requestedIds(request.frame->body)
                                                  : std::vector<std::uint16_t>{});
        };
        emulator_.onRequest(PacketRequestType, again);
    }

    Run library(const Stream& stream) {
        Run run;
        const std::size_t requestsBefore = emulator_.requestCount();
        const std::uint64_t staleBefore = transport_->drops().stale;
        const std::int64_t liveBefore = bench::liveBytes();
        bench::resetPeak();
        const double cpu = cpuSeconds();
        const auto start = Clock::now();
        qv::IPromise* promise = sensor_->startDownload();
        run.ok = promise->wait() == qv::IPromise::StatusDone;
        run.wall = seconds(Clock::now() - start);
        run.cpu = cpuSeconds() - cpu;
        promise->release();
        run.peakMegabytes = static_cast<double>(bench::peakBytes() - liveBefore) / 1e6;
        const auto requests = emulator_.requests();
        for (std::size_t i = requestsBefore; i < requests.size(); ++i) {
            if (requests[i].frame && requests[i].frame->bodyType == PacketRequestType) {
                ++run.requests;
                run.rerequested += qvtest::requestedIds(requests[i].frame->body).size();
            }
        }
        const qv::IImage* image = sensor_->getImage();
        run.ok = run.ok && image && image->getBufferLength() == stream.script.pixelCount();
        emulator_.finishStreams();
        // Copies that come after the download are dropped as they arrive: counted once all are in.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        run.stale = transport_->drops().stale - staleBefore;
        return run;
    }

    // The same request from a socket of its own; the first stream read one datagram at a time.
    Run bare(const Stream& stream) {
        Run run;
        const int fd = qvtest::bindUdp(INADDR_LOOPBACK, 0);
        // Asks for the same receive buffer as the library's transport, so that neither side gains
        // from a larger one.
        const int size = static_cast<int>(EthComm::c_receiveBufferSize);
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        RequestMessage request(StartDownloadType, SeqCrc16FooterType);
        request.updateEndpoint(emulator_.endpoint(), -1);
        const auto bytes = request.getBuffer();
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(emulator_.port());
        char buffer[EthComm::c_datagramSize];
        // Packets left out of the first stream are neither expected nor requested here. With loss,
        // the table therefore sets a library run that includes the repair against a bare run
        // without it.
        const std::size_t expected = stream.first.size() + 1;  // the answer, then the stream
        std::size_t received = 0;
        const double cpu = cpuSeconds();
        const auto start = Clock::now();
        // Starting at the send time gives a wall time of 0 if nothing arrives at all.
        auto last = start;
        // A receive that waits longer than this means the rest was lost.
        const timeval patience{0, 200000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        ::sendto(fd, bytes->data, bytes->count, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        // Ends when the count is reached or a receive fails, the 200 ms timeout included.
        // Datagrams are only counted; their contents and order are not checked.
        while (received < expected) {
            sockaddr_in from{};
            socklen_t length = sizeof from;
            if (::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length) <= 0) break;
            ++received;
            // Taken after each datagram, so a final timeout does not lengthen the wall time: if
            // the last packet comes at 5 ms and the wait then runs out, the result is 5 ms, not
            // 205 ms.
            last = Clock::now();
        }
        run.wall = seconds(last - start);
        run.cpu = cpuSeconds() - cpu;
        run.ok = received == expected;
        ::close(fd);
        emulator_.finishStreams();
        return run;
    }

private:
    // The order of these members matters: the transport is built from the pool, and destruction in
    // reverse order takes the camera and transport down before the pool and the emulator.
    qvtest::CameraEmulator emulator_{2};
    std::shared_ptr<IOServicePool> pool_ = std::make_shared<IOServicePool>();
    std::shared_ptr<EthComm> transport_ = std::make_shared<EthComm>(0, pool_);
    Camera camera_;
    std::unique_ptr<Sensor> sensor_;
};

void udpDownloads() {
    std::printf("UDP: whole downloads from the camera emulator on 127.0.0.1, %u words a packet; medians, and the mean "
                "of the missing-packet requests a download\n",
                c_wordsPerPacket);
    std::printf("%-11s %-12s %10s %10s  %10s %10s  %7s %8s %9s %7s %9s  %s\n", "frame", "stream", "bare wall",
                "bare CPU", "lib wall", "lib CPU", "ratio", "requests", "re-asked", "stale", "peak MB", "");
    UdpBench bench;
    for (const FrameSize& frame : c_frames) {
        for (const Pattern& pattern : c_patterns) {
            if (pattern.paced && &frame != &c_frames[0]) continue;
            const Stream stream(frame, pattern);
            bench.serve(stream, pattern);
            Summary bare, library;
            bench.library(stream);  // warm-up: sockets, slots and pools at their working size
            for (int round = 0; round < frame.rounds; ++round) {
                bare.add(bench.bare(stream));
                library.add(bench.library(stream));
            }
            const double ratio = median(library.wall) / median(bare.wall);
            std::printf("%4ux%-6u %-12s %8.2fms %8.2fms  %8.2fms %8.2fms  %7.2f %8.2f %9.0f %7.0f %9.1f  %s\n",
                        frame.width, frame.height, pattern.name, median(bare.wall) * 1e3, median(bare.cpu) * 1e3,
                        median(library.wall) * 1e3, median(library.cpu) * 1e3, ratio, mean(library.requests),
                        median(library.rerequested), median(library.stale), median(library.peak),
                        bare.ok && library.ok ? "" : "(incomplete runs)");
        }
    }
}

// --- The reassembly path alone ---------------------------------------------------------------------

void reassemblyPath() {
    const FrameSize frame{2000, 3000, 5};
    const Stream stream(frame, c_patterns[0]);
    std::vector<std::shared_ptr<ResponseMessage>> messages;
    for (const auto& packet : stream.packets) {
        auto message = std::make_shared<ResponseMessage>(PacketRequestType, SeqCrc16FooterType);
        message->parse(reinterpret_cast<const char*>(packet->data()), packet->size());
        messages.push_back(message);
    }
    // A camera and a sensor on a transport, as a download has them.
    qvtest::CameraEmulator camera;
    auto pool = std::make_shared<IOServicePool>();
    auto transport = std::make_shared<EthComm>(0, pool);
    Camera owner;
    owner.setCameraInfo(qv::ICamera::Info{});
    owner.setEndpoint(camera.endpoint());
    owner.setComm(transport);
    Sensor sensor(0, qv::ICamera::Model{}, owner);
    const auto sender = camera.endpoint();

    std::vector<double> perPacket;
    std::uint64_t allocations = 0;
    std::size_t measured = 0;
    for (int round = 0; round < frame.rounds; ++round) {
        Request request(*transport, StartDownloadType);
        auto context = request.makeContext(camera.endpoint(), PriorityNormal, sensor, "bench");
        const DownloadMetadata_t metadata{frame.width, frame.height, 1.0f, static_cast<int>(c_wordsPerPacket), 1.0f};
        ImageProcessor processor(context, metadata, sensor, owner);
        const std::size_t last = messages.size() - 1;
        const std::uint64_t allocatedBefore = bench::allocations();
        const auto start = Clock::now();
        for (std::size_t i = 0; i < last; ++i) processor.receiveMessage(*messages[i], sender, context);
        const double elapsed = seconds(Clock::now() - start);
        allocations += bench::allocations() - allocatedBefore;
        measured += last;
        perPacket.push_back(elapsed / static_cast<double>(last));
        processor.receiveMessage(*messages[last], sender, context);  // the completion, not measured
    }
    transport->close();
    std::printf("\nReassembly path alone (2000 x 3000, %zu packets of %u words): %.0f ns a packet (median of %d), "
                "%.4f heap allocations a packet\n",
                messages.size(), c_wordsPerPacket, median(perPacket) * 1e9, frame.rounds,
                static_cast<double>(allocations) / static_cast<double>(measured));
}

// --- USB -----------------------------------------------------------------------------------------

sim::Bytes usbFrame(BodyType type, const Bytes& body) {
    // The header carries the body's length, so it must be built from the same body that is
    // appended to it.
    sim::Bytes frame = sim::SimulatedBridge::responseHeader(type, static_cast<std::uint32_t>(body.size()));
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

// Runs downloads over a simulated USB device. serve() prepares the frames, library() times the
// sensor's download, and bridgeOnly() times the same bytes read without it. A time of -1 from
// either marks a failed run.
class UsbBench {
public:
    UsbBench() {
        bridge_->setLogging(false);
        camera_.setCameraInfo(qv::ICamera::Info{});
        camera_.setEndpoint(endpoint_);
        camera_.setComm(transport_);
        sensor_ = std::make_unique<Sensor>(0, qv::ICamera::Model{}, camera_);
        transport_->addHandler(sensor_.get());
        // From here on, what the transport writes to the device reaches answer(), which plays the
        // camera.
        device_.onWrite([this](sim::SimulatedDevice& device, const sim::Bytes& frame) { answer(device, frame); });
    }
    ~UsbBench() {
        transport_->close();
        transport_->removeHandler(sensor_.get());
        sensor_.reset();
    }

    // Builds the answer and all packets as one byte stream and also keeps the packets apart,
    // indexed by id, for repeats. Call it only between downloads: answer() reads packets_ without
    // taking the mutex.
    void serve(const ImageScript& script) {
        script_ = script;
        packets_.clear();
        stream_ = usbFrame(StartDownloadType, script.startDownloadBody());
        for (std::uint32_t id = 0; id < script.packetCount(); ++id) {
            packets_.push_back(usbFrame(PacketRequestType, script.packetBody(static_cast<std::uint16_t>(id))));
            stream_.insert(stream_.end(), packets_.back().begin(), packets_.back().end());
        }
    }

    double library() {
        // The camera side's copy of the stream is made before the clock starts, as the bridge's is.
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Refilled for every run, because answer() moves the copy out when the download
            // request arrives.
            prepared_ = stream_;
        }
        const auto start = Clock::now();
        qv::IPromise* promise = sensor_->startDownload();
        const bool done = promise->wait() == qv::IPromise::StatusDone;
        const double wall = seconds(Clock::now() - start);
        promise->release();
        return done ? wall : -1;
    }

    // The stream alone, read through the bridge's calls as the transport reads it.
    double bridgeOnly() {
        // The whole stream is handed to the device before the clock starts, so the time covers
        // reading alone. The copy keeps stream_ intact for later rounds.
        device_.schedule(sim::Bytes(stream_));
        const auto start = Clock::now();
        // Room for a header and the largest packet body: 2 bytes plus 512 two-byte words, 1026
        // bytes in all.
        std::vector<char> frame(qv::V1::ResponseHeaderBody::c_length + 2 + 2 * c_wordsPerPacket);
        const auto handle = std::static_pointer_cast<UsbEndpoint>(endpoint_)->handle;
        // Spins until bytes are queued, then reads exactly the length asked for. A failing status
        // call also ends the spin, and a short read counts as a failure.
        const auto read = [&](char* into, std::uint32_t length) {
            std::uint32_t queued = 0, outgoing = 0, events = 0, got = 0;
            while (bridge_->FT_GetStatus(handle, &queued, &outgoing, &events) == ftdi::StatusOk && queued == 0) {
            }
            return bridge_->FT_Read(handle, into, length, &got) == ftdi::StatusOk && got == length;
        };
        const auto header = static_cast<std::uint32_t>(qv::V1::ResponseHeaderBody::c_length);
        // The first frame is the download answer, its body read as 16 bytes. If
        // startDownloadBody() had another length, all later reads would start at the wrong place.
        bool ok = read(frame.data(), header) && read(frame.data() + header, 16);
        // The packets are used only for their sizes; the bytes come from the device. After one
        // failure, the remaining reads are skipped.
        for (const auto& packet : packets_) {
            ok = ok && read(frame.data(), header) &&
                 read(frame.data() + header, static_cast<std::uint32_t>(packet.size()) - header);
        }
        return ok ? seconds(Clock::now() - start) : -1;
    }

private:
    // Handles what the transport writes. Frames that do not parse, and types other than these two,
    // get no reply. Repeats asked for in one request go out as a single run of bytes, leaving out
    // ids beyond the frame.
    void answer(sim::SimulatedDevice& device, const sim::Bytes& written) {
        const auto parsed = qvtest::parseRequestFrame(Bytes(written.begin(), written.end()));
        if (!parsed) return;
        if (parsed->bodyType == StartDownloadType) {
            std::lock_guard<std::mutex> lock(mutex_);
            device.schedule(std::move(prepared_));
        } else if (parsed->bodyType == PacketRequestType) {
            sim::Bytes again;
            for (const std::uint16_t id : qvtest::requestedIds(parsed->body)) {
                if (id < packets_.size()) again.insert(again.end(), packets_[id].begin(), packets_[id].end());
            }
            device.schedule(std::move(again));
        }
    }

    // Keep this order: the API wrapper, device and endpoint are all initialised from the bridge,
    // so it must come first.
    std::shared_ptr<sim::SimulatedBridge> bridge_ = std::make_shared<sim::SimulatedBridge>();
    sim::ScopedFtdiApi installed_{bridge_};
    std::shared_ptr<UsbComm> transport_ = std::make_shared<UsbComm>();
    sim::SimulatedDevice& device_ = bridge_->addDevice();
    std::shared_ptr<Endpoint> endpoint_ = sim::openDirect(*bridge_, device_);
    Camera camera_;
    std::unique_ptr<Sensor> sensor_;
    ImageScript script_;
    std::vector<sim::Bytes> packets_;
    sim::Bytes stream_;
    std::mutex mutex_;     // over prepared_, which the answer takes on the exchange's thread
    sim::Bytes prepared_;  // the copy of the stream the next StartDownload answer sends
};

void usbDownloads() {
    std::printf("\nUSB: whole downloads from the simulated bridge, %u words a packet; medians\n", c_wordsPerPacket);
    std::printf("%-11s  %12s %12s  %8s\n", "frame", "bridge alone", "download", "of rate");
    UsbBench bench;
    for (const FrameSize& frame : c_frames) {
        bench.serve(scriptOf(frame));
        // A warm-up whose time is discarded.
        bench.library();
        std::vector<double> bridge, library;
        for (int round = 0; round < frame.rounds; ++round) {
            bridge.push_back(bench.bridgeOnly());
            library.push_back(bench.library());
        }
        // The share of the bridge's own rate that a download reaches: 8 ms alone against 10 ms
        // through the library prints 80.0%.
        const double share = median(bridge) / median(library);
        // Failed rounds are stored as -1, so a negative minimum reveals them. They stay in the
        // medians, which makes the marked row's figures unreliable.
        std::printf("%4ux%-6u  %10.2fms %10.2fms  %7.1f%%%s\n", frame.width, frame.height, median(bridge) * 1e3,
                    median(library) * 1e3, share * 100,
                    *std::min_element(bridge.begin(), bridge.end()) < 0 ||
                            *std::min_element(library.begin(), library.end()) < 0
                        ? "  (failed runs)"
                        : "");
    }
}

}  // namespace

// With arguments, only the sections they name: udp, path, usb.
int main(int argc, char** argv) {
    // An argument that names no section matches nothing, so giving only such arguments runs no
    // benchmark and still returns 0.
    const auto wanted = [&](const char* section) {
        if (argc < 2) return true;
        for (int i = 1; i < argc; ++i) {
            if (std::strcmp(argv[i], section) == 0) return true;
        }
        return false;
    };
    // Sections run in this fixed order, whatever the order of the arguments.
    if (wanted("udp")) udpDownloads();
    if (wanted("path")) reassemblyPath();
    if (wanted("usb")) usbDownloads();
    return 0;
}
