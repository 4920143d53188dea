#include "imaging/ImageProcessor.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "devices/Camera.h"
#include "devices/Request.h"
#include "diagnostics/Logger.h"
#include "imaging/Image.h"
#include "imaging/Sensor.h"
#include "protocol/bodies/GetPacketsRequestBody.h"
#include "protocol/bodies/GetPacketsResponseBody.h"
#include "util/TextStream.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* c_invalidMetadata = "Invalid download metadata";
// Once a stream has begun, how long it may go without a new packet while the transport still
// reports traffic (which may be another sensor's stream) before the cycle ends.
constexpr std::chrono::milliseconds c_streamPauseLimit{300};

// A camera without an endpoint yields null, which isThisImage treats as no match and
// makeReadingContext refuses.
std::shared_ptr<Endpoint> copyOf(const std::shared_ptr<Endpoint>& endpoint) {
    return endpoint ? endpoint->copy() : nullptr;
}

// The signs are tested before the casts, since a width of -1 would otherwise turn into a huge
// unsigned count. Answers 0 for sizes that cannot be used.
std::uint64_t pixelCountOf(const DownloadMetadata_t& metadata) {
    if (metadata.width <= 0 || metadata.height <= 0) return 0;
    return static_cast<std::uint64_t>(metadata.width) * static_cast<std::uint64_t>(metadata.height);
}

// Whether the transport carries one packet a datagram (the network), or frames of any length (USB).
bool carriesDatagrams(const Comm& comm) { return comm.getFooterType() != NoFooterType; }

}  // namespace

std::uint64_t ImageProcessor::maxPacketWords(const DownloadMetadata_t& metadata, bool datagrams) {
    return datagrams ? c_maxWordsPerPacket : std::max<std::uint64_t>(c_maxWordsPerPacket, pixelCountOf(metadata));
}

std::uint32_t ImageProcessor::expectedPacketCount(const DownloadMetadata_t& metadata, bool datagrams) {
    const std::uint64_t pixels = pixelCountOf(metadata);
    if (pixels == 0 || pixels > c_maxPixels || metadata.maxPacketSize <= 0 ||
        static_cast<std::uint64_t>(metadata.maxPacketSize) > maxPacketWords(metadata, datagrams)) {
        return 0;
    }
    const auto wordsPerPacket = static_cast<std::uint64_t>(metadata.maxPacketSize);
    // Rounded up: a last, partial packet carries the tail of the image.
    const std::uint64_t packets = (pixels + wordsPerPacket - 1) / wordsPerPacket;
    return packets <= c_maxPackets ? static_cast<std::uint32_t>(packets) : 0;
}

ImageProcessor::ImageProcessor(std::shared_ptr<MessageContext> context, DownloadMetadata_t const& metadata,
                               Sensor& sensor, Camera& camera)
    : Peripheral(camera, *camera.getCommRef()),
      sensor_(sensor),
      metadata_(metadata),
      pixelCount_(pixelCountOf(metadata)),
      expectedPackets_(expectedPacketCount(metadata, carriesDatagrams(getComm()))),
      lastPacketStart_(expectedPackets_ == 0 ? 0 : std::uint64_t{expectedPackets_ - 1} * metadata.maxPacketSize),
      sensorId_(sensor.getSensorId()),
      sensorRegistered_(getComm().hasHandler(&sensor)),
      cameraEndpoint_(copyOf(camera.getEndpoint())),
      context_(std::move(context)) {
    if (expectedPackets_ == 0) camera.refuse(c_invalidMetadata);
    pixels_ = std::make_shared<Buffer<unsigned short>>(pixelCount_);
    received_.assign(expectedPackets_, 0);
    lastAsked_ = expectedPackets_ - 1;
    asked_.reserve(qv::V1::GetPacketsRequestBody::c_maxPackets);
    dropsAtStart_ = getComm().drops();
}

ImageProcessor::~ImageProcessor() = default;

