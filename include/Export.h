#pragma once

// Marks what the shared library exports to the host: the entry points and the public interfaces.
// Everything else is built with hidden visibility.
#if defined(_WIN32)
#define QV_API __declspec(dllexport)
#else
#define QV_API __attribute__((visibility("default")))
#endif
