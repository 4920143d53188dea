// The USB transport's own cost over the simulated bridge, next to the same work done on the bridge
// alone: one request/response exchange with an instant reply, and a stream of image packets read
// through receiveMessage. Heap allocations per exchange and per packet are counters of the
// transport's runs.
#include <benchmark/benchmark.h>

#include "AllocationCounter.h"
#include "comm/UsbComm.h"
#include "protocol/Message.h"
#include "support/SimulatedBridge.h"
#include "support/UsbTestKit.h"

namespace {

// Packet ids and the loop counters are 16 bits wide, so this cannot exceed 65535.
constexpr std::uint16_t c_packets = 10000;
constexpr std::size_t c_words = 1024;
// The bare readers take a frame in two reads, these bytes first and then the body.
constexpr std::uint32_t c_headerLength = 10;

// The members are initialised in the order written, and it matters: the device comes from the
// bridge, the endpoint from the device and the handle from the endpoint. Destruction runs
// backwards, so the transport goes before the installed API and the bridge.
struct Rig {
    std::shared_ptr<sim::SimulatedBridge> bridge = std::make_shared<sim::SimulatedBridge>();
    sim::ScopedFtdiApi installed{bridge};
    sim::RecordingHandler handler;
    UsbComm comm;
    sim::SimulatedDevice& device = bridge->addDevice();
    std::shared_ptr<Endpoint> endpoint = sim::openDirect(*bridge, device);
    ftdi::Handle handle = std::static_pointer_cast<UsbEndpoint>(endpoint)->handle;

    Rig() {
        bridge->setLogging(false);
        handler.setComm(&comm);
    }

    // Reads `length` bytes the way the transport does: wait for the first byte, then read.
    bool readBare(char* into, std::uint32_t length) {
        std::uint32_t queued = 0, outgoing = 0, events = 0;
        // Spins without sleeping, so no wake-up delay enters the figures. A failed status call
        // also ends the wait, and the read below then decides the result.
        while (bridge->FT_GetStatus(handle, &queued, &outgoing, &events) == ftdi::StatusOk && queued == 0) {
        }
        std::uint32_t read = 0;
        // A short read is a failure, even when the status is good.
        return bridge->FT_Read(handle, into, length, &read) == ftdi::StatusOk && read == length;
    }
};

// Joins replies with ids 0 to 9999 back to back. Both stream benchmarks build it once, before
// their loops.
sim::Bytes packetStream() {
    sim::Bytes stream;
    for (std::uint16_t id = 0; id < c_packets; ++id) {
        const auto packet = sim::packetReply(id, c_words);
        stream.insert(stream.end(), packet.begin(), packet.end());
    }
    return stream;
}

void perItem(benchmark::State& state, std::uint64_t allocations, std::int64_t items) {
    // With no finished iteration the divisor becomes 1, which avoids a division by zero.
    state.counters["allocations/item"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(items ? items : 1));
}

void BM_UsbExchange(benchmark::State& state) {
    Rig rig;
    rig.device.onWrite(sim::echoBack());
    // Request and response template are shared by all iterations; only the context is made anew,
    // and its allocations count.
    const auto request = sim::echoRequest(sim::Bytes(12, 'x'), rig.endpoint);
    const auto response = sim::responseTemplate();
    // Read after the set-up, so that building the rig and the request stays out of the count.
    const std::uint64_t before = bench::allocations();
    for (auto _ : state) {
        auto context = std::make_shared<MessageContext>(request, response, rig.endpoint, PriorityNormal,
                                                        &rig.handler, "bench");
        rig.comm.sendMessage(context);
        // Checked without waiting: the whole exchange must be over when sendMessage returns.
        if (context->promise->getStatus() != qv::IPromise::StatusDone) {
            state.SkipWithError("exchange failed");
            break;
        }
    }
    perItem(state, bench::allocations() - before, state.iterations());
    state.SetItemsProcessed(state.iterations());
}
// Rates are based on wall-clock time and not on the CPU time of the thread.
BENCHMARK(BM_UsbExchange)->UseRealTime();

// The same exchange on the bridge alone: drain, write the request, read header and body.
void BM_BridgeExchange(benchmark::State& state) {
    Rig rig;
    rig.device.onWrite(sim::echoBack());
    // Serialised once, so the loop below measures calls to the bridge and no message building.
    const auto request = sim::echoRequest(sim::Bytes(12, 'x'), rig.endpoint)->getBuffer();
    char reply[64];
    for (auto _ : state) {
        std::uint32_t queued = 0, outgoing = 0, events = 0, written = 0;
        rig.bridge->FT_GetStatus(rig.handle, &queued, &outgoing, &events);
        rig.bridge->FT_Write(rig.handle, request->data, static_cast<std::uint32_t>(request->count), &written);
        // 10 header bytes and 12 body bytes, 22 of the 64 in `reply`. The body is read only if the
        // header came in whole.
        if (!rig.readBare(reply, c_headerLength) || !rig.readBare(reply + c_headerLength, 12)) {
            state.SkipWithError("exchange failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BridgeExchange)->UseRealTime();

void BM_UsbPacketStream(benchmark::State& state) {
    Rig rig;
    // The handler takes no packet, yet responses() still counts them, which the check after the
    // loop relies on.
    rig.handler.setAnswer([](const Message&) { return false; });
    const sim::Bytes stream = packetStream();
    const auto request = sim::echoRequest(sim::Bytes(2, 'x'), rig.endpoint);
    auto context = std::make_shared<MessageContext>(request, sim::responseTemplate(PacketRequestType), rig.endpoint,
                                                    PriorityNormal, &rig.handler, "bench");
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // responses() runs on over all iterations, so each one compares against its own starting
        // value.
        const std::size_t before = rig.handler.responses();
        rig.device.schedule(stream);
        const std::uint64_t allocatedBefore = bench::allocations();
        state.ResumeTiming();
        // One call is expected to deliver one packet; a call that delivers none shows up as a
        // shortfall below.
        for (std::uint16_t i = 0; i < c_packets; ++i) rig.comm.receiveMessage(context);
        state.PauseTiming();
        // Gathered while the timer is paused, and leaves out what schedule() allocated before the
        // loop.
        allocations += bench::allocations() - allocatedBefore;
        if (rig.handler.responses() - before != c_packets) {
            state.SkipWithError("packets lost");
            break;
        }
        state.ResumeTiming();
    }
    perItem(state, allocations, state.iterations() * c_packets);
    state.SetItemsProcessed(state.iterations() * c_packets);
    // A frame is 10 + 2 + 2 * 1024 = 2060 bytes, so one iteration moves 20600000 bytes.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_UsbPacketStream)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same stream read from the bridge alone: header, then body, packet by packet.
void BM_BridgePacketStream(benchmark::State& state) {
    Rig rig;
    const sim::Bytes stream = packetStream();
    // Reused for every packet, so the loop itself allocates nothing for frames.
    std::vector<char> frame(c_headerLength + 2 + 2 * c_words);
    for (auto _ : state) {
        state.PauseTiming();
        rig.device.schedule(stream);
        state.ResumeTiming();
        for (std::uint16_t i = 0; i < c_packets; ++i) {
            if (!rig.readBare(frame.data(), c_headerLength) ||
                !rig.readBare(frame.data() + c_headerLength, 2 + 2 * c_words)) {
                state.SkipWithError("packets lost");
                break;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * c_packets);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_BridgePacketStream)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
