#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "support/Frames.h"

namespace qvtest {

class DeviceRig;

// One frame of a stream that the camera side sends after a reply, whichever link carries it.
struct StreamFrame {
    unsigned bodyType = 25;
    Bytes body;
    bool otherSensor = false;    // carries the other sensor's id (the request's id with bit 0 flipped)
    bool foreignSender = false;  // UDP only: sent from an endpoint that is not the camera's
    unsigned status = 0;         // the header's status byte
    bool requestHeader = false;  // a request's header type (0) where a response's belongs
    std::optional<unsigned> sequence;  // UDP: the footer's sequence number; by default the request's
};

// How a stream is paced: `delay` after the reply, then `burst` frames, then `pause`, and so on; a
// burst of 0 sends it all at once.
struct Pacing {
    unsigned burst = 0;
    std::chrono::microseconds pause{0};
    std::chrono::milliseconds delay{0};
};

// An image as a camera sends it after StartDownload (body type 16), and what goes wrong on the
// way. Packet `id` carries the pixel words from id x wordsPerPacket on; the last one carries the
// tail of the image, however short. Re-requests (body type 25) are answered with the packets they
// ask for, in the order asked, unless the script says otherwise.
struct ImageScript {
    std::uint16_t width = 64;
    std::uint16_t height = 48;
    std::uint32_t wordsPerPacket = 100;
    float eGain = 1.5f;
    float exposure = 2.0f;
    // The value of pixel `index`; by default one that differs from its neighbours and from the
    // packet id.
    std::function<std::uint16_t(std::size_t index)> pixel;

    // Faults of the first stream.
    std::set<std::uint16_t> lost;         // left out; sent when asked again
    std::set<std::uint16_t> lostForGood;  // never sent, not even when asked again
    std::set<std::uint16_t> duplicated;   // sent again right after, with other pixel values
    // The ids shuffled (with a fixed seed) within windows of this many, before the swaps.
    unsigned shuffleWindow = 0;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> swapped;  // ids that trade places
    std::vector<std::uint16_t> outOfRange;  // packets with these ids come first, with other values
    // The packet of that id comes with only so many words first (whole when asked again).
    std::map<std::uint16_t, std::size_t> shortened;
    bool padLast = false;  // the last packet carries a whole packet's words, its tail padded with 0
    unsigned answerCopies = 1;  // each packet asked for again is sent this many times over
    // UDP: the footer's sequence number of every packet, the first stream's and the answers';
    // by default the number of the request it answers.
    std::optional<unsigned> sequence;
    bool otherSensorFirst = false;     // each packet comes first with the other sensor's id, other values
    bool foreignSenderFirst = false;   // UDP: each packet comes first from another endpoint, other values
    // Frames put into the first stream before the packet at that position.
    std::vector<std::pair<std::size_t, StreamFrame>> inserted;
    // The camera sends this many packets of the first stream and never another one.
    std::optional<std::size_t> stopsAfter;
    bool answersRequests = true;
    // The first so many re-requests go unanswered.
    unsigned unansweredRequests = 0;
    // UDP: frames that the camera sends after the StartDownload request has come and before its
    // answer (the answer then follows them, ahead of the stream).
    std::vector<StreamFrame> beforeAnswer;
    Pacing pacing;  // of the first stream and of the answers to re-requests
    std::chrono::milliseconds streamDelay{0};  // between the StartDownload answer and its stream

    std::uint32_t packetCount() const;
    std::size_t pixelCount() const { return std::size_t{width} * height; }
    std::uint16_t valueOf(std::size_t index) const;
    // The image the library should put together.
    std::vector<std::uint16_t> image() const;
    // The StartDownload answer's body: frame size, EGain, words a packet, exposure.
    Bytes startDownloadBody() const;
    // The body of packet `id`; `altered` flips every word, for the copies that must not be taken.
    Bytes packetBody(std::uint16_t id, bool altered = false) const;
    // The packet as the camera sends it: its body, with the script's sequence number.
    StreamFrame packetFrame(std::uint16_t id, bool altered = false) const;
    std::vector<StreamFrame> firstStream() const;
    // What the camera sends for a PacketRequest asking for `ids`.
    std::vector<StreamFrame> answer(const std::vector<std::uint16_t>& ids) const;
};

// The ids a PacketRequest body asks for.
std::vector<std::uint16_t> requestedIds(const Bytes& packetRequestBody);

// Has the rig's camera answer StartDownload with `script`'s image and every PacketRequest with
// the packets it asks for, as `script` says; StartExposure and AbortExposure are acknowledged.
void serveImage(DeviceRig& rig, std::shared_ptr<const ImageScript> script);
// The same with a script for each sensor id (index), all of one geometry and pacing.
void serveImages(DeviceRig& rig, std::vector<std::shared_ptr<const ImageScript>> scripts);

}  // namespace qvtest
