/*
 * Builds both ends of a simulated USB exchange: requests to send, the wire bytes of canned
 * replies, and a handler that records what comes back. A frame written to a simulated device
 * reaches its write hook, which schedules a reply; the transport then hands the parsed response to
 * the handler. Its records sit behind one mutex, and the accessors return copies, so a test can
 * inspect them while responses still arrive.
 */
#include "support/UsbTestKit.h"

#include "protocol/EchoBody.h"
#include "protocol/HeaderBody.h"
#include "protocol/Message.h"
#include "protocol/bodies/GetPacketsResponseBody.h"

namespace sim {

namespace {
constexpr std::size_t c_requestHeaderLength = qv::V1::RequestHeaderBody::c_length;
}

void RecordingHandler::setAnswer(std::function<bool(const Message&)> answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answer_ = std::move(answer);
}

// Does nothing when the queue has no top context or no transport has been set.
void RecordingHandler::sendMessage() {
    if (auto context = topMessage(); context && comm_) comm_->sendMessage(context);
}

bool RecordingHandler::receiveMessage(Message const& response, std::shared_ptr<Endpoint>,
                                      std::shared_ptr<MessageContext>) {
    // The answer is copied under the lock but called after its release, so a callback may use the
    // accessors, which take the same non-recursive mutex.
    std::function<bool(const Message&)> answer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++responses_;
        if (const auto* echo = dynamic_cast<const qv::V1::EchoBody*>(response.getBody().get())) {
            echoes_.emplace_back(echo->data(), echo->data() + echo->length());
        }
        // A packet response leaves lastBody_ as it was; any other body, echoes included, replaces
        // it.
        if (const auto* packet = dynamic_cast<const qv::V1::GetPacketsResponseBody*>(response.getBody().get())) {
            packets_.emplace_back(packet->getPacketId(), packet->getData() ? packet->getData()->size() : 0);
        } else if (const auto body = response.getBody()) {
            lastBody_ = body->getBuffer();
        }
        answer = answer_;
    }
    return answer ? answer(response) : true;
}

std::size_t RecordingHandler::responses() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return responses_;
}

std::vector<Bytes> RecordingHandler::echoes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return echoes_;
}

ByteBuffer RecordingHandler::lastBody() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastBody_;
}

std::vector<std::pair<std::uint16_t, std::size_t>> RecordingHandler::packets() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return packets_;
}

std::shared_ptr<Message> echoRequest(const Bytes& payload, const std::shared_ptr<Endpoint>& endpoint) {
    auto request = std::make_shared<RequestMessage>(EchoRequestType, NoFooterType);
    // The length is narrowed to one byte, so a payload may hold at most 255 bytes; 300 would be
    // passed as 44.
    request->setBody(std::make_shared<qv::V1::EchoBody>(payload.data(), static_cast<unsigned char>(payload.size())));
    request->updateEndpoint(endpoint, -1);
    return request;
}

std::shared_ptr<Message> responseTemplate(BodyType type) {
    return std::make_shared<ResponseMessage>(type, NoFooterType);
}

Bytes echoReply(const Bytes& payload, std::uint8_t status) {
    Bytes frame = SimulatedBridge::responseHeader(EchoRequestType, static_cast<std::uint32_t>(payload.size()), status);
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

Bytes packetReply(std::uint16_t id, std::size_t words) {
    // The body is a two-byte id plus two bytes per word: 3 words announce 8 bytes.
    Bytes frame = SimulatedBridge::responseHeader(PacketRequestType, static_cast<std::uint32_t>(2 + 2 * words));
    // Low byte first: 0x1234 goes out as 34 12.
    const auto push16 = [&frame](std::uint16_t value) {
        frame.push_back(static_cast<char>(value & 0xFF));
        frame.push_back(static_cast<char>(value >> 8));
    };
    push16(id);
    // Words wrap at 16 bits: after id 0xFFFF, the second word is 0.
    for (std::size_t i = 0; i < words; ++i) push16(static_cast<std::uint16_t>(id + i));
    return frame;
}

SimulatedDevice::WriteHook echoBack(std::chrono::microseconds delay, std::vector<std::size_t> cuts,
                                    std::chrono::microseconds gap) {
    return [delay, cuts, gap](SimulatedDevice& device, const Bytes& frame) {
        // A frame shorter than the request header gets no reply, which also keeps the iterator
        // range below valid.
        if (frame.size() < c_requestHeaderLength) return;
        const Bytes reply = echoReply(Bytes(frame.begin() + c_requestHeaderLength, frame.end()));
        if (cuts.empty()) {
            device.schedule(reply, delay);
            return;
        }
        // Cuts count from the start of the whole reply, so a cut at 10 parts the 10-byte header
        // from the payload.
        device.scheduleSplit(reply, cuts, gap, delay);
    };
}

std::shared_ptr<Endpoint> openDirect(SimulatedBridge& bridge, SimulatedDevice& device) {
    ftdi::Handle handle = nullptr;
    bridge.FT_Open(device.index(), &handle);
    bridge.FT_SetTimeouts(handle, 200, 150);
    bridge.clearCalls();
    return std::make_shared<UsbEndpoint>(handle, 0);
}

}  // namespace sim
