#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "comm/DatagramQueue.h"
#include "comm/IOHandler.h"
#include "comm/comm.h"
#include "devices/Peripheral.h"
#include "imaging/StreamPace.h"
#include "protocol/FooterBody.h"
#include "protocol/HeaderBody.h"
#include "util/Buffer.h"

class Camera;
class Image;
class Message;
class Sensor;

namespace qv::V1 {
class GetPacketsResponseBody;
}

// What a StartDownload answer says of the image that follows.
struct DownloadMetadata_t {
    int width = 0;           // pixels per row
    int height = 0;          // rows
    float eGain = 0;         // electron gain of the frame
    int maxPacketSize = 0;   // pixel words per packet
    float exposureDuration = 0;  // seconds
};

// Receives one image download: the camera streams the image as numbered packets after its
// StartDownload answer; each packet's words land at once in their place in the image, packets
// that do not arrive are asked for again, and the whole image goes to the sensor, the FITS queue
// and the download's promise.
//
// Reading runs in cycles on the thread that delivered the StartDownload answer (receivePackets):
// a cycle waits up to c_firstPacketWait for its first packet, reads while packets keep coming,
// and is followed by a request for the packets still missing (at most 500 ids a request, the
// lowest first). A cycle ends when a receive brings nothing and the transport reports nothing
// more arriving, or once the highest id asked for is in and the stream has gone quiet: nothing
// more of it waits, and either no packet still missing lies within the stream's reorder depth
// of its end (what is missing further back was lost, not overtaken) or no new packet has come
// for the quiet interval of the stream's pace (see StreamPace). A stream that comes out of order
// is thus not asked for again while it is still arriving, and one in order loses no time. A
// cycle that brings no packet at all, before the stream has begun too, is followed by the same
// request: a stream that begins late costs the copies of those packets, a stream whose every
// packet was lost costs a second. The StartDownload answer and every new packet refresh the
// host's promise; a download that goes c_stallLimit without a new packet fails with the count of
// packets received, before the host's own wait (5 s without an update) gives up on it. Reading
// ends early, with an error, when the transport closes, the sensor leaves the transport's
// handler list, cancel() is called or the promise is settled elsewhere (the host's time-out, a
// failed receive): no wait of a cycle is longer than a transport's receive, so that happens
// within a few hundred milliseconds.
//
// A packet is taken only when it carries exactly a packet's words or, the last one, the pixels
// that remain (or a whole packet's words, padded). Once the download has ended, complete or not,
// the transport drops what still comes of its stream (Comm::endPacketStream), before the promise
// tells the host.
//
// Contexts: the host's promise is the StartDownload context's, which the reassembler never
// changes (the transport may still read it). The stream is read through a context of the
// reassembler's own that shares that promise and names the reassembler as handler; a re-request
// goes out in a context of its own that expects no answer of its own (the packets it brings are
// read as the stream is). Both are used by the reading thread alone, so every packet reaches the
// reassembler on that thread.
//
// Threads: even so, the reassembler may be handed a packet on any thread. `mutex_` covers the
// received marks, the pixels and the completion's progress; the counts and flags that the cycles
// read are atomic. It is never held while calling into the transport, the sensor or the camera.
// The completion runs once, on whichever thread stores the last packet, and receivePackets()
// returns only after it has finished.
class ImageProcessor : public IOHandler, public Peripheral {
public:
    // Packet ids are 16-bit.
    static constexpr std::uint32_t c_maxPackets = 65536;
    // The pixel words of a packet response that fills one datagram with its header, its packet id
    // and the network footer: the most a packet carries over the network. USB frames have no such
    // bound: there a packet may carry the whole image.
    static constexpr std::uint32_t c_maxWordsPerPacket =
        static_cast<std::uint32_t>((comm::Datagram::c_capacity - qv::V1::ResponseHeaderBody::c_length - 2 -
                                    qv::V1::SeqCrc16Body::c_length) /
                                   2);
    // The most pixels a download may describe (512 MB of them): no CRC guards a USB frame, so a
    // StartDownload answer must not make the reassembler take more whatever it says.
    static constexpr std::uint64_t c_maxPixels = std::uint64_t{1} << 28;
    // How long a cycle waits for its first packet before the missing ones are asked for again.
    static constexpr std::chrono::milliseconds c_firstPacketWait{1000};
    // How long a download may go without a new packet (before the first one: after the
    // StartDownload answer) before it fails.
    static constexpr std::chrono::milliseconds c_stallLimit{4500};

