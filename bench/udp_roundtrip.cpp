// Round trips of one echo request through the UDP transport against the camera emulator on
// loopback, next to the same exchange from a bare UDP socket, in the same run. The difference is
// what the library adds: queueing, the asynchronous send, the listen thread, the hand-over to
// the waiting pool thread, validation, dispatch and the promise.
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

#include "comm/EthComm.h"
#include "comm/IOServicePool.h"
#include "protocol/EchoBody.h"
#include "protocol/Message.h"
#include "support/CameraEmulator.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int c_warmUp = 200;
constexpr int c_exchanges = 5000;
const std::string c_payload(32, 'x');

class EchoClient : public IOHandler {
public:
    EchoClient(std::shared_ptr<Comm> comm, std::shared_ptr<NetEndpoint> camera)
        : comm_(std::move(comm)), camera_(std::move(camera)) {}
    void sendMessage() override {
        if (auto top = topMessage()) comm_->sendMessage(top);
    }
    bool receiveMessage(Message const& response, std::shared_ptr<Endpoint> sender,
                        std::shared_ptr<MessageContext>) override {
        return camera_->compare(sender) && response.getBodyType() == EchoRequestType;
    }
    std::shared_ptr<Message> request() const {
        auto message = std::make_shared<RequestMessage>(EchoRequestType, SeqCrc16FooterType);
        message->setBody(std::make_shared<qv::V1::EchoBody>(c_payload.data(), static_cast<unsigned char>(c_payload.size())));
        message->updateEndpoint(camera_, -1);
        return message;
    }
    bool exchange() {
        auto context = std::make_shared<MessageContext>(
            request(), std::make_shared<ResponseMessage>(EchoRequestType, SeqCrc16FooterType), camera_,
            PriorityNormal, this, "bench");
        queueMessage(context);
        const bool done = context->promise->wait() == qv::IPromise::StatusDone;
        context->promise->release();
        return done;
    }

private:
    std::shared_ptr<Comm> comm_;
    std::shared_ptr<NetEndpoint> camera_;
};

struct Figures {
    double median = 0, p99 = 0, perSecond = 0;
    int failed = 0;
};

template <class Exchange>
Figures measure(Exchange&& exchange) {
    for (int i = 0; i < c_warmUp; ++i) exchange();
    std::vector<double> micros;
    micros.reserve(c_exchanges);
    Figures figures;
    const auto start = Clock::now();
    for (int i = 0; i < c_exchanges; ++i) {
        const auto t0 = Clock::now();
        if (!exchange()) ++figures.failed;
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::sort(micros.begin(), micros.end());
    figures.median = micros[micros.size() / 2];
    figures.p99 = micros[micros.size() * 99 / 100];
    figures.perSecond = c_exchanges / seconds;
    return figures;
}

// The same request frame from a plain socket, waiting for the reply with poll().
class BareClient {
public:
    BareClient(std::uint16_t cameraPort, std::shared_ptr<NetEndpoint> camera) : camera_(std::move(camera)) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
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
        if (::poll(&ready, 1, 2000) <= 0) return false;
        char reply[EthComm::c_datagramSize];
        return ::recv(fd_, reply, sizeof reply, 0) > 0;
    }

private:
    int fd_ = -1;
    sockaddr_in to_{};
    std::shared_ptr<NetEndpoint> camera_;
};

void print(const char* name, const Figures& f) {
    std::printf("%-28s median %8.1f us   p99 %8.1f us   %9.0f exchanges/s   failed %d\n", name, f.median, f.p99,
                f.perSecond, f.failed);
}

}  // namespace

int main() {
    qvtest::CameraEmulator camera;
    qvtest::ReplyScript echo;
    echo.echoRequestBody = true;
    camera.onRequest(EchoRequestType, echo);

    BareClient bare(camera.port(), camera.endpoint());
    const Figures plain = measure([&] { return bare.exchange(); });

    auto pool = std::make_shared<IOServicePool>();
    auto transport = std::make_shared<EthComm>(0, pool);
    EchoClient client(transport, camera.endpoint());
    const Figures library = measure([&] { return client.exchange(); });
    transport->close();

    std::printf("%d echo exchanges of a %zu-byte body with the camera emulator on 127.0.0.1\n", c_exchanges,
                c_payload.size());
    print("bare UDP socket", plain);
    print("EthComm (queue to promise)", library);
    std::printf("added latency: median %.1f us, p99 %.1f us\n", library.median - plain.median, library.p99 - plain.p99);
    std::printf("ratio EthComm / bare: median latency %.2f, exchanges/s %.2f\n", library.median / plain.median,
                library.perSecond / plain.perSecond);
    return plain.failed + library.failed == 0 ? 0 : 1;
}
