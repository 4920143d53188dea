#pragma once

// The sensor's request recipe, shared by the source files that hold its request operations.

#include <type_traits>
#include <utility>

#include "devices/Request.h"
#include "imaging/Sensor.h"

template <class Body, class Fill>
qv::IPromise* Sensor::sendRequest(BodyType type, MessagePriority priority, const char* name,
                                  Camera::Refusal endpointRefusal, Fill fill) {
    Camera& camera = getCamera();
    Request request(getComm(), type);
    request.setSensorId(getSensorId());
    if constexpr (!std::is_void_v<Body>) {
        Body* body = request.body<Body>();
        if (body == nullptr) camera.refuse("Message had no body");
        fill(*body);
    }
    auto endpoint = camera.stampRequest(*request.request, endpointRefusal, this);
    return request.queue(*this, std::move(endpoint), priority, name);
}

