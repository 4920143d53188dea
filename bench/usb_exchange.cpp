// The USB transport's own cost, over the simulated bridge: one request/response exchange with an
// instant reply, and a stream of image packets read through receiveMessage.
#include <benchmark/benchmark.h>

#include "comm/UsbComm.h"
#include "protocol/Message.h"
#include "support/SimulatedBridge.h"
#include "support/UsbTestKit.h"

namespace {

struct Rig {
    std::shared_ptr<sim::SimulatedBridge> bridge = std::make_shared<sim::SimulatedBridge>();
    sim::ScopedFtdiApi installed{bridge};
    sim::RecordingHandler handler;
    UsbComm comm;
    sim::SimulatedDevice& device = bridge->addDevice();
    std::shared_ptr<Endpoint> endpoint = sim::openDirect(*bridge, device);

    Rig() {
        bridge->setLogging(false);
        handler.setComm(&comm);
    }
};

void BM_UsbExchange(benchmark::State& state) {
    Rig rig;
    rig.device.onWrite(sim::echoBack());
    const auto request = sim::echoRequest(sim::Bytes(12, 'x'), rig.endpoint);
    const auto response = sim::responseTemplate();
    for (auto _ : state) {
        auto context = std::make_shared<MessageContext>(request, response, rig.endpoint, PriorityNormal,
                                                        &rig.handler, "bench");
        rig.comm.sendMessage(context);
        if (context->promise->getStatus() != qv::IPromise::StatusDone) {
            state.SkipWithError("exchange failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UsbExchange)->UseRealTime();

void BM_UsbPacketStream(benchmark::State& state) {
    constexpr std::uint16_t c_packets = 10000;
    constexpr std::size_t c_words = 1024;
    Rig rig;
    rig.handler.setAnswer([](const Message&) { return false; });
    sim::Bytes stream;
    for (std::uint16_t id = 0; id < c_packets; ++id) {
        const auto packet = sim::packetReply(id, c_words);
        stream.insert(stream.end(), packet.begin(), packet.end());
    }
    const auto request = sim::echoRequest(sim::Bytes(2, 'x'), rig.endpoint);
    for (auto _ : state) {
        state.PauseTiming();
        auto context = std::make_shared<MessageContext>(request, sim::responseTemplate(PacketRequestType),
                                                        rig.endpoint, PriorityNormal, &rig.handler, "bench");
        const std::size_t before = rig.handler.responses();
        rig.device.schedule(stream);
        state.ResumeTiming();
        for (std::uint16_t i = 0; i < c_packets; ++i) rig.comm.receiveMessage(context);
        if (rig.handler.responses() - before != c_packets) {
            state.SkipWithError("packets lost");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * c_packets);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_UsbPacketStream)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
