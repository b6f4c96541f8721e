/*
 * Expands a platform format string in one left-to-right pass: plain text is copied, and a '%'
 * sequence is parsed into flags, width, precision and length before its conversion takes the next
 * argument. FormatArg reduces a C++ value to a tagged one that can be read back as an integer, a
 * double, text or an address, whichever the conversion asks for. Numbers go through cFormat() with
 * a rebuilt spec, while text, characters and pointers are laid out by pad(). Arguments are
 * consumed strictly in order, '*' width first, then '*' precision, then the value, so the parsing
 * steps must keep their order.
 */
#include "platform/foundation/NSStringFormat.h"

#include <cstdio>
#include <vector>

#include "platform/foundation/ASCII.h"

FormatArg::FormatArg(const Value& v) {
    if (v.isNull()) {
        kind_ = Kind::Null;
    } else if (v.isString()) {
        // pointer_ stays null here, so "%p" on a string Value prints 0x0, while the object branch
        // below keeps an address.
        kind_ = Kind::Text;
        text_ = *v.string();
    } else if (v.isObject()) {
        auto o = v.object();
        kind_ = Kind::Text;
        text_ = o->description();
        pointer_ = o.get();
    } else {
        kind_ = Kind::Text;
        text_ = v.description();
    }
}

std::int64_t FormatArg::asSigned() const {
    switch (kind_) {
    case Kind::Signed: return i_;
    case Kind::Unsigned: return static_cast<std::int64_t>(u_);
    case Kind::Double: return static_cast<std::int64_t>(d_);
    case Kind::Pointer:
    case Kind::Text: return static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(pointer_));
    case Kind::Null: return 0;
    }
    return 0;
}

// Going through the signed form keeps the bit pattern: -1 reads as 18446744073709551615, and a
// large unsigned value survives the round trip.
std::uint64_t FormatArg::asUnsigned() const { return static_cast<std::uint64_t>(asSigned()); }

double FormatArg::asDouble() const {
    switch (kind_) {
    case Kind::Double: return d_;
    case Kind::Signed: return static_cast<double>(i_);
    case Kind::Unsigned: return static_cast<double>(u_);
    default: return 0;
    }
}

namespace {

// Reads a width or precision number, capped so that hostile formats cannot
// ask for gigabytes of padding.
int readWidthOrPrecision(std::string_view f, std::size_t& i) {
    // Capping inside the loop keeps n from overflowing while the remaining digits are still
    // consumed: "99999" goes 9, 99, 999, 4096, 4096 and leaves i past the last digit.
    long n = 0;
    while (i < f.size() && isASCIIDigit(f[i])) {
        n = n * 10 + (f[i] - '0');
        if (n > 4096) n = 4096;
        ++i;
    }
    return static_cast<int>(n);
}

// Runs snprintf twice, first to measure and then to write. The value passes through C varargs, so
// its type has to match the conversion in the spec; callers therefore cast integers to long long
// or unsigned long long. An error or an empty result gives an empty string.
std::string cFormat(const std::string& spec, auto value) {
    int n = std::snprintf(nullptr, 0, spec.c_str(), value);
    if (n <= 0) return {};
    // One extra byte holds the terminator that snprintf writes; the resize below cuts it off
    // again.
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), spec.c_str(), value);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// Pads text to a width, as "%-10s" would.
std::string pad(std::string text, bool left, int width) {
    if (width > 0 && text.size() < static_cast<std::size_t>(width)) {
        std::string fill(static_cast<std::size_t>(width) - text.size(), ' ');
        text = left ? text + fill : fill + text;
    }
    return text;
}

}  // namespace