void ImageProcessor::setMessageContext(std::shared_ptr<MessageContext> context) {
    std::lock_guard<std::mutex> lock(mutex_);
    context_ = std::move(context);
}

// Hands out a shared copy, so a caller can go on using the context while another thread replaces
// it. Not to be called with mutex_ held, as that mutex is not recursive.
std::shared_ptr<MessageContext> ImageProcessor::getMessageContext() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return context_;
}

// Only sets a flag; the reading cycle notices it before its next receive, so a receive under way
// is not interrupted.
void ImageProcessor::cancel() { cancelled_ = true; }

// --- Receiving ---

bool ImageProcessor::receiveMessage(Message const& response, std::shared_ptr<Endpoint> sender,
                                    std::shared_ptr<MessageContext> context) {
    // Every context that reaches the reassembler shares the download's promise.
    const bool completed =
        response.getBodyType() == PacketRequestType &&
        (context ? storePacket(response, sender, context->promise.get()) : onPacketRequest(response, sender));
    getCamera().logResponse(response);
    return completed;
}

// Both the sensor id and the sender must match, because packets of another sensor can arrive over
// the same transport.
bool ImageProcessor::isThisImage(Message const& response, const std::shared_ptr<Endpoint>& sender) const {
    const auto* header = dynamic_cast<const qv::V1::ResponseHeaderBody*>(response.getHeader().get());
    return header != nullptr && header->sensorId == sensorId_ && sender && cameraEndpoint_ &&
           cameraEndpoint_->compare(sender);
}

bool ImageProcessor::onPacketRequest(Message const& response, std::shared_ptr<Endpoint> sender) {
    const auto context = getMessageContext();
    return storePacket(response, sender, context ? context->promise.get() : nullptr);
}

bool ImageProcessor::storePacket(Message const& response, const std::shared_ptr<Endpoint>& sender, Promise* promise) {
    if (!response.validate()) return false;
    const auto* packet = dynamic_cast<const qv::V1::GetPacketsResponseBody*>(response.getBody().get());
    if (packet == nullptr || !isThisImage(response, sender)) return false;
    const Stored stored = store(*packet);
    if (stored.wrongLength) getComm().countDrop(Drop::Malformed);
    if (!stored.stored) return false;
    if (promise) promise->update();
    if (!stored.last) return false;
    finish();
    return true;
}

ImageProcessor::Stored ImageProcessor::store(const qv::V1::GetPacketsResponseBody& packet) {
    const std::uint32_t id = packet.getPacketId();
    const auto& words = packet.data;
    const std::uint64_t carried = words ? words->size() : 0;
    const auto wordsPerPacket = static_cast<std::uint64_t>(metadata_.maxPacketSize);
    const std::uint64_t at = id * wordsPerPacket;
    std::lock_guard<std::mutex> lock(mutex_);
    if (id >= expectedPackets_ || received_[id] != 0 || completing_) return {};
    // A packet cut short would leave zeros in the image; a last one may come padded.
    const std::uint64_t room = std::min(wordsPerPacket, pixelCount_ - at);
    if (carried != wordsPerPacket && !(at == lastPacketStart_ && carried == room)) return {false, false, true};
    received_[id] = 1;
    std::memcpy(pixels_->data + at, words->data(), room * sizeof(std::uint16_t));
    noteArrivalLocked(id);
    Stored result{true, receivedPackets_.fetch_add(1) + 1 == expectedPackets_};
    if (result.last) completing_ = true;
    return result;
}

void ImageProcessor::noteArrivalLocked(std::uint32_t id) {
    if (id == lastAsked_) highestAskedIn_ = true;
    const std::uint32_t position = positionInCycleLocked(id);
    if (position == c_notAsked) return;
    if (position < highestPosition_) {
        reorderDepth_ = std::max(reorderDepth_, highestPosition_ - position);
    } else {
        highestPosition_ = position;
    }
}