    // The place in a cycle of an id that the cycle did not ask for.
    static constexpr std::uint32_t c_notAsked = 0xFFFFFFFFu;

    // Refuses metadata that cannot describe a download with "Invalid download metadata" (logged)
    // before anything is allocated.
    ImageProcessor(std::shared_ptr<MessageContext> context, DownloadMetadata_t const& metadata, Sensor& sensor,
                   Camera& camera);
    ~ImageProcessor() override;
    ImageProcessor(const ImageProcessor&) = delete;
    ImageProcessor& operator=(const ImageProcessor&) = delete;

    // IOHandler: sends the first unsent re-request of its own queue.
    void sendMessage() override;
    // A packet goes to onPacketRequest(); every response is then traced through the camera.
    bool receiveMessage(Message const& response, std::shared_ptr<Endpoint> sender,
                        std::shared_ptr<MessageContext> context) override;

    // Reads until the image is complete and its completion has finished. Throws, after settling
    // the promise with the same error, when the download fails or is stopped.
    void receivePackets();
    // Reading cycles on `context` until the image is complete; `start` is unused, the counts being
    // the reassembler's own.
    void readAllMessages(Comm& comm, std::shared_ptr<MessageContext> context, unsigned long start);
    // Stores one packet; true when it completed the image (and the completion has run).
    bool onPacketRequest(Message const& response, std::shared_ptr<Endpoint> sender);
    bool imageIsComplete() const;
    // Queues a request for the (at most 500) lowest missing packet ids.
    void getMissingPackets();
    // An image of the pixels stored so far (missing packets read 0), logged and queued for the
    // FITS writer; the download goes on. The completion makes its image without this copy.
    std::shared_ptr<Image> constructImage() const;

    // Whether the response is a packet of this download: this sensor's id, from the camera's
    // endpoint.
    bool isThisImage(Message const& response, const std::shared_ptr<Endpoint>& sender) const;
    // Ends the reading at its next check.
    void cancel();

    std::uint32_t getExpectedPacketCount() const { return expectedPackets_; }
    std::uint32_t getReceivedPacketCount() const { return receivedPackets_; }
    // Replaces the download's context: its promise is the one the completion settles.
    void setMessageContext(std::shared_ptr<MessageContext> context);
    std::shared_ptr<MessageContext> getMessageContext() const;

    // ceil(width x height / packet size), in 64-bit arithmetic; 0 (refused as "Invalid download
    // metadata") for a width or height of 0 or less, more than c_maxPixels pixels, a packet size of
    // 0 or above maxPacketWords(), or more than c_maxPackets packets. `datagrams`: the packets come
    // over the network, one a datagram.
    static std::uint32_t expectedPacketCount(const DownloadMetadata_t& metadata, bool datagrams = true);
    // The most words a packet of the download may carry: c_maxWordsPerPacket over the network;
    // over USB as many as the image has, and never fewer than over the network, so that a small
    // window keeps the camera's usual packet size.
    static std::uint64_t maxPacketWords(const DownloadMetadata_t& metadata, bool datagrams);

    // True once the image is complete and handed on; it never turns false again.
    std::atomic<bool> complete{false};
    // True once the download is over, complete or failed, and already before its promise says
    // so: a host that sees the promise settle may start the next download at once.
    bool ended() const { return complete || failed_; }

private:
    enum class Stop { None, Cancelled, Closing, Settled };

