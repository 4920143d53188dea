#pragma once

#include <cstdint>

#include "IFW.h"
#include "protocol/bodies/TableBody.h"

namespace qv::V1 {

// The filter wheel's answer to its initialisation, 1 byte: a wheel code that maps to the model.
class FWInitResponseBody : public TableBody {
public:
    static constexpr std::uint64_t c_length = 1;

    FWInitResponseBody();
    explicit FWInitResponseBody(ByteBuffer buffer) : FWInitResponseBody() { setBuffer(buffer); }

    // Defaults to 255, no model reported.
    qv::IFW::Model model = static_cast<qv::IFW::Model>(255);

    // The model a wheel code stands for, and the code sent for a model (0xFF for a model that no
    // code yields). 0xBB, the code written for model 18, also reads back as model 18.
    static qv::IFW::Model modelFromWheelCode(std::uint8_t code);
    static std::uint8_t wheelCodeFromModel(qv::IFW::Model model);
};

}  // namespace qv::V1
