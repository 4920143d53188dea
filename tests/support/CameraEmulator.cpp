/*
 * Plays a camera on loopback UDP sockets. A receiver thread records each datagram and looks up the
 * script for its body type, a sender thread sends the scheduled replies as they fall due, and
 * packet streams run on threads of their own. One mutex guards the recorded requests, scripts,
 * pending replies, stream threads and turn counters. One condition variable serves every kind of
 * waiter, so each change notifies all of them. The socket and port lists are filled before the
 * threads start and stay unchanged, so they are read without the lock.
 */
#include "support/CameraEmulator.h"

#include <algorithm>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qvtest {

namespace {

constexpr std::size_t c_overLongSize = 1200;
// Bounds how long the receiver takes to notice that it should stop, or that a broadcast socket has
// been added.
constexpr int c_pollMilliseconds = 20;

bool isLoopback(std::uint32_t address) { return (address >> 24) == 127; }

}  // namespace

// Address and port are in host byte order, and port 0 lets the system choose one. Returns -1 on
// failure; otherwise the caller owns the descriptor and must close it.
int bindUdp(std::uint32_t address, std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(address);
    local.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads back the port the system chose when the socket was bound to port 0.
std::uint16_t boundPort(int fd) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    return ntohs(local.sin_port);
}

// Drops and duplicates are applied first, then the swaps in turn. With count 4, drop {1},
// duplicate {2} and swap (0, 3), the ids 0 2 2 3 become 3 2 2 0. A swap naming a dropped id does
// nothing, and one naming a duplicated id moves its first copy.
std::vector<std::uint16_t> PacketStream::order() const {
    std::vector<std::uint16_t> ids;
    for (unsigned id = 0; id < count; ++id) {
        const auto packet = static_cast<std::uint16_t>(id);
        if (drop.count(packet)) continue;
        ids.push_back(packet);
        if (duplicate.count(packet)) ids.push_back(packet);
    }
    for (const auto& [a, b] : swaps) {
        auto first = std::find(ids.begin(), ids.end(), a);
        auto second = std::find(ids.begin(), ids.end(), b);
        if (first != ids.end() && second != ids.end()) std::iter_swap(first, second);
    }
    return ids;
}

// Opens at least one socket, even when asked for none. Only the first uses firstPort; the others
// get ports chosen by the system.
CameraEmulator::CameraEmulator(std::size_t sockets, std::uint16_t firstPort) {
    for (std::size_t i = 0; i < std::max<std::size_t>(sockets, 1); ++i) {
        const int fd = bindUdp(INADDR_LOOPBACK, i == 0 ? firstPort : 0);
        if (fd < 0) throw std::runtime_error("camera emulator: cannot bind 127.0.0.1");
        sockets_.push_back(fd);
        ports_.push_back(boundPort(fd));
    }
    // The threads start last because both read the socket list without the lock.
    receiver_ = std::thread(&CameraEmulator::receiveLoop, this);
    sender_ = std::thread(&CameraEmulator::sendLoop, this);
}

CameraEmulator::~CameraEmulator() {
    {
        // Setting the flag under the lock keeps a waiter from missing the wake-up between checking
        // its condition and going to sleep.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // The receiver is joined before the streams are collected because its answers start new ones.
    // The sockets close last, once no thread can still send on them.
    receiver_.join();
    sender_.join();
    finishStreams();  // they end early once stopping
    for (int fd : sockets_) ::close(fd);
    if (broadcastSocket_ >= 0) ::close(broadcastSocket_);
}

std::uint16_t CameraEmulator::port(std::size_t socket) const { return ports_.at(socket); }

std::shared_ptr<NetEndpoint> CameraEmulator::endpoint(std::size_t socket) const {
    return std::make_shared<NetEndpoint>("127.0.0.1", port(socket));
}

void CameraEmulator::onRequest(unsigned bodyType, ReplyScript script) {
    std::lock_guard<std::mutex> lock(mutex_);
    scripts_[bodyType] = std::move(script);
    // Restarts the count, so the new script's vary sees index 0 at the next request.
    answered_[bodyType] = 0;
}

void CameraEmulator::clearScripts() {
    std::lock_guard<std::mutex> lock(mutex_);
    scripts_.clear();
    answered_.clear();
}

bool CameraEmulator::listenForBroadcasts() {
    // Uses the first socket's port, so a broadcast to that port arrives here. The receiver
    // includes the socket from its next poll round on.
    const int fd = bindUdp(INADDR_BROADCAST, ports_.front());
    if (fd < 0) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    broadcastSocket_ = fd;
    return true;
}

std::vector<RecordedRequest> CameraEmulator::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void CameraEmulator::forgetRequests() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Swapping with an empty vector also releases the storage, which clear() would keep.
    std::vector<RecordedRequest>().swap(requests_);
}

std::size_t CameraEmulator::requestCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_.size();
}

