#pragma once

// A body's layout as a table: one row per field, naming the member, its offset, and, where the
// field is not carried as it is held, the conversion to and from the wire; a row with a label is
// also an item of the log text. The table makes the serialisation, the parse and the log text, so
// a field is described in exactly one place.
//
//     constexpr TableBody::Row c_rows[] = {
//         table::field<&B::tip>(0, " | Tip: "),                        // held as it is sent
//         table::field<&B::capability, std::uint8_t>(0),               // sent in another type
//         table::coded<&B::model, toCode, fromCode, modelText>(0, " | Model: "),
//         table::shown<&B::firmwareVersion>(" | Firmware Version: "),  // logged, not sent
//     };
//     constexpr TableBody::Layout c_layout{"Request Data", B::c_length, c_rows};
//
// Rows list the log items in their order; the wire order follows from the offsets. A layout is a
// constant: a row outside the body's length or over another row does not compile.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "protocol/BaseBody.h"
#include "protocol/DataText.h"
#include "util/FieldReader.h"
#include "util/convert.h"
#include "util/copy.h"
#include "util/endian.h"

namespace qv::V1::table {

// The wire form of a held value: integers and floats little-endian at their own width, a flag as
// the byte 0 or 1, an enumeration as its underlying integer, an array element after element.
namespace wire {

template <class T>
struct IsStdArray : std::false_type {};
template <class T, std::size_t N>
struct IsStdArray<std::array<T, N>> : std::true_type {};

template <class T>
constexpr bool c_isArray = std::is_array<T>::value || IsStdArray<T>::value;

template <class T>
using Element = std::remove_cv_t<std::remove_reference_t<decltype(std::declval<T&>()[0])>>;

template <class T>
constexpr std::size_t width() {
    if constexpr (c_isArray<T>) {
        return sizeof(T) / sizeof(Element<T>) * width<Element<T>>();
    } else {
        static_assert(std::is_arithmetic<T>::value || std::is_enum<T>::value, "a wire field holds numbers");
        static_assert(sizeof(T) == 1 || !std::is_same<T, bool>::value, "a flag is one byte");
        return sizeof(T);
    }
}

// Bytes and characters have no byte order: their arrays copy whole.
template <class T, bool = c_isArray<T>>
struct IsByteArray : std::false_type {};
template <class T>
struct IsByteArray<T, true>
    : std::integral_constant<bool, sizeof(Element<T>) == 1 && !std::is_same<Element<T>, bool>::value> {};
template <class T>
constexpr bool c_isByteArray = IsByteArray<T>::value;

template <class T>
void put(char* out, const T& value) {
    if constexpr (c_isByteArray<T>) {
        std::memcpy(out, &value[0], width<T>());
    } else if constexpr (c_isArray<T>) {
        for (const auto& element : value) {
            put(out, element);
            out += width<Element<T>>();
        }
    } else if constexpr (std::is_enum<T>::value) {
        put(out, static_cast<std::underlying_type_t<T>>(value));
    } else if constexpr (std::is_same<T, bool>::value) {
        utl::copy::to(out, value);
    } else {
        utl::copy::to(out, utl::endian::native_to_little(value));
    }
}

template <class T>
void get(const utl::FieldReader& in, std::size_t at, T& value) {
    if constexpr (c_isByteArray<T>) {
        in.bytes(&value[0], at, width<T>());
    } else if constexpr (c_isArray<T>) {
        for (auto& element : value) {
            get(in, at, element);
            at += width<Element<T>>();
        }
    } else if constexpr (std::is_enum<T>::value) {
        std::underlying_type_t<T> raw;
        get(in, at, raw);
        value = static_cast<T>(raw);
    } else if constexpr (std::is_same<T, bool>::value) {
        value = in.get<bool>(at);
    } else {
        value = utl::endian::little_to_native(in.get<T>(at));
    }
}

}  // namespace wire

constexpr std::size_t c_notOnWire = static_cast<std::size_t>(-1);

// One field of a layout. Owner is the class the table reads and writes: BaseBody for the bodies,
// whose rows cast to the class that declares the member, or a record that a body carries.
template <class Owner>
struct Row {
    std::size_t at = c_notOnWire;
    std::size_t width = 0;
    const char* label = nullptr;  // the log item's lead-in; none: not logged
    void (*write)(const Owner&, char* field) = nullptr;
    void (*read)(Owner&, const utl::FieldReader& in, std::size_t at) = nullptr;
    void (*print)(const Owner&, DataText& text, const char* label) = nullptr;
    // Kept apart from `print`: a constant check cannot compare function addresses everywhere.
    bool printable = false;

