#pragma once

// The one way this library includes Boost.Asio. Under ThreadSanitizer, asio's std::atomic code
// path fences with std::atomic_thread_fence, which gcc's ThreadSanitizer cannot follow (and
// rejects with -Wtsan); its other path uses primitives that the sanitizer understands.
#if defined(__SANITIZE_THREAD__) && !defined(BOOST_ASIO_DISABLE_STD_ATOMIC)
#define BOOST_ASIO_DISABLE_STD_ATOMIC
#endif

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
