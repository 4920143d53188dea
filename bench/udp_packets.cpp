// Image packets from datagram to handler through the UDP transport, next to a bare recvfrom loop
// fed by the same sender, in the same run: packets per second, packets lost, and heap allocations
// per packet on the transport's side.
//
// Three senders flood 127.0.0.1 with packet responses (1026-byte bodies, as a download of 512
// words a packet sends them) in sendmmsg batches, faster than one thread can take them: the rate
// a receiver reaches is what it can take, and the rest is lost to its socket buffer. A reader thread loops on
// receiveMessage, as the image reassembly does, with a handler that counts the packets and takes
// nothing over.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "AllocationCounter.h"
#include "comm/EthComm.h"
#include "comm/IOServicePool.h"
#include "protocol/Message.h"
#include "protocol/bodies/GetPacketsResponseBody.h"
#include "support/CameraEmulator.h"
#include "support/Frames.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t c_packets = 200000;
constexpr std::size_t c_warmUp = 20000;
constexpr std::size_t c_wordsPerPacket = 512;
constexpr int c_rounds = 3;
// Senders enough that the stream outruns a single receiving thread.
constexpr std::size_t c_senders = 3;

// Sends `count` packet responses to 127.0.0.1:`port` as fast as the socket takes them.
void flood(std::uint16_t port, std::size_t count) {
    const int fd = qvtest::bindUdp(INADDR_LOOPBACK, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    // Made before the first send, so that the sender allocates nothing while the receivers are
    // measured.
    constexpr std::size_t c_batch = 32;
    std::vector<qvtest::Bytes> frames;
    for (std::size_t i = 0; i < c_batch; ++i) {
        const auto id = static_cast<std::uint16_t>(i);
        const std::vector<std::uint16_t> words(c_wordsPerPacket, id);
        frames.push_back(qvtest::responseFrame(PacketRequestType, qvtest::packetBody(id, words)));
    }
    mmsghdr messages[c_batch]{};
    iovec parts[c_batch];
    for (std::size_t i = 0; i < c_batch; ++i) {
        parts[i] = {frames[i].data(), frames[i].size()};
        messages[i].msg_hdr.msg_name = &to;
        messages[i].msg_hdr.msg_namelen = sizeof to;
        messages[i].msg_hdr.msg_iov = &parts[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    for (std::size_t sent = 0; sent < count;) {
        const std::size_t batch = std::min(c_batch, count - sent);
        const int done = ::sendmmsg(fd, messages, static_cast<unsigned>(batch), 0);
        if (done > 0) sent += static_cast<std::size_t>(done);
    }
    ::close(fd);
}

struct Figures {
    double perSecond = 0;
    std::size_t received = 0;
    double allocationsPerPacket = 0;
};

// Counts what arrives until `count` packets did or the stream has paused for 300 ms; the rate is
// taken over the packets after the warm-up.
template <class Receive>
Figures measure(std::uint16_t port, Receive&& receiveOne) {
    std::vector<std::thread> senders;
    for (std::size_t i = 0; i < c_senders; ++i) senders.emplace_back(flood, port, c_packets / c_senders);
    Figures figures;
    Clock::time_point warm{}, last{};
    std::uint64_t allocationsAtWarm = 0;
    std::size_t atWarm = 0;
    while (figures.received < c_packets) {
        if (!receiveOne()) break;  // nothing for a while: the rest was lost
        ++figures.received;
        last = Clock::now();
        if (figures.received == c_warmUp) {
            warm = last;
            atWarm = figures.received;
            allocationsAtWarm = bench::allocations().load();
        }
    }
    const std::uint64_t allocations = bench::allocations().load() - allocationsAtWarm;
    for (auto& sender : senders) sender.join();
    const double seconds = std::chrono::duration<double>(last - warm).count();
    const std::size_t counted = figures.received - atWarm;
    figures.perSecond = seconds > 0 ? counted / seconds : 0;
    figures.allocationsPerPacket = counted ? static_cast<double>(allocations) / counted : 0;
    return figures;
}

Figures bareLoop() {
    const int fd = qvtest::bindUdp(INADDR_LOOPBACK, 0);
    const int size = 10485760;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    char buffer[EthComm::c_datagramSize];
    const Figures figures = measure(qvtest::boundPort(fd), [&] {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 300) <= 0) return false;
        sockaddr_in from{};
        socklen_t length = sizeof from;
        return ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length) > 0;
    });
    ::close(fd);
    return figures;
}

// The reassembly's side: counts packets and keeps nothing.
class PacketCounter : public IOHandler {
public:
    void sendMessage() override {}
    bool receiveMessage(Message const& response, std::shared_ptr<Endpoint>, std::shared_ptr<MessageContext>) override {
        if (dynamic_cast<const qv::V1::GetPacketsResponseBody*>(response.getBody().get())) ++packets;
        return false;
    }
    std::size_t packets = 0;
};

Figures transportLoop(DropCounts& drops) {
    auto pool = std::make_shared<IOServicePool>();
    auto transport = std::make_shared<EthComm>(0, pool);
    PacketCounter counter;
    auto download = std::make_shared<MessageContext>(
        std::make_shared<RequestMessage>(StartDownloadType, SeqCrc16FooterType),
        std::make_shared<ResponseMessage>(PacketRequestType, SeqCrc16FooterType),
        std::make_shared<NetEndpoint>("127.0.0.1", 9), PriorityNormal, &counter, "bench");
    const Figures figures = measure(transport->getLocalPort(), [&] {
        const std::size_t before = counter.packets;
        for (int wait = 0; wait < 2 && counter.packets == before; ++wait) transport->receiveMessage(download);
        return counter.packets != before;
    });
    drops = transport->drops();
    transport->close();
    return figures;
}

void print(const char* name, const Figures& f) {
    std::printf("%-34s %9.0f packets/s   received %6zu of %zu   %.3f allocations/packet\n", name, f.perSecond,
                f.received, c_packets, f.allocationsPerPacket);
}

}  // namespace

int main() {
    std::printf("%zu packet responses of %zu words flooded to 127.0.0.1, %d rounds\n", c_packets, c_wordsPerPacket,
                c_rounds);
    double bareBest = 0, transportBest = 0;
    for (int round = 0; round < c_rounds; ++round) {
        const Figures bare = bareLoop();
        DropCounts drops;
        const Figures library = transportLoop(drops);
        print("bare recvfrom loop", bare);
        print("EthComm, datagram to handler", library);
        std::printf("  transport drops: %s\n", drops.describe().empty() ? "none" : drops.describe().c_str());
        bareBest = std::max(bareBest, bare.perSecond);
        transportBest = std::max(transportBest, library.perSecond);
    }
    std::printf("best of %d: bare %.0f, EthComm %.0f packets/s, ratio %.2f\n", c_rounds, bareBest, transportBest,
                transportBest / bareBest);
    return 0;
}