// Counts only requests that could be parsed, including those with a wrong CRC; the total count
// also includes unreadable datagrams.
std::size_t CameraEmulator::requestCount(unsigned bodyType) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<std::size_t>(std::count_if(requests_.begin(), requests_.end(), [bodyType](const auto& r) {
        return r.frame && r.frame->bodyType == bodyType;
    }));
}

// Counts the requests currently held, so forgetRequests() starts the count again. Returns false on
// timeout.
bool CameraEmulator::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

void CameraEmulator::receiveLoop() {
    Bytes buffer(2048);
    while (!stopping_) {
        std::vector<pollfd> watched;
        for (int fd : sockets_) watched.push_back({fd, POLLIN, 0});
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The broadcast socket goes last, so an index at or beyond the number of ordinary
            // sockets identifies it below.
            if (broadcastSocket_ >= 0) watched.push_back({broadcastSocket_, POLLIN, 0});
        }
        if (::poll(watched.data(), watched.size(), c_pollMilliseconds) <= 0) continue;
        for (std::size_t i = 0; i < watched.size(); ++i) {
            if ((watched[i].revents & POLLIN) == 0) continue;
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t received = ::recvfrom(watched[i].fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                                reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (received < 0) continue;
            RecordedRequest request;
            request.raw.assign(buffer.begin(), buffer.begin() + received);
            request.frame = parseRequestFrame(request.raw);
            request.broadcast = i >= sockets_.size();
            request.socket = request.broadcast ? 0 : i;
            request.fromPort = ntohs(from.sin_port);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Recorded before it is answered, so a client that has received the reply will
                // find its request in the list.
                requests_.push_back(request);
            }
            changed_.notify_all();
            answer(request, ntohl(from.sin_addr.s_addr));
        }
    }
}

void CameraEmulator::answer(const RecordedRequest& request, std::uint32_t fromAddress) {
    // A camera ignores frames it cannot read or whose CRC is wrong.
    if (!request.frame || !request.frame->crcValid) return;
    ReplyScript script;
    std::size_t index = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = scripts_.find(request.frame->bodyType);
        if (found == scripts_.end()) return;
        // Working on a copy lets vary and follow run without the lock, and what vary changes
        // applies to this answer only.
        script = found->second;
        index = answered_[request.frame->bodyType]++;
    }
    if (script.vary) script.vary(index, script);
    const RequestFrame& frame = *request.frame;
    Bytes datagram;
    // The Empty shape still sends a datagram, one of zero length. Setting copies to 0 is what
    // suppresses the reply.
    switch (script.shape) {
        case ReplyScript::Shape::Empty: break;
        case ReplyScript::Shape::Frame:
        case ReplyScript::Shape::OverLong:
            // Fields the script leaves unset mirror the request.
            datagram = responseFrame(script.bodyType.value_or(frame.bodyType),
                                     script.echoRequestBody ? frame.body : script.body, script.status,
                                     script.sensorId.value_or(frame.sensorId), script.sequence.value_or(frame.sequence),
                                     script.badCrc);
            if (script.shape == ReplyScript::Shape::OverLong) datagram.resize(c_overLongSize, 0);
            break;
    }
    const auto at = std::chrono::steady_clock::now() + script.delay;
    std::vector<std::size_t> senders = script.senders.empty() ? std::vector<std::size_t>{request.socket} : script.senders;
    if (request.broadcast && !script.broadcastSenders.empty()) senders = script.broadcastSenders;
    std::vector<Pending> replies;
    for (std::size_t sender : senders) {
        for (unsigned copy = 0; copy < script.copies; ++copy) {
            // With 3 copies and a gap of 10 ms, each sender's copies fall due 0, 10 and 20 ms
            // after the delay.
            replies.push_back({at + copy * script.copyGap, sender, fromAddress, request.fromPort, datagram});
        }
    }
    if (script.follow) {
        // The reply and its stream leave from one thread, in that order, once the replies of the
        // earlier requests to that sensor have gone with their streams.
        std::vector<StreamDatagram> stream = script.follow(request);
        std::lock_guard<std::mutex> lock(mutex_);
        // The ticket is drawn on the receiver thread, so turns follow the order of arrival. Each
        // pair of socket and sensor id has its own queue, so different sensors do not wait for
        // each other.
        const FollowTurn turn{{request.socket, frame.sensorId}, followTurns_[{request.socket, frame.sensorId}].next++};
        streams_.emplace_back([this, fromAddress, request, at, replies = std::move(replies), stream = std::move(stream),
                               script, turn]() mutable {
            if (waitForTurn(turn)) {
                runFollow(fromAddress, request.fromPort, request.socket, at, std::move(replies), std::move(stream),
                          script);
            }
            // The turn ends even when the wait was cut short by stopping, so the counter still
            // advances.
            endTurn(turn);
        });
        return;
    }
    for (Pending& reply : replies) schedule(std::move(reply));
    if (script.stream && script.copies > 0) {
        // The stream follows the reply; it waits on its own thread for the reply's delay.
        PacketStream stream = *script.stream;
        const std::uint16_t toPort = request.fromPort;
        const std::size_t socket = request.socket;
        std::lock_guard<std::mutex> lock(mutex_);
        streams_.emplace_back([this, stream, toPort, socket, at] {
            // The extra 5 ms give the sender thread time to send the first reply before the stream
            // begins.
            std::this_thread::sleep_until(at + std::chrono::milliseconds(5));
            runStream(toPort, stream, socket);
        });
    }
}