std::string stringWithFormatArgs(std::string_view f, std::initializer_list<FormatArg> list) {
    // These point into the initializer list, whose elements stay alive for the whole call.
    std::vector<const FormatArg*> args;
    for (const auto& a : list) args.push_back(&a);
    std::size_t next = 0;
    const FormatArg missing(nullptr);
    auto take = [&]() -> const FormatArg& { return next < args.size() ? *args[next++] : missing; };

    std::string out;
    std::size_t i = 0;
    while (i < f.size()) {
        char c = f[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        std::size_t start = i++;
        std::string flags;
        while (i < f.size() && std::string_view("-+ 0#'").find(f[i]) != std::string_view::npos) {
            // The grouping flag is accepted but dropped, so it does not reach snprintf.
            if (f[i] != '\'') flags += f[i];
            ++i;
        }
        // -1 means "not given", here and for precision, where 0 is a value of its own: "%.0f"
        // differs from "%f".
        int width = -1;
        if (i < f.size() && f[i] == '*') {
            ++i;
            auto w = take().asSigned();
            // A negative '*' width means left alignment, so "%*d" with -8 acts as "%-8d".
            if (w < 0) {
                flags += '-';
                w = -w;
            }
            width = static_cast<int>(w > 4096 ? 4096 : w);
        } else if (i < f.size() && isASCIIDigit(f[i])) {
            width = readWidthOrPrecision(f, i);
        }
        int precision = -1;
        if (i < f.size() && f[i] == '.') {
            ++i;
            if (i < f.size() && f[i] == '*') {
                ++i;
                auto p = take().asSigned();
                precision = p < 0 ? -1 : static_cast<int>(p > 4096 ? 4096 : p);
            } else {
                precision = readWidthOrPrecision(f, i);
            }
        }
        // Length: 0 int, 1 short, 2 char, 8 64-bit.
        int length = 0;
        while (i < f.size() && std::string_view("hlqztjL").find(f[i]) != std::string_view::npos) {
            char l = f[i++];
            // "h" gives 1 and a second "h" gives 2; the other letters all select 64 bits.
            if (l == 'h') length = length == 1 ? 2 : 1;
            else length = 8;
        }
        if (i >= f.size()) {
            // The format ended inside a sequence, so the sequence is copied as written, from its
            // '%'.
            out.append(f.substr(start));
            break;
        }
        char conv = f[i++];
        // The length letters are left out of the rebuilt spec; the integer cases add "ll" to match
        // the widened value they pass.
        std::string spec = "%" + flags;
        if (width >= 0) spec += std::to_string(width);
        if (precision >= 0) spec += "." + std::to_string(precision);
        bool left = flags.find('-') != std::string::npos;
        switch (conv) {
        case '%': out += '%'; break;
        case 'd':
        case 'i': {
            std::int64_t v = take().asSigned();
            // Narrowing to the stated length wraps as C does: 4294967295 prints as -1 with "%d"
            // but in full with "%lld".
            if (length == 0) v = static_cast<std::int32_t>(v);
            else if (length == 1) v = static_cast<std::int16_t>(v);
            else if (length == 2) v = static_cast<std::int8_t>(v);
            out += cFormat(spec + "lld", static_cast<long long>(v));
            break;
        }
        case 'u':
        case 'x':
        case 'X':
        case 'o': {
            std::uint64_t v = take().asUnsigned();
            // Without a length, -1 prints as 4294967295 with "%u"; with "%hhx" it prints as ff.
            if (length == 0) v = static_cast<std::uint32_t>(v);
            else if (length == 1) v = static_cast<std::uint16_t>(v);
            else if (length == 2) v = static_cast<std::uint8_t>(v);
            out += cFormat(spec + "ll" + conv, static_cast<unsigned long long>(v));
            break;
        }
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A': out += cFormat(spec + conv, take().asDouble()); break;
        case 'c': out += pad(std::string(1, static_cast<char>(take().asSigned())), left, width); break;
        case 'p': {
            const auto& a = take();
            const void* p = a.kind() == FormatArg::Kind::Pointer || a.kind() == FormatArg::Kind::Text
                                ? a.pointer()
                                : reinterpret_cast<const void*>(static_cast<std::uintptr_t>(a.asUnsigned()));
            out += pad(cFormat(std::string("0x%llx"), static_cast<unsigned long long>(
                                                         reinterpret_cast<std::uintptr_t>(p))),
                       left, width);
            break;
        }
        case 's':
        case '@': {
            const auto& a = take();
            std::string text;
            if (a.kind() == FormatArg::Kind::Text) text = a.text();
            else if (a.kind() == FormatArg::Kind::Null) text = "(null)";
            else if (a.kind() == FormatArg::Kind::Double) text = valueconv::formatDouble(a.asDouble());
            else if (a.kind() == FormatArg::Kind::Unsigned) text = std::to_string(a.asUnsigned());
            else text = std::to_string(a.asSigned());
            // Precision shortens "%s" only, counted in bytes: "%.3s" of "abcdef" gives "abc",
            // while "%.3@" prints the whole text.
            if (precision >= 0 && conv == 's' && text.size() > static_cast<std::size_t>(precision))
                text.resize(static_cast<std::size_t>(precision));
            out += pad(std::move(text), left, width);
            break;
        }
        default: out.append(f.substr(start, i - start)); break;
        }
    }
    return out;
}
