/*
 * Turns an image script into the frames a camera would send and installs them as a rig's scripted
 * replies. A StartDownload request leads to the answer body and the first stream, faults included;
 * a PacketRequest is decoded into ids and answered with those packets. Packets and the expected
 * image draw on the same pixel function, so they can be compared. The scripts are only read; what
 * changes between requests is a shared count of re-requests.
 */
#include "support/ImageStream.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>

#include "support/DeviceRig.h"

namespace qvtest {

namespace {

void putU16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<unsigned char>(value));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

void putU32(Bytes& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<unsigned char>(value >> shift));
}

void putFloat(Bytes& out, float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    putU32(out, bits);
}

}  // namespace

std::uint32_t ImageScript::packetCount() const {
    // Rounds up so that a short tail gets a packet: 64 x 48 pixels at 100 words make (3072 + 99) /
    // 100 = 31, the last holding 72.
    return wordsPerPacket == 0 ? 0 : static_cast<std::uint32_t>((pixelCount() + wordsPerPacket - 1) / wordsPerPacket);
}

std::uint16_t ImageScript::valueOf(std::size_t index) const {
    // The default keeps the low 16 bits: 7, 40510, 15477 for the first three. The factor is odd,
    // so no value repeats within 65536 pixels.
    return pixel ? pixel(index) : static_cast<std::uint16_t>(index * 40503u + 7u);
}

std::vector<std::uint16_t> ImageScript::image() const {
    std::vector<std::uint16_t> pixels(pixelCount());
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = valueOf(i);
    return pixels;
}

Bytes ImageScript::startDownloadBody() const {
    Bytes body;
    putU16(body, width);
    putU16(body, height);
    putFloat(body, eGain);
    putU32(body, wordsPerPacket);
    putFloat(body, exposure);
    return body;
}

Bytes ImageScript::packetBody(std::uint16_t id, bool altered) const {
    const std::size_t from = std::size_t{id} * wordsPerPacket;
    // An id beyond the image carries a packet's worth of words too.
    if (from >= pixelCount()) return qvtest::packetBody(id, std::vector<std::uint16_t>(wordsPerPacket, 0x0BAD));
    std::vector<std::uint16_t> words;
    words.reserve(wordsPerPacket);
    // The bound stops the last packet at the image's end: id 30 of 3072 pixels runs from 3000 to
    // 3071.
    for (std::size_t i = from; i < std::min(pixelCount(), from + wordsPerPacket); ++i) {
        const std::uint16_t value = valueOf(i);
        words.push_back(altered ? static_cast<std::uint16_t>(~value) : value);
    }
    if (padLast) words.resize(wordsPerPacket, 0);
    return qvtest::packetBody(id, words);
}

StreamFrame ImageScript::packetFrame(std::uint16_t id, bool altered) const {
    StreamFrame frame;
    frame.body = packetBody(id, altered);
    frame.sequence = sequence;
    return frame;
}

std::vector<StreamFrame> ImageScript::firstStream() const {
    std::vector<std::uint16_t> order;
    // stopsAfter counts packets kept, not ids: with id 0 lost and a limit of 2, ids 1 and 2 go
    // out. The 32-bit counter still ends the loop at 65536 packets, where a 16-bit one would wrap.
    for (std::uint32_t id = 0; id < packetCount() && (!stopsAfter || order.size() < *stopsAfter); ++id) {
        const auto packet = static_cast<std::uint16_t>(id);
        if (!lost.count(packet) && !lostForGood.count(packet)) order.push_back(packet);
    }
    if (shuffleWindow > 1) {
        // Seeded anew on each call, so a repeated download gets the same order. Ten packets and a
        // window of 4 shuffle as 0-3, 4-7 and 8-9.
        std::mt19937 random(2024);
        for (std::size_t at = 0; at < order.size(); at += shuffleWindow) {
            std::shuffle(order.begin() + static_cast<std::ptrdiff_t>(at),
                         order.begin() + static_cast<std::ptrdiff_t>(std::min(order.size(), at + shuffleWindow)), random);
        }
    }
    for (const auto& [a, b] : swapped) {
        const auto first = std::find(order.begin(), order.end(), a);
        const auto second = std::find(order.begin(), order.end(), b);
        if (first != order.end() && second != order.end()) std::iter_swap(first, second);
    }

    std::vector<StreamFrame> frames;
    for (const std::uint16_t id : outOfRange) frames.push_back(packetFrame(id, true));
    for (std::size_t position = 0; position < order.size(); ++position) {
        // Positions count in the final order, after losses and swaps; one at or past its end is
        // never reached.
        for (const auto& [at, frame] : inserted) {
            if (at == position) frames.push_back(frame);
        }
        const std::uint16_t id = order[position];
        if (otherSensorFirst) {
            frames.push_back(packetFrame(id, true));
            frames.back().otherSensor = true;
        }
        if (foreignSenderFirst) {
            frames.push_back(packetFrame(id, true));
            frames.back().foreignSender = true;
        }
        frames.push_back(packetFrame(id));
        if (const auto cut = shortened.find(id); cut != shortened.end()) {
            // The id's 2 bytes stay: 10 words leave 22 bytes. The minimum keeps a larger count
            // from growing the body.
            frames.back().body.resize(std::min(frames.back().body.size(), 2 + 2 * cut->second));
        }
        if (duplicated.count(id)) frames.push_back(packetFrame(id, true));
    }
    return frames;
}

