/*
 * Runs one shared I/O context on a list of threads that grows on request. Each thread holds its
 * own reference to the context and serves it until shutdown() stops it. A moved-from pool has no
 * context: it reports itself stopped, and starting a thread or asking for the context throws.
 */
#include "comm/IOServicePool.h"

#include <stdexcept>


IOServicePool::IOServicePool() : context_(std::make_shared<boost::asio::io_context>()) {
    context_->restart();
    newThread();
}

IOServicePool::IOServicePool(IOServicePool&& other) noexcept
    : context_(std::move(other.context_)), threads_(std::move(other.threads_)) {}

IOServicePool::~IOServicePool() {
    shutdown();
    context_.reset();
}

void IOServicePool::shutdown() {
    if (context_) context_->stop();
    const auto self = std::this_thread::get_id();
    for (const auto& thread : threads_) {
        if (!thread || !thread->joinable()) continue;
        if (thread->get_id() == self) {
            // A thread cannot join itself, and destroying a std::thread that is still joinable
            // would terminate the process.
            thread->detach();  // holds its own reference to the context
        } else {
            thread->join();
        }
    }
    threads_.clear();
}

void IOServicePool::newThread() {
    if (!context_) throw std::runtime_error("IO Service not instantiated.");
    threads_.push_back(std::make_shared<std::thread>(&IOServicePool::runContext, context_));
}

bool IOServicePool::stopped() const { return !context_ || context_->stopped(); }

IOServicePool::operator boost::asio::io_context&() const {
    if (!context_) throw std::runtime_error("IO Service not instantiated.");
    return *context_;
}

void IOServicePool::runContext(std::shared_ptr<boost::asio::io_context> context) {
    // Without the guard, run() would return and stop the context as soon as no work was left,
    // ending the loop below.
    auto work = boost::asio::make_work_guard(*context);
    while (!context->stopped()) {
        try {
            context->run();
        } catch (...) {
            // Dropped: see the declaration. run() is entered again unless the pool stopped.
        }
    }
}
