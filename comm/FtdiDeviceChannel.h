#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace ftdi {

// What keeps the exchanges on one open device apart: the device is held by one thread at a time,
// and a request's exchange runs on the channel's own thread, which lives as long as the channel.
// The backend keeps the channel in the device's record from its opening to its closing, so that a
// handle value that the backend hands out again after a close never shares the channel of the
// device that had it before.
//
// Holding is per thread and nests: a thread that holds the channel (the channel's thread inside
// an exchange, whose failure path or image download starts further exchanges and reads) goes on
// at once, so nothing waits for itself.
class DeviceChannel {
public:
    DeviceChannel() = default;
    // Waits for the channel's thread to end; the last owner lets go only once no exchange runs.
    ~DeviceChannel();
    DeviceChannel(const DeviceChannel&) = delete;
    DeviceChannel& operator=(const DeviceChannel&) = delete;

    // Runs `task` on the channel's thread while holding the device, and returns once it has
    // ended, passing on what it raised. A thread that holds the device runs it itself at once.
    // The caller keeps the channel alive until the call returns.
    template <class Task>
    void exchange(Task&& task) {
        using Callable = std::remove_reference_t<Task>;
        run(&invoke<Callable>, const_cast<void*>(static_cast<const void*>(&task)));
    }

    // Runs `task` on the calling thread while holding the device.
    template <class Task>
    void exclusive(Task&& task) {
        const Hold hold(*this);
        task();
    }

    // Room for the bytes of the frame being read; for whoever holds the device. It keeps the
    // size of the largest frame, so that reading a frame allocates nothing.
    std::vector<char>& frame() { return frame_; }

private:
    class Hold {
    public:
        explicit Hold(DeviceChannel& channel);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        DeviceChannel& channel_;
    };
    struct Job {
        void (*call)(void*);
        void* task;
        std::exception_ptr error;
        bool done = false;
    };

    template <class Task>
    static void invoke(void* task) {
        (*static_cast<Task*>(task))();
    }

    void run(void (*call)(void*), void* task);
    void serve();
    // Takes the device for the calling thread, waiting while another thread holds it (callers
    // hold mutex_).
    void takeLocked(std::unique_lock<std::mutex>& lock);
    void giveBackLocked();

    std::mutex mutex_;  // over everything below but frame_
    std::condition_variable changed_;
    std::thread::id holder_;
    unsigned depth_ = 0;
    std::deque<Job*> jobs_;
    std::thread thread_;
    bool stopping_ = false;
    std::vector<char> frame_;
};

}  // namespace ftdi
