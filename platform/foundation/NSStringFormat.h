#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

// One argument of a platform format string. Integers keep their sign, so
// "%d" and "%u" read them as the platform would; "%@" takes objects (their
// description), strings and Values; nil (nullptr, a null Value, an empty
// optional or a null C string) prints "(null)".
class FormatArg {
public:
    enum class Kind { Signed, Unsigned, Double, Text, Pointer, Null };

    FormatArg(std::nullptr_t) : kind_(Kind::Null) {}
    template <class I, std::enable_if_t<std::is_integral_v<I> && std::is_signed_v<I>, int> = 0>
    FormatArg(I i) : kind_(Kind::Signed), i_(static_cast<std::int64_t>(i)) {}
    template <class I, std::enable_if_t<std::is_integral_v<I> && std::is_unsigned_v<I>, int> = 0>
    FormatArg(I u) : kind_(Kind::Unsigned), u_(static_cast<std::uint64_t>(u)) {}
    FormatArg(double d) : kind_(Kind::Double), d_(d) {}
    FormatArg(float f) : kind_(Kind::Double), d_(f) {}
    FormatArg(const char* s) : kind_(s ? Kind::Text : Kind::Null), text_(s ? s : ""), pointer_(s) {}
    FormatArg(const std::string& s) : kind_(Kind::Text), text_(s) {}
    FormatArg(std::string_view s) : kind_(Kind::Text), text_(s) {}
    FormatArg(const std::optional<std::string>& s) : kind_(s ? Kind::Text : Kind::Null), text_(s.value_or("")) {}
    FormatArg(const void* p) : kind_(Kind::Pointer), pointer_(p) {}
    FormatArg(const Value& v);
    template <class T, std::enable_if_t<std::is_base_of_v<NSObject, T>, int> = 0>
    FormatArg(const std::shared_ptr<T>& o)
        : kind_(o ? Kind::Text : Kind::Null), text_(o ? o->description() : std::string()), pointer_(o.get()) {}

    Kind kind() const { return kind_; }
    std::int64_t asSigned() const;
    std::uint64_t asUnsigned() const;
    double asDouble() const;
    const std::string& text() const { return text_; }
    const void* pointer() const { return pointer_; }

private:
    Kind kind_;
    std::int64_t i_ = 0;
    std::uint64_t u_ = 0;
    double d_ = 0;
    std::string text_;
    const void* pointer_ = nullptr;
};

// The platform's string formatting: the C conversions (flags, width,
// precision and "*", length modifiers h hh l ll q z t j L) plus "%@". An
// argument that is missing prints as nil or 0; an unknown conversion is
// written as it stands. Never fails.
std::string stringWithFormatArgs(std::string_view format, std::initializer_list<FormatArg> args);

template <class... A>
std::string stringWithFormat(std::string_view format, const A&... args) {
    return stringWithFormatArgs(format, {FormatArg(args)...});
}
