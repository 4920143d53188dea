#pragma once

// Counts the heap allocations of the whole program, for figures of allocations per packet or per
// exchange, and the bytes they hold, for the peak memory of a run. Include it in exactly one
// source file of a benchmark program: it replaces the global allocation functions.
#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace bench {

inline std::atomic<std::uint64_t>& allocations() {
    static std::atomic<std::uint64_t> count{0};
    return count;
}

// Bytes held by operator new now, and the most held since the last resetPeak().
inline std::atomic<std::int64_t>& liveBytes() {
    static std::atomic<std::int64_t> bytes{0};
    return bytes;
}
inline std::atomic<std::int64_t>& peakBytes() {
    static std::atomic<std::int64_t> bytes{0};
    return bytes;
}
inline void resetPeak() { peakBytes() = liveBytes().load(); }

inline void* counted(void* memory) {
    if (memory == nullptr) return nullptr;
    allocations().fetch_add(1, std::memory_order_relaxed);
    const auto live = liveBytes().fetch_add(static_cast<std::int64_t>(malloc_usable_size(memory)),
                                            std::memory_order_relaxed) +
                      static_cast<std::int64_t>(malloc_usable_size(memory));
    for (auto peak = peakBytes().load(std::memory_order_relaxed);
         live > peak && !peakBytes().compare_exchange_weak(peak, live, std::memory_order_relaxed);) {
    }
    return memory;
}

inline void release(void* memory) {
    if (memory == nullptr) return;
    liveBytes().fetch_sub(static_cast<std::int64_t>(malloc_usable_size(memory)), std::memory_order_relaxed);
    std::free(memory);
}

}  // namespace bench

// The replacements pair malloc with free; the compiler sees only the names new and delete.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    if (void* memory = bench::counted(std::malloc(size ? size : 1))) return memory;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return bench::counted(std::malloc(size ? size : 1));
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* memory) noexcept { bench::release(memory); }
void operator delete[](void* memory) noexcept { bench::release(memory); }
void operator delete(void* memory, std::size_t) noexcept { bench::release(memory); }
void operator delete[](void* memory, std::size_t) noexcept { bench::release(memory); }

#pragma GCC diagnostic pop
