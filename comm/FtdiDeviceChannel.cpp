/*
 * Lets one thread at a time hold a device and runs queued tasks in order on a thread started at
 * the first request. run queues a job that lives on its caller's stack and sleeps until serve
 * marks it done. Holders, callers and the serving thread wait on one condition variable for
 * different conditions, hence notify_all.
 */
#include "comm/FtdiDeviceChannel.h"

namespace ftdi {

DeviceChannel::~DeviceChannel() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id()) {
        // Only a task could get here, and a task's caller keeps the channel while it runs.
        thread_.detach();
    } else {
        thread_.join();
    }
}

DeviceChannel::Hold::Hold(DeviceChannel& channel) : channel_(channel) {
    std::unique_lock<std::mutex> lock(channel_.mutex_);
    channel_.takeLocked(lock);
}

DeviceChannel::Hold::~Hold() {
    std::lock_guard<std::mutex> lock(channel_.mutex_);
    channel_.giveBackLocked();
}

void DeviceChannel::takeLocked(std::unique_lock<std::mutex>& lock) {
    const auto self = std::this_thread::get_id();
    if (holder_ != self) {
        changed_.wait(lock, [this] { return depth_ == 0; });
        holder_ = self;
    }
    ++depth_;
}

void DeviceChannel::giveBackLocked() {
    if (--depth_ != 0) return;
    holder_ = std::thread::id();
    changed_.notify_all();
}

void DeviceChannel::run(void (*call)(void*), void* task) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A holder that queued its task would wait for a thread that is itself waiting for the hold.
    if (holder_ == std::this_thread::get_id()) {
        lock.unlock();
        call(task);
        return;
    }
    if (!thread_.joinable()) thread_ = std::thread(&DeviceChannel::serve, this);
    Job job{call, task, nullptr, false};
    jobs_.push_back(&job);
    changed_.notify_all();
    changed_.wait(lock, [&job] { return job.done; });
    lock.unlock();
    if (job.error) std::rethrow_exception(job.error);
}

void DeviceChannel::serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        // Jobs still queued run before a stop ends the loop.
        if (jobs_.empty()) return;  // stopping
        Job* job = jobs_.front();
        jobs_.pop_front();
        takeLocked(lock);
        lock.unlock();
        try {
            job->call(job->task);
        } catch (...) {
            job->error = std::current_exception();
        }
        lock.lock();
        giveBackLocked();
        // The job must not be touched after the mutex is released, because run may then return and
        // end its life.
        job->done = true;
        changed_.notify_all();
    }
}

}  // namespace ftdi