std::uint32_t ImageProcessor::positionInCycleLocked(std::uint32_t id) const {
    if (asked_.empty()) return id;
    const auto found = std::lower_bound(asked_.begin(), asked_.end(), id);
    if (found == asked_.end() || *found != id) return c_notAsked;
    return static_cast<std::uint32_t>(found - asked_.begin());
}

bool ImageProcessor::lateTailMissingLocked() const {
    const auto asked = static_cast<std::uint32_t>(asked_.empty() ? expectedPackets_ : asked_.size());
    const std::uint32_t last = asked - 1;
    for (std::uint32_t position = last - std::min(reorderDepth_, last); position < last; ++position) {
        if (received_[asked_.empty() ? position : asked_[position]] == 0) return true;
    }
    return false;
}

// Can be true a little before finished(): all packets are in, but finish may still be building the
// image.
bool ImageProcessor::imageIsComplete() const { return receivedPackets_ == expectedPackets_; }

void ImageProcessor::finish() {
    // Every packet is in: what still comes of the stream is a copy.
    endStream();
    std::exception_ptr error;
    try {
        std::shared_ptr<Buffer<unsigned short>> pixels;
        {
            // No packet is stored any more: the image takes the pixels as they stand.
            std::lock_guard<std::mutex> lock(mutex_);
            pixels = pixels_;
        }
        const std::shared_ptr<Image> image = imageOf(std::move(pixels));
        sensor_.setImage(image);
        // Before the promise: a host that sees the download done may start the next one at once.
        complete = true;
        if (const auto context = getMessageContext(); context && context->promise) {
            context->promise->set_value(std::string());
        }
    } catch (...) {
        error = std::current_exception();
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_ = true;
        completionError_ = error;
    }
    finishedChanged_.notify_all();
    if (error) std::rethrow_exception(error);
}

bool ImageProcessor::finished() const { return finished_; }

// Gives the picture as it stands, complete or not. It goes through imageOf like finish does, so
// each call also queues an image for writing.
std::shared_ptr<Image> ImageProcessor::constructImage() const {
    // A copy: packets may still be stored into the download's own pixels.
    auto pixels = std::make_shared<Buffer<unsigned short>>(pixelCount_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::memcpy(pixels->data, pixels_->data, pixelCount_ * sizeof(std::uint16_t));
    }
    return imageOf(std::move(pixels));
}

// Takes the buffer over without copying, so it must hold width x height pixels and no longer be
// written to. Only size, gain and exposure come from the download; the other metadata fields stay
// as a new TImageMetadata has them.
std::shared_ptr<Image> ImageProcessor::imageOf(std::shared_ptr<Buffer<unsigned short>> pixels) const {
    auto image = std::make_shared<Image>();
    image->setBuffer(std::move(pixels));
    qv::TImageMetadata metadata;
    metadata.width = static_cast<std::uint32_t>(metadata_.width);
    metadata.height = static_cast<std::uint32_t>(metadata_.height);
    metadata.eGain = metadata_.eGain;
    metadata.exposureDuration = metadata_.exposureDuration;
    image->setMetadata(metadata);

    if (const auto log = getCamera().getLogger()) {
        utl::TextStream text;
        text << "Buffer Length: " << Image::pixelCount(metadata) << " | Width: " << metadata.width
             << " | Height: " << metadata.height << " | Binning (X): " << metadata.binX
             << " | Binning (Y): " << metadata.binY << " | Offset (X): " << metadata.offsetX
             << " | Offset (Y): " << metadata.offsetY << " | Exposure Duration (sec): " << metadata.exposureDuration
             << " | eGain: " << metadata.eGain;
        log->logMsg(logging::INFO, "Image Constructed", logging::Indent0);
        log->logMsg(logging::DEBUG, text.str(), logging::Indent0);
    }
    sensor_.queueImgForWrite(image);
    return image;
}

// --- Reading cycles ---

