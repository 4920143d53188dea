// The camera's factory and service commands and their answers.
#include <algorithm>
#include <cstring>
#include <string>

#include "devices/Camera.h"
#include "protocol/bodies/ConfigControlRequestBody.h"
#include "protocol/bodies/ConfigControlResponseBody.h"
#include "protocol/bodies/ConfigDataDownloadRequestBody.h"
#include "protocol/bodies/ConfigDataDownloadResponseBody.h"
#include "protocol/bodies/ConfigDataUploadRequestBody.h"
#include "protocol/bodies/ReadMemoryConfigResponseBody.h"
#include "protocol/bodies/ReadMemoryWordRequestBody.h"
#include "protocol/bodies/ReadMemoryWordResponseBody.h"
#include "protocol/bodies/SetSerialNumberRequestBody.h"
#include "protocol/bodies/WriteMemoryConfigRequestBody.h"

namespace {

constexpr bool c_noAnswer = false;
// Dividing drops the digits below a field and modulo 100 drops those above it. For 20240315, the
// day is 15, the month is 202403 % 100 = 3 and the year is 2024 % 100 = 24; 240315 gives the same
// three.
constexpr std::uint32_t c_dayDivisor = 1, c_monthDivisor = 100, c_yearDivisor = 10000;
constexpr std::uint32_t c_twoDigits = 100;

// A flash write succeeded when status bits 2 to 4 read as its parameter asks.
constexpr std::uint8_t c_writeStatusBits = 0x1C;
struct WriteCheck {
    std::uint8_t parameter;
    std::uint8_t statusBits;
};
// A parameter without a row here never counts as written, whatever the status. With parameter
// 0x0F, a status of 0x1D passes, since 0x1D & 0x1C is 0x1C, while 0x0C fails.
constexpr WriteCheck c_successfulWrites[] = {{0xF0, 0x00}, {0x0F, 0x1C}};

bool writeSucceeded(std::uint8_t parameter, std::uint8_t status) {
    return std::any_of(std::begin(c_successfulWrites), std::end(c_successfulWrites), [&](const WriteCheck& check) {
        return check.parameter == parameter && check.statusBits == (status & c_writeStatusBits);
    });
}

// Two digits of the date code YYMMDD or YYYYMMDD (both give the same three values).
std::uint32_t dateField(std::uint32_t date, std::uint32_t divisor) { return (date / divisor) % c_twoDigits; }

// Gives null both for a missing body and for one of another class, so a handler can decline the
// message. Camera::bodyOf() throws in the same case.
template <class Body>
const Body* bodyIfOf(Message const& message) {
    return dynamic_cast<const Body*>(message.getBody().get());
}

}  // namespace

// --- Commands ---

qv::IPromise* Camera::unlockFactoryFunctions() {
    // Done once sent: the camera does not answer it.
    const Request request(*getCommRef(), UnlockSpecialCommandsType, c_noAnswer);
    return queueRequest(request, PriorityNormal, "Camera::UnlockSpecialCommands");
}

qv::IPromise* Camera::setSerial(unsigned int pattern, unsigned int date, unsigned int id) {
    const Request request(*getCommRef(), SetSerialNumberType, c_noAnswer);
    // A larger number would spill into the colour and date fields of the word written to flash.
    if (id > SerialWord::unit.mask()) {
        refuse("Serial unit number out of range. Got=" + std::to_string(id) + " (expected: 0 <= ID <= " +
               std::to_string(SerialWord::unit.mask()) + ")");
    }
    // Each field is cut to its width before it is shifted, so a pattern of 5 is stored as 1.
    // Pattern 1, date 240315 and unit 5 give 0x30000000 (year 24) | 0x600000 (month 3) | 0xF0000
    // (day 15) | 0x4000 | 0x5 = 0x306F4005.
    bodyToFill<qv::V1::SetSerialNumberRequestBody>(request).serialNumber =
        SerialWord::pattern.into(pattern) | SerialWord::unit.into(id) |
        SerialWord::day.into(dateField(date, c_dayDivisor)) | SerialWord::month.into(dateField(date, c_monthDivisor)) |
        SerialWord::year.into(dateField(date, c_yearDivisor));
    return queueRequest(request, PriorityNormal, "Camera::SetSerialNumber");
}

