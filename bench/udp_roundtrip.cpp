// Round trips of one echo request through the UDP transport against the camera emulator on
// loopback, next to the same exchange from a bare UDP socket (a ping-pong), in the same run. The
// difference is what the library adds: queueing, the listen thread's wake-up, matching,
// validation, dispatch and the promise. The two take turns in rounds, so that a change in the
// machine's load falls on both.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "AllocationCounter.h"
#include "comm/EthComm.h"
#include "comm/IOServicePool.h"
#include "protocol/EchoBody.h"
#include "protocol/Message.h"
#include "support/CameraEmulator.h"

namespace {

using Clock = std::chrono::steady_clock;
// Exchanges each client makes before the rounds, outside all figures, so that first-use costs do
// not show up as latency.
constexpr int c_warmUp = 200;
constexpr int c_rounds = 5;
constexpr int c_exchanges = 1000;  // per round
// The length is cast to unsigned char where the echo body is made, so it must stay at 255 or less.
const std::string c_payload(32, 'x');

// Runs exchanges through the transport: exchange() queues a context that names this object as its
// handler, sendMessage() hands the queue's top to the transport, and receiveMessage() judges the
// reply that the transport dispatches.
class EchoClient : public IOHandler {
public:
    EchoClient(std::shared_ptr<Comm> comm, std::shared_ptr<NetEndpoint> camera)
        : comm_(std::move(comm)), camera_(std::move(camera)) {}
    void sendMessage() override {
        // With nothing queued there is no top context, and nothing is sent.
        if (auto top = topMessage()) comm_->sendMessage(top);
    }
    bool receiveMessage(Message const& response, std::shared_ptr<Endpoint> sender,
                        std::shared_ptr<MessageContext>) override {
        // Refuses a reply of another type or from an endpoint that does not compare equal to the
        // camera.
        return camera_->compare(sender) && response.getBodyType() == EchoRequestType;
    }
    // Builds a new message for each exchange, as BareClient::exchange() does, so both sides pay
    // for making and serialising it.
    std::shared_ptr<Message> request() const {
        auto message = std::make_shared<RequestMessage>(EchoRequestType, SeqCrc16FooterType);
        message->setBody(std::make_shared<qv::V1::EchoBody>(c_payload.data(), static_cast<unsigned char>(c_payload.size())));
        message->updateEndpoint(camera_, -1);
        return message;
    }
    // Needs a new context each time, because the transport sends a claimed context only once. It
    // blocks on the promise, so one exchange is under way at a time and its time runs from
    // queueing to the promise.
    bool exchange() {
        auto context = std::make_shared<MessageContext>(
            request(), std::make_shared<ResponseMessage>(EchoRequestType, SeqCrc16FooterType), camera_,
            PriorityNormal, this, "bench");
        queueMessage(context);
        // The outcome is kept before the promise is released in the next step.
        const bool done = context->promise->wait() == qv::IPromise::StatusDone;
        context->promise->release();
        return done;
    }

private:
    std::shared_ptr<Comm> comm_;
    std::shared_ptr<NetEndpoint> camera_;
};

// One client's results over all rounds: latencies in microseconds, allocations as an average per
// exchange, failures as a total.
struct Figures {
    double median = 0, p99 = 0, perSecond = 0, allocations = 0;
    int failed = 0;
};

// Times one exchange after another; `samples` gathers the times of every round.
template <class Exchange>
void measure(Exchange&& exchange, std::vector<double>& samples, double& seconds, int& failed,
             std::uint64_t& allocations) {
    const auto start = Clock::now();
    const std::uint64_t allocatedBefore = bench::allocations().load();
    for (int i = 0; i < c_exchanges; ++i) {
        const auto t0 = Clock::now();
        // A failed exchange still leaves a sample. For the bare client a lost reply adds its whole
        // poll timeout, about 2000000 us, which shows in the p99.
        if (!exchange()) ++failed;
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    // Added to the caller's totals and not assigned, so that the rounds of one client sum up.
    allocations += bench::allocations().load() - allocatedBefore;
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
}

// Takes the samples by value, because sorting would disturb the caller's order. There must be at
// least one sample, as the code indexes and divides by their number.
Figures summary(std::vector<double> samples, double seconds, int failed, std::uint64_t allocations) {
    std::sort(samples.begin(), samples.end());
    Figures figures;
    // 5 rounds of 1000 give 5000 samples, so this is index 2500, the upper of the two middle ones.
    figures.median = samples[samples.size() / 2];
    // 5000 * 99 / 100 is index 4950, with 49 samples above it. The multiplication has to come
    // first, since 99 / 100 is 0 in integers.
    figures.p99 = samples[samples.size() * 99 / 100];
    figures.perSecond = samples.size() / seconds;
    figures.allocations = static_cast<double>(allocations) / samples.size();
    figures.failed = failed;
    return figures;
}

// The same request frame from a plain socket, waiting for the reply with poll().
class BareClient {
public:
    BareClient(std::uint16_t cameraPort, std::shared_ptr<NetEndpoint> camera) : camera_(std::move(camera)) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        // The port stays 0 from the initialisation, so the kernel picks a free one.
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        to_.sin_family = AF_INET;
        to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to_.sin_port = htons(cameraPort);
    }
    ~BareClient() { ::close(fd_); }
    bool exchange() {
        RequestMessage request(EchoRequestType, SeqCrc16FooterType);
        request.setBody(std::make_shared<qv::V1::EchoBody>(c_payload.data(), static_cast<unsigned char>(c_payload.size())));
        request.updateEndpoint(camera_, -1);
        auto bytes = request.getBuffer();
        ::sendto(fd_, bytes->data, bytes->count, 0, reinterpret_cast<sockaddr*>(&to_), sizeof to_);
        pollfd ready{fd_, POLLIN, 0};
        // A timeout after two seconds and a poll error both count as a failed exchange.
        if (::poll(&ready, 1, 2000) <= 0) return false;
        char reply[EthComm::c_datagramSize];
        // Any non-empty datagram will do: the reply is neither parsed nor checked, so that work
        // appears only in the library's figures.
        return ::recv(fd_, reply, sizeof reply, 0) > 0;
    }

private:
    int fd_ = -1;
    sockaddr_in to_{};
    std::shared_ptr<NetEndpoint> camera_;
};

void print(const char* name, const Figures& f) {
    std::printf("%-28s median %8.1f us   p99 %8.1f us   %9.0f exchanges/s   %5.1f allocations/exchange   failed %d\n",
                name, f.median, f.p99, f.perSecond, f.allocations, f.failed);
}

}  // namespace

