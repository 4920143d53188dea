#pragma once

#include <list>
#include <memory>
#include <thread>

#include "comm/Asio.h"

// The one I/O context every UDP transport of the gateway shares, and the threads that run it:
// one at start and one more per network camera. The transports no longer wait on these threads
// (see comm.h): a reply is dispatched by the transport's listen thread, or by the reader that takes
// it, so a camera that stays silent holds none of them.
class IOServicePool {
public:
    IOServicePool();
    IOServicePool(IOServicePool&& other) noexcept;
    IOServicePool(const IOServicePool&) = delete;
    IOServicePool& operator=(const IOServicePool&) = delete;
    IOServicePool& operator=(IOServicePool&&) = delete;

    // Stops the context and joins the threads in creation order. When the last owner lets go on
    // a pool thread (a send completion), that thread is not joined: it leaves run() once the
    // handler returns and ends on its own.
    virtual ~IOServicePool();

    // Stops the context and joins every thread but the calling one, in creation order. Its owner
    // calls it from a thread of its own before letting go, so that no pool thread ends up
    // destroying the pool. Safe to call more than once.
    void shutdown();

    // Starts one more thread; std::system_error when the thread cannot be created.
    void newThread();
    bool stopped() const;
    std::size_t threadCount() const { return threads_.size(); }

    // The I/O context; "IO Service not instantiated." when the pool holds none.
    operator boost::asio::io_context&() const;

private:
    // Runs the context until it is stopped. An exception that escapes a handler does not end the
    // thread: there is nobody to report it to, and the thread is needed for the next exchange.
    static void runContext(std::shared_ptr<boost::asio::io_context> context);

    std::shared_ptr<boost::asio::io_context> context_;
    std::list<std::shared_ptr<std::thread>> threads_;
};