bool CameraEmulator::waitForTurn(const FollowTurn& turn) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return stopping_ || followTurns_[turn.key].sending == turn.ticket; });
    return !stopping_;
}

void CameraEmulator::endTurn(const FollowTurn& turn) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++followTurns_[turn.key].sending;
    }
    changed_.notify_all();
}

void CameraEmulator::schedule(Pending pending) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_.push_back(std::move(pending));
    }
    // Wakes the sender, since the new reply may be due before the one it is waiting for.
    changed_.notify_all();
}

void CameraEmulator::sendLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        // Of replies due at the same moment, the one scheduled first is found first.
        auto next = std::min_element(pending_.begin(), pending_.end(),
                                     [](const Pending& a, const Pending& b) { return a.at < b.at; });
        if (next == pending_.end()) {
            changed_.wait(lock);
            continue;
        }
        if (const auto due = next->at; due > std::chrono::steady_clock::now()) {
            changed_.wait_until(lock, due);  // `next` may be moved while the lock is released
            continue;
        }
        // Taken out of the queue before unlocking, because another thread may add to it during the
        // send and invalidate the iterator.
        Pending due = std::move(*next);
        pending_.erase(next);
        lock.unlock();
        sendNow(due.socket, due.address, due.port, due.datagram);
        lock.lock();
    }
}

void CameraEmulator::sendNow(std::size_t socket, std::uint32_t address, std::uint16_t port, const Bytes& datagram) {
    if (!isLoopback(address) || socket >= sockets_.size()) return;  // test code never leaves loopback
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    to.sin_port = htons(port);
    ::sendto(sockets_[socket], datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

// Sends at once on the caller's thread, ahead of any replies still scheduled.
void CameraEmulator::sendTo(std::uint16_t port, const Bytes& datagram, std::size_t socket) {
    sendNow(socket, INADDR_LOOPBACK, port, datagram);
}

void CameraEmulator::streamPackets(std::uint16_t port, PacketStream stream, std::size_t socket) {
    std::lock_guard<std::mutex> lock(mutex_);
    streams_.emplace_back(&CameraEmulator::runStream, this, port, std::move(stream), socket);
}

void CameraEmulator::finishStreams() {
    for (;;) {
        std::vector<std::thread> running;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The threads are joined without the lock, since they may need it to take or end their
            // turn. The loop repeats until no stream was added in the meantime.
            running.swap(streams_);
        }
        if (running.empty()) return;
        for (auto& thread : running) thread.join();
    }
}

void CameraEmulator::runFollow(std::uint32_t address, std::uint16_t port, std::size_t socket,
                               std::chrono::steady_clock::time_point at, std::vector<Pending> replies,
                               std::vector<StreamDatagram> stream, const ReplyScript& script) {
    std::this_thread::sleep_until(at);
    for (const Pending& reply : replies) {
        // Replies go out in list order, sender by sender. If the first sender's second copy is due
        // at 10 ms, the second sender's first copy, due at 0 ms, leaves right after it.
        std::this_thread::sleep_until(reply.at);
        if (stopping_) return;
        sendNow(reply.socket, reply.address, reply.port, reply.datagram);
    }
    std::this_thread::sleep_for(script.followDelay);
    unsigned inBurst = 0;
    for (const StreamDatagram& datagram : stream) {
        if (stopping_) return;
        // An entry without bytes sends nothing, yet it counts as a sent packet and takes a place
        // in the burst.
        if (datagram.bytes) sendNow(datagram.socket.value_or(socket), address, port, *datagram.bytes);
        ++packetsSent_;
        if (script.followBurst != 0 && ++inBurst == script.followBurst) {
            inBurst = 0;
            std::this_thread::sleep_for(script.followPause);
        }
    }
}

void CameraEmulator::runStream(std::uint16_t port, PacketStream stream, std::size_t socket) {
    unsigned inBurst = 0;
    for (std::uint16_t id : stream.order()) {
        if (stopping_) return;
        std::vector<std::uint16_t> words(stream.wordsPerPacket);
        // Without a pixel function, every word of a packet holds the packet's id.
        for (unsigned i = 0; i < words.size(); ++i) words[i] = stream.pixel ? stream.pixel(id, i) : id;
        sendNow(socket, INADDR_LOOPBACK, port,
                responseFrame(25, packetBody(id, words), 0, stream.sensorId, 0, false));
        ++packetsSent_;
        // A burst of 4 pauses after every fourth datagram sent, duplicates included; 0 means no
        // pauses.
        if (stream.burst != 0 && ++inBurst == stream.burst) {
            inBurst = 0;
            std::this_thread::sleep_for(stream.pause);
        }
    }
}

}  // namespace qvtest
