#pragma once

#include <cstdint>

#include "Export.h"
#include "StatusCodes.h"

namespace qv {

// The outcome of one request/response exchange with a camera. The host waits on it, reads the
// result and then releases it.
//
// How long the pointer stays valid: until the host calls release(), whatever happens meanwhile
// to the camera, its parts, their connection or the gateway, deleteGateway() included; after
// release() it must not be used again. An exchange whose camera leaves the gateway or whose
// gateway closes ends at once, with status StatusError and a text that says which. A promise
// that is never released is never freed: it is the host's to release.
class QV_API IPromise {
public:
    enum Status : std::int32_t {
        StatusCreated = 0,  // not sent yet
        StatusSent = 1,     // the request has gone out
        StatusDone = 2,     // finished without error
        StatusError = 3,    // finished with an error
    };

    // Copies at most `length` characters of the error text into `buffer` (no terminating zero)
    // and sets `length` to the number copied. Once getStatus() answers StatusError, the text and
    // the status code are there, whether or not wait() has been called.
    virtual void getLastError(char* buffer, unsigned long& length) const = 0;
    // The camera's status code of the response; 0 unless the camera reported another.
    virtual EStatusCode getAPIStatusCode() const = 0;
    virtual Status getStatus() const = 0;
    // Blocks until the exchange has ended or has been idle too long; callable once.
    virtual Status wait() = 0;
    // The holder is done with the promise.
    virtual void release() = 0;
    virtual ~IPromise() = default;
};

}  // namespace qv
