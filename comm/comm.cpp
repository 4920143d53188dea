#include "comm/comm.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "protocol/Message.h"
#include "util/TextStream.h"

Comm::Comm(IOHandler* handler) {
    if (handler != nullptr) ioHandlers.push_back(handler);
}

Comm::Comm(const Comm& other) : closing(other.closing.load()) {
    std::lock_guard<std::mutex> lock(other.handlersMutex_);
    ioHandlers = other.ioHandlers;
}

Comm& Comm::operator=(const Comm& other) {
    if (this == &other) return *this;
    std::list<IOHandler*> handlers;
    {
        std::lock_guard<std::mutex> lock(other.handlersMutex_);
        handlers = other.ioHandlers;
    }
    closing = other.closing.load();
    std::lock_guard<std::mutex> lock(handlersMutex_);
    ioHandlers = std::move(handlers);
    return *this;
}

Comm::~Comm() {
    closing = true;
    clearHandlers();
}

unsigned long Comm::receiveMessages(std::shared_ptr<MessageContext> context, unsigned long count, unsigned long) {
    receiveMessage(context);
    while (!closing && processedResponses() < count && (processingResponses() || processedResponses() == 0)) {
        receiveMessage(context);
    }
    return 0;
}

void Comm::setRxBufferSize(unsigned long) {}

Comm::Timestamp Comm::lastResponse() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool Comm::processingResponses() const { return false; }

std::uint64_t Comm::processedResponses() const { return 0; }

std::uint64_t Comm::queuedResponses() const { return 0; }

void Comm::close() { closing = true; }

void Comm::updateHandlers(int error, std::shared_ptr<Message> response, std::shared_ptr<Endpoint> sender,
                          std::shared_ptr<MessageContext> context) {
    // Once the transport closes, the devices behind the context may be going away: nothing changes.
    if (closing) return;
    try {
        if (error != 0) {
            throw std::runtime_error("[ERROR] Camera::receiveMessage() : Comm reported error code " +
                                     std::to_string(error));
        }
        // A frame that fails the header or CRC check is dropped without a word.
        if (!response || !response->validate()) return;

        const qv::EStatusCode code = response->getStatusCode();
        if (code != qv::eSuccess) {
            if (context && context->promise) context->promise->setErrorCode(code);
            utl::TextStream text;
            text << "Encountered an API error (" << static_cast<std::uint32_t>(code) << ")\n"
                 << qv::errors::getErrorString(code);
            throw std::runtime_error(text.str());
        }

        IOHandler* handler = context ? context->handler : nullptr;
        if (handler == nullptr || closing) return;
        log("in", response);
        const bool done = handler->receiveMessage(*response, sender, context);
        if (done && context->promise && context->promise->getStatus() != qv::IPromise::StatusError) {
            context->promise->set_value(std::string());
        }
    } catch (const std::exception&) {
        failExchange(std::current_exception(), context);
    } catch (...) {
        // Not an error of ours: nothing to report it with; the promise stays open.
    }
}

void Comm::failExchange(const std::exception_ptr& error, const std::shared_ptr<MessageContext>& context) {
    if (closing || !context) return;
    try {
        if (context->promise) context->promise->set_exception(error);
    } catch (...) {
        return;
    }
    IOHandler* handler = context->handler;
    if (handler == nullptr || !hasHandlers()) return;
    try {
        handler->handleMessage(context);
        handler->sendMessage();
    } catch (...) {
        // The failure path runs on a transport thread: nothing may escape it. The next request
        // goes out with the next queueMessage.
    }
}

void Comm::addHandler(IOHandler* handler) {
    std::lock_guard<std::mutex> lock(handlersMutex_);
    ioHandlers.push_back(handler);
}

void Comm::removeHandler(IOHandler* handler) {
    std::lock_guard<std::mutex> lock(handlersMutex_);
    ioHandlers.remove(handler);
}

void Comm::clearHandlers() {
    std::lock_guard<std::mutex> lock(handlersMutex_);
    ioHandlers.clear();
}

bool Comm::hasHandlers() const {
    std::lock_guard<std::mutex> lock(handlersMutex_);
    return !ioHandlers.empty();
}

std::string Comm::PrintBuffer(const ByteBuffer& bytes) {
    if (!bytes) return "Empty Message";
    std::string text;
    text.reserve(bytes->count * 3);
    char digits[4];
    for (std::uint64_t i = 0; i < bytes->count; ++i) {
        std::snprintf(digits, sizeof digits, "%02x ", static_cast<unsigned char>(bytes->data[i]));
        text += digits;
    }
    return text;
}

void Comm::log(const std::string&, const std::shared_ptr<Message>&) {}