// The answer reaches configStatus through onConfigControlResponse(), so getConfigStatus() shows
// the new value only after that handler has run.
qv::IPromise* Camera::queryConfigStatus() { return execConfigCommand(qv::flashReadStatus, 0); }

qv::IPromise* Camera::execConfigCommand(qv::ConfigControlCommand command, unsigned char parameter) {
    const Request request = makeRequest(ConfigControlType);
    auto& body = bodyToFill<qv::V1::ConfigControlRequestBody>(request);
    // Only the low byte is kept. onConfigControlResponse() reads this same field back from the
    // sent request to decide what the answer means, so it must hold the command as it was queued.
    body.command = static_cast<qv::ConfigControlCommand>(command & 0xFFu);
    body.parameter = parameter;
    return queueRequest(request, PriorityNormal, "Camera::setConfigStatus");
}

qv::IPromise* Camera::setConfigData(unsigned int address, unsigned char* data, unsigned long length) {
    using qv::V1::ConfigDataUploadRequestBody;
    const Request request = makeRequest(ConfigDataUploadType);
    // The length is tested at full width, before it is narrowed to one byte below; 256 would
    // otherwise be recorded as 0. A null pointer is accepted only together with a length of zero.
    if (length > ConfigDataUploadRequestBody::c_maxData || (data == nullptr && length != 0)) {
        refuse("Invalid data buffer supplied for firmware upload");
    }
    auto& body = bodyToFill<ConfigDataUploadRequestBody>(request);
    body.address = address;
    // The bytes are copied into the request here, so the caller may release its buffer once this
    // call returns. The copy is skipped for length zero because memcpy must not be given a null
    // pointer even then.
    if (length != 0) std::memcpy(body.data.data(), data, length);
    body.setDataLength(static_cast<unsigned char>(length));
    return queueRequest(request, PriorityNormal, "Camera::ConfigDataUpload");
}

qv::IPromise* Camera::queryConfigDataDownload(qv::ConfigData::Query query) {
    const Request request = makeRequest(ConfigDataDownloadType);
    auto& body = bodyToFill<qv::V1::ConfigDataDownloadRequestBody>(request);
    body.dataLength = static_cast<std::uint8_t>(query.dataLength & 0xFFu);
    body.address = query.address;
    return queueRequest(request, PriorityHigh, "Camera::queryConfigDataDownload");
}

qv::IPromise* Camera::queryReadMemoryWord(qv::ReadMemory::Query query) {
    const Request request = makeRequest(ReadMemoryWordType);
    bodyToFill<qv::V1::ReadMemoryWordRequestBody>(request).address = query.address;
    return queueRequest(request, PriorityHigh, "Camera::queryReadMemoryWord");
}

qv::IPromise* Camera::queryMemoryConfig() {
    const Request request = makeRequest(ReadMemoryConfigType);
    // The answer's layout depends on the firmware revision: the template's body carries it, and
    // both transports hand it on to the body they parse the answer into.
    const auto answerBody = request.response->getBody();
    if (!answerBody) refuse("Could not generate response body");
    // The revision is fixed when the query is queued; a later change to the information record
    // does not reach this template.
    answerBody->firmwareVersion = getInfo().firmwareRevision;
    return queueRequest(request, PriorityHigh, "Camera::queryMemoryConfig");
}

qv::IPromise* Camera::setMemoryConfig(qv::MemoryConfig::Payload payload) {
    const Request request = makeRequest(WriteMemoryConfigType);
    auto& body = bodyToFill<qv::V1::WriteMemoryConfigRequestBody>(request);
    body.record = payload;
    body.firmwareVersion = getInfo().firmwareRevision;
    // The stored memoryConfig is not touched by a write. getMemoryConfig() keeps returning the
    // earlier record until the answer to a queryMemoryConfig() replaces it.
    return queueRequest(request, PriorityHigh, "Camera::setMemoryConfig");
}

