// Reading a received body in place, as the receive path does for every frame: the cost of one
// parse of a whole body of each type and direction into a reused body, and the heap allocations
// it makes (the goal is none beyond what the body keeps, so 0 in steady state). The packet
// bodies are measured with the transport's packet path.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "protocol/Bodies.h"

namespace {

// Varied bytes with the length fields small enough that every body reads them whole.
std::vector<char> receivedBody(std::size_t length) {
    std::vector<char> bytes(length);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 37 + 11) % 64);
    return bytes;
}

void BM_ParseInPlace(benchmark::State& state) {
    const auto type = static_cast<BodyType>(state.range(0));
    const auto direction = static_cast<HeaderType>(state.range(1));
    const auto body = V1BodyFactory().generateBody(direction, type);
    const std::size_t length = body->getBufferLength() ? body->getBufferLength() : 64;
    const std::vector<char> bytes = receivedBody(length);
    body->parse(bytes.data(), bytes.size());  // what the body keeps is in place from here on

    const std::uint64_t before = bench::allocations().load();
    for (auto _ : state) {
        body->parse(bytes.data(), bytes.size());
        benchmark::ClobberMemory();
    }
    const double allocations = static_cast<double>(bench::allocations().load() - before);
    state.counters["allocs_per_parse"] = allocations / static_cast<double>(state.iterations());
    state.SetLabel(std::string(direction == RequestHeaderType ? "request " : "response ") + std::to_string(type) +
                   ", " + std::to_string(length) + " bytes");
}

// Every body type and direction that has a payload, but the packet bodies; the echo body, the
// same both ways, once.
void everyBody(benchmark::internal::Benchmark* bench) {
    const V1BodyFactory factory;
    for (int type = 0; type < 256; ++type) {
        if (type == PacketRequestType) continue;
        for (HeaderType direction : {RequestHeaderType, ResponseHeaderType}) {
            const auto body = factory.generateBody(direction, static_cast<BodyType>(type));
            if (!body || (body->getBufferLength() == 0 && type != EchoRequestType)) continue;
            if (type == EchoRequestType && direction == ResponseHeaderType) continue;
            bench->Args({type, direction});
        }
    }
}
BENCHMARK(BM_ParseInPlace)->Apply(everyBody);

}  // namespace
BENCHMARK_MAIN();
