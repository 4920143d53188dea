#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "IAO.h"
#include "protocol/BaseBody.h"

namespace qv::V1 {

// The adaptive-optics unit's answer to its initialisation, 1 byte: its model, held as received.
class AOInitResponseBody : public BaseBody {
public:
    static constexpr std::uint64_t c_length = 1;

    AOInitResponseBody();
    explicit AOInitResponseBody(std::shared_ptr<Buffer<char>> buffer);

    std::shared_ptr<Buffer<char>> getBuffer() const override;
    void setBuffer(std::shared_ptr<Buffer<char>>& buffer) override;
    std::uint64_t getBufferLength() const override { return c_length; }
    std::string getMessageDataString() const override;

    qv::IAO::Model model = qv::IAO::InvalidAOModel;
};

}  // namespace qv::V1
