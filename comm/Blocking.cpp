/*
 * Keeps each thread's notice in a thread-local pointer, cleared before the call so that a wait
 * inside the notice cannot call it again.
 */
#include "comm/Blocking.h"

namespace comm {

namespace {
thread_local BlockingNotice* t_notice = nullptr;
}

ScopedBlockingNotice::ScopedBlockingNotice(BlockingNotice* notice) : previous_(t_notice) { t_notice = notice; }

ScopedBlockingNotice::~ScopedBlockingNotice() { t_notice = previous_; }

void beforeBlocking() {
    BlockingNotice* notice = t_notice;
    if (!notice) return;
    t_notice = nullptr;
    notice->beforeBlocking();
}

}  // namespace comm