std::shared_ptr<MessageContext> ImageProcessor::makeReadingContext() {
    const auto download = getMessageContext();
    if (!download || !download->promise) throw std::logic_error("An image download needs the download's context.");
    Comm& comm = getComm();
    // Nothing is sent here: the request and its response only describe the packet frames to be
    // read.
    Request packets(comm, PacketRequestType);
    packets.setSensorId(sensorId_);
    auto* body = dynamic_cast<qv::V1::GetPacketsResponseBody*>(packets.response->getBody().get());
    if (body == nullptr) getCamera().refuse("Message had no body");
    body->setMaxPacketLength(metadata_.maxPacketSize);
    if (!cameraEndpoint_) getCamera().refuse("Camera has no valid endpoint.");
    // A copy: the stamp gives a USB endpoint the length of a packet frame, which the camera's own
    // endpoint keeps for its requests.
    auto endpoint = cameraEndpoint_->copy();
    packets.response->updateEndpoint(endpoint, static_cast<int>(packets.response->getBufferLength()));
    auto reading = std::make_shared<MessageContext>(packets.request, packets.response, endpoint,
                                                    download->priority, this, download->name);
    // Replaces the context's own promise, so that packets read through it report to the download's
    // promise.
    reading->promise = download->promise;
    return reading;
}

void ImageProcessor::receivePackets() {
    try {
        const auto reading = makeReadingContext();
        // The answer is news of the download: the stream that follows may take a while to begin.
        reading->promise->update();
        readAllMessages(getComm(), reading, receivedPackets_);
    } catch (...) {
        endStream();
        throw;
    }
}