int main() {
    // Declared first and so destroyed last: the camera outlives both clients and the transport.
    qvtest::CameraEmulator camera;
    qvtest::ReplyScript echo;
    echo.echoRequestBody = true;
    camera.onRequest(EchoRequestType, echo);

    BareClient bare(camera.port(), camera.endpoint());
    auto pool = std::make_shared<IOServicePool>();
    auto transport = std::make_shared<EthComm>(0, pool);
    EchoClient client(transport, camera.endpoint());
    // One exchange of each per turn. The results are ignored, so a failure here does not affect
    // the exit status.
    for (int i = 0; i < c_warmUp; ++i) bare.exchange(), client.exchange();

    std::vector<double> bareSamples, librarySamples;
    double bareSeconds = 0, librarySeconds = 0;
    int bareFailed = 0, libraryFailed = 0;
    std::uint64_t bareAllocations = 0, libraryAllocations = 0;
    for (int round = 0; round < c_rounds; ++round) {
        measure([&] { return bare.exchange(); }, bareSamples, bareSeconds, bareFailed, bareAllocations);
        measure([&] { return client.exchange(); }, librarySamples, librarySeconds, libraryFailed, libraryAllocations);
    }
    // Joins the listen thread before `client` is destroyed, so no dispatch can reach a handler
    // that is gone.
    transport->close();
    const Figures plain = summary(bareSamples, bareSeconds, bareFailed, bareAllocations);
    const Figures library = summary(librarySamples, librarySeconds, libraryFailed, libraryAllocations);

    std::printf("%d echo exchanges of a %zu-byte body with the camera emulator on 127.0.0.1, in %d rounds each\n",
                c_rounds * c_exchanges, c_payload.size(), c_rounds);
    print("bare UDP socket", plain);
    print("EthComm (queue to promise)", library);
    // The difference of two medians, not the median of paired differences; a positive value means
    // that the library is slower.
    std::printf("added latency: median %.1f us, p99 %.1f us\n", library.median - plain.median, library.p99 - plain.p99);
    // Above 1 means slower for the two latencies but faster for exchanges per second.
    std::printf("ratio EthComm / bare: median latency %.2f, p99 latency %.2f, exchanges/s %.2f\n",
                library.median / plain.median, library.p99 / plain.p99, library.perSecond / plain.perSecond);
    // Any failed exchange in the measured rounds, on either side, makes the exit status 1.
    return plain.failed + library.failed == 0 ? 0 : 1;
}