    // Stores the packet's words under the mutex; whether they were new, and whether they were
    // the last ones.
    struct Stored {
        bool stored = false;
        bool last = false;
        bool wrongLength = false;  // neither a packet's words nor the image's last ones
    };
    Stored store(const qv::V1::GetPacketsResponseBody& packet);
    // onPacketRequest, refreshing `promise` (the download's) for a new packet.
    bool storePacket(Message const& response, const std::shared_ptr<Endpoint>& sender, Promise* promise);
    // The completion: image, sensor, promise; runs once, on the thread that stored the last packet.
    void finish();
    // The image of `pixels` with the download's metadata, logged and queued for the FITS writer.
    std::shared_ptr<Image> imageOf(std::shared_ptr<Buffer<unsigned short>> pixels) const;
    // One reading cycle, which waits for its first packet until `firstPacketBy`; whether it
    // received a packet.
    bool readCycle(Comm& comm, const std::shared_ptr<MessageContext>& reading,
                   std::chrono::steady_clock::time_point firstPacketBy);
    // Once the highest id asked for is in: whether the stream has gone quiet, waiting for the
    // rest of its quiet interval when a packet still missing may merely be late.
    bool streamWentQuiet(Comm& comm, const MessageContext& reading);
    // Where the id stands in the current cycle's order of asking (the first stream's is the id
    // itself); c_notAsked when the cycle did not ask for it (callers hold the mutex).
    std::uint32_t positionInCycleLocked(std::uint32_t id) const;
    // Notes a new packet's place in the cycle: the highest id asked for, and how far out of order
    // it came (callers hold the mutex).
    void noteArrivalLocked(std::uint32_t id);
    // Whether a packet still missing lies within the reorder depth of the cycle's end, where a
    // packet may be merely late (callers hold the mutex).
    bool lateTailMissingLocked() const;
    Stop stopReason(Comm& comm, const Promise* promise) const;
    bool finished() const;
    // Settles the promise with `text` (logged) and throws it.
    [[noreturn]] void fail(const std::string& text);
    // Tells the transport, once, that the download's stream is over; before the promise says so,
    // so that the host's next download begins after it.
    void endStream();
    std::string progressText() const;
    std::shared_ptr<MessageContext> makeReadingContext();

    Sensor& sensor_;
    const DownloadMetadata_t metadata_;
    const std::uint64_t pixelCount_;
    const std::uint32_t expectedPackets_;
    const std::uint64_t lastPacketStart_;  // the first pixel of the last packet
    const std::uint8_t sensorId_;
    const bool sensorRegistered_;  // with the transport when the download began
    // A copy of the camera's endpoint when the download began, which packets must come from.
    const std::shared_ptr<Endpoint> cameraEndpoint_;

    mutable std::mutex mutex_;  // over the members from here to completionError_
    std::shared_ptr<MessageContext> context_;
    std::shared_ptr<Buffer<unsigned short>> pixels_;
    std::vector<std::uint8_t> received_;  // one mark per packet id
    // The highest id asked for in the current cycle (the stream's last, or a re-request's), and
    // whether it is in: from then on the cycle ends once the stream has gone quiet. Written under
    // the mutex; the flag is read by the cycles without it.
    std::uint32_t lastAsked_ = 0;
    std::atomic<bool> highestAskedIn_{false};
    // The ids the current cycle's request asked for, in id order; empty while the first stream is
    // read. Its room for a whole request is made once.
    std::vector<std::uint16_t> asked_;
    // The highest place in the cycle's order that a packet has come from, and how many places
    // behind it a packet has come at most in this download (0 for a stream in order).
    std::uint32_t highestPosition_ = 0;
    std::uint32_t reorderDepth_ = 0;
    bool completing_ = false;
    std::atomic<bool> finished_{false};  // written under the mutex
    std::exception_ptr completionError_;
    std::condition_variable finishedChanged_;
    std::atomic<std::uint32_t> receivedPackets_{0};
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> failed_{false};
    std::atomic<bool> streamEnded_{false};
    DropCounts dropsAtStart_;
    StreamPace pace_;  // the reading thread's own
};
