#pragma once

// A transport that lends one of its own threads to a response handler (the UDP transport's
// listen thread dispatches replies itself) must hear of it before the handler blocks on that
// thread, so that it can hand its work to another thread first. The waits of the library (a
// promise's wait, a transport's receive, the wait of removeHandler) announce themselves here;
// a handler that blocks in any other way on a lent thread stalls that transport's replies.
namespace comm {

class BlockingNotice {
public:
    virtual ~BlockingNotice() = default;
    // Called at most once per installation, on the lent thread, before it blocks.
    virtual void beforeBlocking() = 0;
};

// Installs `notice` for the calling thread while the object lives, and puts back what was there.
class ScopedBlockingNotice {
public:
    explicit ScopedBlockingNotice(BlockingNotice* notice);
    ~ScopedBlockingNotice();
    ScopedBlockingNotice(const ScopedBlockingNotice&) = delete;
    ScopedBlockingNotice& operator=(const ScopedBlockingNotice&) = delete;

private:
    BlockingNotice* previous_;
};

// Tells the calling thread's notice, if one is installed, that the thread is about to block, and
// uninstalls it: once the work has been handed on there is nothing more to tell.
void beforeBlocking();

}  // namespace comm
