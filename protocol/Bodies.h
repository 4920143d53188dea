#pragma once

#include <memory>

#include "protocol/BaseBody.h"
#include "protocol/FooterBody.h"
#include "protocol/HeaderBody.h"

namespace qv::V1 {

// The body of a command direction that carries no payload.
template <SohType Soh, BodyType Type>
class EmptyBody : public BaseBody {
public:
    EmptyBody() : BaseBody(Type) { soh = Soh; }

    std::shared_ptr<Buffer<char>> getBuffer() const override { return nullptr; }
    void setBuffer(std::shared_ptr<Buffer<char>>&) override {}
    void parse(const char*, std::size_t) override {}
    std::uint64_t getBufferLength() const override { return 0; }
};

}  // namespace qv::V1

// Makes the header, body and footer objects of a message from its type codes.
class BaseBodyFactory {
public:
    virtual ~BaseBodyFactory() = default;
    virtual std::shared_ptr<qv::V1::BaseHeaderBody> generateHeader(HeaderType type) const = 0;
    virtual std::shared_ptr<qv::V1::BaseBody> generateBody(HeaderType header, BodyType body) const = 0;
    virtual std::shared_ptr<qv::V1::BaseFooterBody> generateFooter(FooterType type) const = 0;
};

// The factory of the first protocol version. Stateless; every message derives from it.
class V1BodyFactory : public BaseBodyFactory {
public:
    std::shared_ptr<qv::V1::BaseHeaderBody> generateHeader(HeaderType type) const override;
    std::shared_ptr<qv::V1::BaseBody> generateBody(HeaderType header, BodyType body) const override;
    std::shared_ptr<qv::V1::BaseFooterBody> generateFooter(FooterType type) const override;

    // A default body of the class the body-type table names for that direction, or an empty
    // pointer where it names none.
    std::shared_ptr<qv::V1::BaseBody> generateRequestBody(BodyType body) const;
    std::shared_ptr<qv::V1::BaseBody> generateResponseBody(BodyType body) const;
};
