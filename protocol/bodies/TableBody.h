#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "protocol/BaseBody.h"

namespace qv::V1 {

namespace table {
template <class Owner>
struct Row;
template <class Owner>
class Layout;
}  // namespace table

// A body made from the table of its fields (protocol/bodies/FieldTable.h): the serialisation, the
// parse, the length and the log text all come from its layout. A body whose rules go beyond the
// table overrides the operation concerned and uses the table for the rest.
class TableBody : public BaseBody {
public:
    using Row = table::Row<BaseBody>;
    using Layout = table::Layout<BaseBody>;

    std::shared_ptr<Buffer<char>> getBuffer() const override;
    // Reads through parse().
    void setBuffer(std::shared_ptr<Buffer<char>>& buffer) final;
    // Reads the fields in place and allocates nothing. Bytes missing at the end read as zero;
    // bytes beyond the layout are ignored.
    void parse(const char* data, std::size_t size) override;
    std::uint64_t getBufferLength() const override;
    std::string getMessageDataString() const override;

protected:
    // `layout` is a constant of the body's class, shared by all its bodies.
    TableBody(BodyType type, const Layout& layout) : BaseBody(type), layout_(&layout) {}

    const Layout& layout() const { return *layout_; }

private:
    const Layout* layout_;
};

}  // namespace qv::V1