void ImageProcessor::readAllMessages(Comm& comm, std::shared_ptr<MessageContext> context, unsigned long) {
    // The host gives up on the promise 5 s after its last update, which the StartDownload answer
    // and every new packet make: a stalled download fails before that.
    const Promise& promise = *context->promise;
    const auto stallEnds = [&] { return promise.getUpdated() + c_stallLimit; };
    while (!finished()) {
        // A cycle that brings nothing within c_firstPacketWait is followed by asking again, before
        // the stream has begun as well: its every packet may have been lost.
        const auto firstPacketBy = std::min(stallEnds(), Clock::now() + c_firstPacketWait);
        const bool progressed = readCycle(comm, context, firstPacketBy);
        if (finished()) break;
        if (!progressed && Clock::now() >= stallEnds()) {
            std::string text = "Image download failed: " + progressText();
            const std::string dropped = comm.drops().since(dropsAtStart_).describe();
            if (!dropped.empty()) text += "; dropped on the way: " + dropped;
            fail(text);
        }
        getMissingPackets();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    finishedChanged_.wait(lock, [this] { return finished_.load(); });
    if (completionError_) std::rethrow_exception(completionError_);
}

bool ImageProcessor::readCycle(Comm& comm, const std::shared_ptr<MessageContext>& reading,
                               Clock::time_point firstPacketBy) {
    // Over the network the transport queues every datagram as it arrives, so whether more of the
    // stream waits is known without a wait; over USB a receive polls the device for about 30 ms.
    const bool transportQueues = carriesDatagrams(comm);
    const std::uint32_t atStart = receivedPackets_;
    // Since the first receive that brought nothing after the last new packet.
    constexpr Clock::time_point c_notQuiet = Clock::time_point::max();
    Clock::time_point quietSince = c_notQuiet;
    pace_.newCycle();
    for (;;) {
        if (finished_) return true;
        switch (stopReason(comm, reading->promise.get())) {
            case Stop::None: break;
            case Stop::Closing: fail("Image download stopped, the camera's transport closed: " + progressText());
            case Stop::Cancelled: fail("Image download cancelled: " + progressText());
            case Stop::Settled: fail("Image download ended: " + progressText());
        }
        // Over USB the frames come in the order sent: the highest id asked for comes last.
        if (transportQueues && highestAskedIn_ && streamWentQuiet(comm, *reading)) break;
        const std::uint32_t before = receivedPackets_;
        try {
            comm.receiveMessage(reading);
        } catch (const std::exception& error) {
            // A frame that could not be read ends the cycle; the next one asks for what is missing.
            getCamera().logError(error.what());
            break;
        }
        if (receivedPackets_ != before) {
            pace_.packetAt(Clock::now());
            quietSince = c_notQuiet;
            continue;
        }
        const auto now = Clock::now();
        if (quietSince == c_notQuiet) quietSince = now;
        if (receivedPackets_ == atStart) {
            if (now >= firstPacketBy) break;
        } else if (highestAskedIn_ || !comm.processingResponses() || now - quietSince >= c_streamPauseLimit) {
            break;
        }
    }
    return receivedPackets_ != atStart;
}

bool ImageProcessor::streamWentQuiet(Comm& comm, const MessageContext& reading) {
    // More of the stream waits to be read.
    if (comm.awaitResponse(reading, std::chrono::microseconds(0))) return false;
    {
        // What is missing further back than the stream has ever come out of order was lost.
        std::lock_guard<std::mutex> lock(mutex_);
        if (!lateTailMissingLocked()) return true;
    }
    const auto quietFor = Clock::now() - pace_.lastPacket();
    const auto allowed = pace_.quietInterval();
    return quietFor >= allowed ||
           !comm.awaitResponse(reading, std::chrono::duration_cast<std::chrono::microseconds>(allowed - quietFor));
}

// The order decides which reason is reported when several apply: a closing transport comes before
// a cancellation.
ImageProcessor::Stop ImageProcessor::stopReason(Comm& comm, const Promise* promise) const {
    if (comm.isClosing()) return Stop::Closing;
    if (cancelled_ || (sensorRegistered_ && !comm.hasHandler(&sensor_))) return Stop::Cancelled;
    if (promise && promise->getIsHandled()) return Stop::Settled;
    return Stop::None;
}

std::string ImageProcessor::progressText() const {
    return std::to_string(receivedPackets_.load()) + " of " + std::to_string(expectedPackets_) + " packets received";
}

void ImageProcessor::fail(const std::string& text) {
    endStream();
    failed_ = true;
    // Settled here as well as by the dispatch: a transport that closes leaves its promises alone.
    if (const auto context = getMessageContext(); context && context->promise) {
        context->promise->set_exception(std::make_exception_ptr(std::runtime_error(text)));
    }
    getCamera().refuse(text);
}

void ImageProcessor::endStream() {
    if (streamEnded_.exchange(true) || !cameraEndpoint_) return;
    getComm().endPacketStream(*cameraEndpoint_, sensorId_);
}

// --- Asking again ---

void ImageProcessor::getMissingPackets() {
    std::vector<std::uint16_t> missing;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (std::uint32_t id = 0; id < expectedPackets_ && missing.size() < qv::V1::GetPacketsRequestBody::c_maxPackets;
             ++id) {
            if (received_[id] == 0) missing.push_back(static_cast<std::uint16_t>(id));
        }
        if (missing.empty()) return;
        lastAsked_ = missing.back();
        highestAskedIn_ = false;
        asked_.assign(missing.begin(), missing.end());
        highestPosition_ = 0;
    }
    const auto download = getMessageContext();
    Request request(getComm(), PacketRequestType);
    request.setSensorId(sensorId_);
    auto* body = request.body<qv::V1::GetPacketsRequestBody>();
    if (body == nullptr) getCamera().refuse("Message had no body");
    body->packets = std::move(missing);
    auto endpoint = getCamera().stampRequest(*request.request, Camera::Refusal::Logged, &sensor_);
    // The packets it brings are the stream's and reach the reading cycle; the request itself
    // expects no answer of its own, and its promise is nobody's.
    auto context = std::make_shared<MessageContext>(request.request, nullptr, std::move(endpoint),
                                                    download ? download->priority : PriorityNormal, this,
                                                    download ? download->name : std::string(), false);
    context->promise->release();
    queueMessage(std::move(context));
}

void ImageProcessor::sendMessage() { sendNext(*this, Camera::Refusal::Logged); }