// --- Records ---

qv::Factory::IFactoryCamera::ConfigStatus Camera::getConfigStatus() const {
    std::lock_guard<std::mutex> lock(mutex);
    return configStatus;
}

void Camera::setConfigStatusInternal(ConfigStatus newStatus) {
    std::lock_guard<std::mutex> lock(mutex);
    configStatus = newStatus;
}

std::uint16_t Camera::getReadMemoryBuffer() const {
    std::lock_guard<std::mutex> lock(mutex);
    return readMemoryBuffer;
}

std::array<unsigned char, 104> Camera::getConfigDataBuffer() const {
    // The copy is made while the lock is held, so a host thread cannot see a buffer that a
    // response thread has only half replaced.
    std::lock_guard<std::mutex> lock(mutex);
    return configDataBuffer;
}

qv::MemoryConfig::Payload Camera::getMemoryConfig() const {
    std::lock_guard<std::mutex> lock(mutex);
    return memoryConfig;
}

// --- Answers ---

bool Camera::onConfigControlResponse(Message const& response, std::shared_ptr<Endpoint> sender,
                                     std::shared_ptr<MessageContext> context) {
    if (!isThisCamera(sender)) return false;
    // What the answer means depends on the command that was sent.
    const auto* sent = context && context->request ? bodyIfOf<qv::V1::ConfigControlRequestBody>(*context->request)
                                                   : nullptr;
    const auto* answer = bodyIfOf<qv::V1::ConfigControlResponseBody>(response);
    // Without the sent command the status cannot be interpreted, so the answer is left untaken
    // rather than stored.
    if (sent == nullptr || answer == nullptr) return false;
    switch (sent->command) {
        case qv::flashReadStatus:
            // The setter takes the mutex itself, so this handler must not hold it here.
            setConfigStatusInternal(static_cast<ConfigStatus>(answer->status));
            break;
        case qv::flashWriteStatus:
            // Throwing is what makes the write's promise fail; returning false would only say that
            // the response was not taken.
            if (!writeSucceeded(sent->parameter, answer->status)) refuse("Could not write setting to EEPROM");
            break;
        // Answers to other commands are taken as plain acknowledgements, and their status byte is
        // neither checked nor kept.
        default:
            break;
    }
    return true;
}

// The sender and body tests come before the lock, so a declined answer leaves the record as it
// was. `store` runs with the mutex held and must only copy: calling a method that locks the mutex,
// such as getConfigStatus(), would deadlock because the mutex is not recursive.
template <class Body, class Store>
bool Camera::storeAnswer(Message const& response, const std::shared_ptr<Endpoint>& sender, Store store) {
    if (!isThisCamera(sender)) return false;
    const auto* answer = bodyIfOf<Body>(response);
    if (answer == nullptr) return false;
    std::lock_guard<std::mutex> lock(mutex);
    store(*answer);
    return true;
}

bool Camera::onConfigDataDownload(Message const& response, std::shared_ptr<Endpoint> sender) {
    // The whole array is replaced, whatever length was asked for, and the address is not stored
    // with it. A caller reading several blocks should fetch each one before querying the next.
    return storeAnswer<qv::V1::ConfigDataDownloadResponseBody>(
        response, sender, [this](const auto& answer) { configDataBuffer = answer.data; });
}

bool Camera::onReadMemoryWord(Message const& response, std::shared_ptr<Endpoint> sender) {
    // There is a single slot for the word: with two queries outstanding, the answer handled last
    // is the one that getReadMemoryBuffer() returns.
    return storeAnswer<qv::V1::ReadMemoryWordResponseBody>(
        response, sender, [this](const auto& answer) { readMemoryBuffer = answer.data; });
}

// The answer was parsed with the revision that queryMemoryConfig() gave the template's body.
bool Camera::onReadMemoryConfig(Message const& response, std::shared_ptr<Endpoint> sender,
                                std::shared_ptr<MessageContext>) {
    return storeAnswer<qv::V1::ReadMemoryConfigResponseBody>(
        response, sender, [this](const auto& answer) { memoryConfig = answer.record; });
}