    constexpr bool onWire() const { return at != c_notOnWire; }
};

// A body's rows, in one or two parts (a layout that two directions share, and the rows one of them
// adds), with the head of its log text and its length on the wire.
template <class Owner>
class Layout {
public:
    template <std::size_t N>
    constexpr Layout(const char* head, std::uint64_t length, const Row<Owner> (&rows)[N])
        : Layout(head, length, rows, N, nullptr, 0) {}
    template <std::size_t N, std::size_t M>
    constexpr Layout(const char* head, std::uint64_t length, const Row<Owner> (&rows)[N], const Row<Owner> (&more)[M])
        : Layout(head, length, rows, N, more, M) {}

    const char* head() const { return head_; }
    std::uint64_t length() const { return length_; }

    // `out` holds length() zero bytes; each field goes to its offset.
    void write(const Owner& owner, char* out) const {
        forEach([&](const Row<Owner>& row) {
            if (row.onWire()) row.write(owner, out + row.at);
        });
    }
    void read(Owner& owner, const utl::FieldReader& in) const {
        forEach([&](const Row<Owner>& row) {
            if (row.onWire()) row.read(owner, in, row.at);
        });
    }
    // The head, then one item per labelled row.
    std::string text(const Owner& owner) const {
        DataText text(head_);
        forEach([&](const Row<Owner>& row) {
            if (row.label) row.print(owner, text, row.label);
        });
        return text.str();
    }

private:
    constexpr Layout(const char* head, std::uint64_t length, const Row<Owner>* rows, std::size_t count,
                     const Row<Owner>* more, std::size_t moreCount)
        : head_(head), length_(length), rows_(rows), count_(count), more_(more), moreCount_(moreCount) {
        // Thrown while a constant is evaluated, this stops the build.
        if (!consistent()) {
            throw std::logic_error("a field outside its body, over another field, or labelled but not printable");
        }
    }

    constexpr const Row<Owner>& row(std::size_t i) const { return i < count_ ? rows_[i] : more_[i - count_]; }

    constexpr bool consistent() const {
        const std::size_t total = count_ + moreCount_;
        for (std::size_t i = 0; i < total; ++i) {
            const Row<Owner>& a = row(i);
            if (a.label && !a.printable) return false;
            if (!a.onWire()) continue;
            if (a.at + a.width > length_) return false;
            for (std::size_t j = i + 1; j < total; ++j) {
                const Row<Owner>& b = row(j);
                if (b.onWire() && a.at < b.at + b.width && b.at < a.at + a.width) return false;
            }
        }
        return true;
    }

    template <class F>
    void forEach(F&& f) const {
        for (std::size_t i = 0; i < count_; ++i) f(rows_[i]);
        for (std::size_t i = 0; i < moreCount_; ++i) f(more_[i]);
    }

    const char* head_;
    std::uint64_t length_;
    const Row<Owner>* rows_;
    std::size_t count_;
    const Row<Owner>* more_;
    std::size_t moreCount_;
};

namespace detail {

template <class T>
struct MemberPointer;
template <class C, class T>
struct MemberPointer<T C::*> {
    using Class = C;
    using Type = T;
};

template <auto Member>
struct Access {
    using Class = typename MemberPointer<decltype(Member)>::Class;
    using Type = typename MemberPointer<decltype(Member)>::Type;
    using Owner = std::conditional_t<std::is_base_of<BaseBody, Class>::value, BaseBody, Class>;