std::vector<StreamFrame> ImageScript::answer(const std::vector<std::uint16_t>& ids) const {
    std::vector<StreamFrame> frames;
    if (!answersRequests || stopsAfter) return frames;
    for (unsigned copy = 0; copy < answerCopies; ++copy) {
        for (const std::uint16_t id : ids) {
            if (id < packetCount() && !lostForGood.count(id)) frames.push_back(packetFrame(id));
        }
    }
    return frames;
}

std::vector<std::uint16_t> requestedIds(const Bytes& body) {
    std::vector<std::uint16_t> ids;
    if (body.size() < 2) return ids;
    const std::size_t count = body[0] | (body[1] << 8);
    // A declared count larger than the body holds is cut to the complete ids.
    for (std::size_t i = 0; i < count && 2 + 2 * i + 1 < body.size(); ++i) {
        ids.push_back(static_cast<std::uint16_t>(body[2 + 2 * i] | (body[3 + 2 * i] << 8)));
    }
    return ids;
}

void serveImages(DeviceRig& rig, std::vector<std::shared_ptr<const ImageScript>> scripts) {
    if (scripts.empty()) return;
    const auto scriptOf = [scripts](const SeenRequest& request) {
        // Sensor ids without a script of their own get the first one's, which lets a single script
        // serve them all.
        return request.sensorId < scripts.size() ? scripts[request.sensorId] : scripts.front();
    };
    rig.answer(StartExposureType, Reply());
    rig.answer(AbortExposureType, Reply());
    Reply download(scripts.front()->startDownloadBody());
    // With frames to send before it, the answer goes out as the first frame after them.
    download.silent = !scripts.front()->beforeAnswer.empty();
    download.follow = [scriptOf, answerInStream = download.silent](const SeenRequest& request) {
        const auto& script = *scriptOf(request);
        std::vector<StreamFrame> frames = script.beforeAnswer;
        if (answerInStream) {
            StreamFrame answer;
            answer.bodyType = StartDownloadType;
            answer.body = script.startDownloadBody();
            frames.push_back(answer);
        }
        for (StreamFrame& frame : script.firstStream()) frames.push_back(std::move(frame));
        return frames;
    };
    download.pacing = scripts.front()->pacing;
    // Replaces the delay just copied, so pacing.delay acts on re-request answers only.
    download.pacing.delay = scripts.front()->streamDelay;
    rig.answer(StartDownloadType, download);
    Reply packets;
    packets.silent = true;  // a re-request's answer is the packets themselves
    // Held by pointer because the callback must be copyable and an atomic is not; copies share one
    // count, which runs over all sensor ids.
    auto requestsSeen = std::make_shared<std::atomic<unsigned>>(0);
    packets.follow = [scriptOf, requestsSeen](const SeenRequest& request) {
        const auto& script = *scriptOf(request);
        // fetch_add gives the count before this request: with 2 unanswered, the third is the first
        // to be answered.
        if (requestsSeen->fetch_add(1) < script.unansweredRequests) return std::vector<StreamFrame>();
        return script.answer(requestedIds(request.body));
    };
    packets.pacing = scripts.front()->pacing;
    rig.answer(PacketRequestType, packets);
}

void serveImage(DeviceRig& rig, std::shared_ptr<const ImageScript> script) { serveImages(rig, {std::move(script)}); }

}  // namespace qvtest