    static const Type& of(const Owner& owner) { return static_cast<const Class&>(owner).*Member; }
    static Type& of(Owner& owner) { return static_cast<Class&>(owner).*Member; }
};

template <auto F>
constexpr bool c_given = !std::is_null_pointer<decltype(F)>::value;

template <class T>
constexpr bool c_printable = std::is_arithmetic<T>::value || std::is_enum<T>::value;

// Carries the member as Wire: through Encode and Decode where given, else as it is held or with a
// plain conversion (an enumeration in one byte, a flag in a 16-bit word). Show, where given, turns
// the member into what the log prints.
template <auto Member, class Wire, auto Encode, auto Decode, auto Show>
struct Codec {
    using A = Access<Member>;
    using Owner = typename A::Owner;
    using Type = typename A::Type;
    static constexpr bool c_asHeld = std::is_same<Wire, Type>::value && !c_given<Encode>;

    static void write(const Owner& owner, char* field) {
        if constexpr (c_given<Encode>) {
            wire::put(field, Encode(A::of(owner)));
        } else if constexpr (c_asHeld) {
            wire::put(field, A::of(owner));
        } else {
            wire::put(field, static_cast<Wire>(A::of(owner)));
        }
    }

    static void read(Owner& owner, const utl::FieldReader& in, std::size_t at) {
        if constexpr (c_asHeld) {
            wire::get(in, at, A::of(owner));
        } else {
            Wire raw{};
            wire::get(in, at, raw);
            if constexpr (c_given<Decode>) {
                A::of(owner) = Decode(raw);
            } else {
                A::of(owner) = static_cast<Type>(raw);
            }
        }
    }

    static void print(const Owner& owner, DataText& text, const char* label) {
        if constexpr (c_given<Show>) {
            text.field(label, Show(A::of(owner)));
        } else {
            text.field(label, A::of(owner));
        }
    }

    static constexpr Row<Owner> row(std::size_t at, const char* label) {
        const bool onWire = at != c_notOnWire;
        return {at,
                onWire ? wire::width<Wire>() : 0,
                label,
                onWire ? &Codec::write : nullptr,
                onWire ? &Codec::read : nullptr,
                printer(),
                c_canPrint};
    }

private:
    // An array prints only through a Show.
    static constexpr bool c_canPrint = c_given<Show> || c_printable<Type>;

    static constexpr auto printer() {
        using Print = void (*)(const Owner&, DataText&, const char*);
        if constexpr (c_canPrint) {
            return static_cast<Print>(&Codec::print);
        } else {
            return static_cast<Print>(nullptr);
        }
    }
};

template <auto Encode, class Type>
using EncodedAs = std::decay_t<decltype(Encode(std::declval<const Type&>()))>;

template <class F>
struct Parameter;
template <class R, class A>
struct Parameter<R (*)(A)> {
    using Type = A;
};

}  // namespace detail

// A field sent as it is held.
template <auto Member, auto Show = nullptr>
constexpr auto field(std::size_t at, const char* label = nullptr) {
    using Type = typename detail::Access<Member>::Type;
    return detail::Codec<Member, Type, nullptr, nullptr, Show>::row(at, label);
}

// A field sent as Wire and converted plainly: an enumeration in its low byte, read back as
// received; a flag as the 16-bit value 0 or 1, read back as set when not 0.
template <auto Member, class Wire, auto Show = nullptr>
constexpr auto field(std::size_t at, const char* label = nullptr) {
    return detail::Codec<Member, Wire, nullptr, nullptr, Show>::row(at, label);
}

// A field sent in the form Encode gives and read back through Decode.
template <auto Member, auto Encode, auto Decode, auto Show = nullptr>
constexpr auto coded(std::size_t at, const char* label = nullptr) {
    using Wire = detail::EncodedAs<Encode, typename detail::Access<Member>::Type>;
    return detail::Codec<Member, Wire, Encode, Decode, Show>::row(at, label);
}

// A Show for an enumeration sent in one byte: Text names the value that the camera receives.
template <auto Text>
auto textOfSent(typename detail::Parameter<decltype(Text)>::Type value) {
    return Text(utl::convert::asWireByte(value));
}

// A log item that is not on the wire.
template <auto Member, auto Show = nullptr>
constexpr auto shown(const char* label) {
    using Type = typename detail::Access<Member>::Type;
    return detail::Codec<Member, Type, nullptr, nullptr, Show>::row(c_notOnWire, label);
}

}  // namespace qv::V1::table
