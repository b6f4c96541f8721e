/*
 * Turns a tagged variant value into text, numbers and equality results, and gives access to the
 * containers it holds. The variant's index doubles as its type, so a typed accessor yields null on
 * a mismatch and the conversions fall back to zero, false or empty. Strings go through the prefix
 * parsers in valueconv, and a number's text comes from the same code that prints it. Collections
 * print by recursion: description() hands arrays and dictionaries to describe(), which calls
 * description() back only for other types. Containers sit behind shared pointers, so the mutable
 * accessors detach a shared one before returning it.
 */
#include "platform/foundation/Value.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

namespace {

// Returned by reference from operator[] and at() for a miss, so lookups can be chained without
// checks: a missing key gives null, and looking inside null gives null again.
const Value kNull;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Returns s.size() when nothing but whitespace is left, so callers must check the bound before
// reading s[i].
std::size_t skipSpace(std::string_view s, std::size_t i = 0) {
    while (i < s.size() && isSpace(s[i])) ++i;
    return i;
}

// Collections print a scalar bare only when it is a plain ASCII word; anything
// else (dots, dashes, underscores, spaces, non-ASCII, the empty string) is quoted.
bool isPlainWord(std::string_view s) {
    // An empty string would otherwise print as nothing, leaving an entry such as "key = ;".
    if (s.empty()) return false;
    for (unsigned char c : s) {
        bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum) return false;
    }
    return true;
}

// The unit must fit 16 bits: a backslash, U, four hex digits and the terminator take 7 of the 8
// bytes, and a longer number would be cut off.
void appendUnitEscape(std::string& out, std::uint32_t unit) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\U%04x", static_cast<unsigned>(unit));
    out += buf;
}

// Decodes one UTF-8 sequence at s[i]; malformed bytes come back as U+FFFD.
std::uint32_t nextCodePoint(std::string_view s, std::size_t& i) {
    auto b0 = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the sequence length. A stray continuation byte (10xxxxxx) or
    // 0xF8 and above matches no pattern and gives 0. The caller must ensure i < s.size().
    int len = b0 < 0x80 ? 1 : (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : (b0 & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 1) {
        ++i;
        return b0;
    }
    // A bad lead byte or a sequence cut off by the end of the string consumes one byte only, so
    // decoding always advances and picks up again at the next byte.
    if (len == 0 || i + static_cast<std::size_t>(len) > s.size()) {
        ++i;
        return 0xFFFD;
    }
    // The shift keeps just the payload bits of the lead byte: 0x1F for length 2, 0x0F for 3, 0x07
    // for 4. For C3 A9 that leaves 3, and (3 << 6) | 0x29 gives U+00E9.
    std::uint32_t cp = b0 & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
        auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Smallest code point that needs each length, indexed by length. A smaller result is an
    // overlong form, such as C0 80 for zero, and is rejected along with surrogates and values past
    // U+10FFFF.
    static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += static_cast<std::size_t>(len);
    return cp;
}

// The old-style quoted form: ASCII stays, everything else becomes \Uxxxx
// escapes of its UTF-16 units.
std::string quoted(std::string_view s) {
    // Iterates by code point, not by byte, because the escapes are written per UTF-16 unit;
    // nextCodePoint moves i. A malformed byte shows up as \Ufffd.
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size();) {
        std::uint32_t cp = nextCodePoint(s, i);
        switch (cp) {
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '\n': out += "\\n"; continue;
        case '\t': out += "\\t"; continue;
        case '\r': out += "\\r"; continue;
        default: break;
        }
        if (cp >= 0x20 && cp < 0x7F) {
            out += static_cast<char>(cp);
        } else if (cp >= 0x10000) {
            // Splits a code point above U+FFFF into a surrogate pair. U+1F600 less 0x10000 is
            // 0xF600; its top bits 0x3D give d83d and its low ten bits 0x200 give de00.
            appendUnitEscape(out, 0xD800 + ((cp - 0x10000) >> 10));
            appendUnitEscape(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            // Also takes the control characters not handled in the switch, and DEL, so no raw
            // control byte reaches the output.
            appendUnitEscape(out, cp);
        }
    }
    return out + "\"";
}

std::string quotedIfNeeded(std::string_view s) { return isPlainWord(s) ? std::string(s) : quoted(s); }

std::string dateText(const Date& d) {
    // floor, not truncation, so a time before 1970 with a fraction lands in the second that
    // contains it: -0.5 becomes -1, which is 23:59:59. The negated comparison below also catches
    // NaN, which must not reach the cast to time_t.
    double unix = std::floor(d.unixTime());
    // Beyond any calendar year gmtime can name; print the raw offset instead.
    if (!(std::fabs(unix) < 1e15)) return valueconv::formatDouble(d.sinceReferenceDate);
    std::time_t t = static_cast<std::time_t>(unix);
    std::tm tm{};
    char buf[64];
    if (!gmtime_r(&t, &tm) || std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +0000", &tm) == 0) {
        return valueconv::formatDouble(d.sinceReferenceDate);
    }
    return buf;
}

// A collection at depth `indent` opens with its own indentation, so a nested one
// reads "key =     (" or "        (" after its parent's prefix, as on the platform.
// Everything is appended to one string: returning each level's text to its
// parent would copy deep values once per level above them.
void describe(const Value& v, int indent, bool nested, std::string& out) {
    // Four spaces per level: pad places this collection's own brackets, inner its elements. The
    // parent has already written its inner padding, so a nested opening bracket gets both, while
    // the closing bracket gets only pad.
    const std::size_t pad = static_cast<std::size_t>(indent) * 4;
    const std::size_t inner = pad + 4;
    switch (v.type()) {
    case Value::Type::String:
        // At the top level a string is its own text; quoting applies only inside a collection.
        out += nested ? quotedIfNeeded(*v.string()) : *v.string();
        return;
    case Value::Type::Array: {
        const Array& a = *v.array();
        out.append(pad, ' ') += "(\n";
        for (std::size_t i = 0; i < a.size(); ++i) {
            out.append(inner, ' ');
            describe(a[i], indent + 1, true, out);
            // Array elements are separated by commas with none after the last, whereas a
            // dictionary ends each entry with a semicolon. An empty array prints as "(", a newline
            // and ")".
            out += i + 1 < a.size() ? ",\n" : "\n";
        }
        out.append(pad, ' ') += ")";
        return;
    }
    case Value::Type::Dictionary: {
        const Dictionary& d = *v.dictionary();
        out.append(pad, ' ') += "{\n";
        for (const auto& [k, e] : d) {
            out.append(inner, ' ') += quotedIfNeeded(k);
            out += " = ";
            describe(e, indent + 1, true, out);
            out += ";\n";
        }
        out.append(pad, ' ') += "}";
        return;
    }
    case Value::Type::Data:
        // Data stays unquoted even when nested, although its angle brackets would fail the
        // plain-word test in the default branch.
        out += v.description();
        return;
    default:
        // Numbers, null, dates and objects print their description, quoted
        // like a string when it isn't a plain word ("0.5", "-1", "<null>").
        out += nested ? quotedIfNeeded(v.description()) : v.description();
        return;
    }
}

}  // namespace

namespace valueconv {

// Skips whitespace, one sign and leading zeros, then decides on a single character. "007" reaches
// '7' and is true; "0.5" stops at '.' and is false, as is a string of zeros.
bool stringBoolValue(std::string_view s) {
    std::size_t i = skipSpace(s);
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    while (i < s.size() && s[i] == '0') ++i;
    if (i >= s.size()) return false;
    char c = s[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

std::int64_t stringIntegerValue(std::string_view s) {
    std::size_t i = skipSpace(s);
    bool negative = false;
    // The index moves past the sign inside the expression; a plus sign is consumed too but leaves
    // negative false.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    // Accumulate as a negative number so that INT64_MIN fits; saturate on overflow.
    std::int64_t acc = 0;
    bool overflow = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        int digit = s[i] - '0';
        // Tests whether acc * 10 - digit would drop below INT64_MIN before computing it, since
        // signed overflow is undefined. With acc at -922337203685477580, digit 8 passes and yields
        // exactly INT64_MIN, while digit 9 is flagged.
        if (acc < (std::numeric_limits<std::int64_t>::min() + digit) / 10) {
            overflow = true;
            continue;
        }
        acc = acc * 10 - digit;
    }
    if (overflow) return negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    if (negative) return acc;
    // "9223372036854775808" without a minus fits the negative accumulator but has no positive
    // counterpart, so negating it would overflow; it saturates to INT64_MAX.
    if (acc == std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::max();
    return -acc;
}

double stringDoubleValue(std::string_view s) {
    std::size_t i = skipSpace(s);
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    // Marks the number after its sign. The sign is applied at the end because from_chars does not
    // accept a leading plus.
    std::size_t start = i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    }
    // No digits at all, or a lone dot, is zero. ".5" and "5." both pass, as each has a digit.
    if (i == start || (i == start + 1 && s[start] == '.')) return 0.0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        // The exponent counts only if a digit follows it; otherwise i stays before the 'e', so
        // "3em" and "2e+" read as 3 and 2.
        if (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) {
            while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
            i = j;
        }
    }
    double out = 0;
    auto [ptr, ec] = std::from_chars(s.data() + start, s.data() + i, out);
    (void)ptr;
    if (ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone. Only extreme exponents get here, so
        // the exponent's sign tells overflow (HUGE_VAL) from underflow (0).
        std::size_t e = s.find_first_of("eE", start);
        bool hugeExponent = e < i && s[e + 1] != '-';
        out = hugeExponent ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return negative ? -out : out;
}

// to_chars without a precision writes the shortest text that reads back the same, so 1.0 prints as
// "1" with no decimal point. The longest such text is far below 64 characters.
std::string formatDouble(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
    char buf[64];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, d);
    (void)ec;
    return std::string(buf, ptr);
}

}  // namespace valueconv

bool Value::isNumber() const {
    Type t = type();
    return t == Type::Bool || t == Type::Int || t == Type::UInt || t == Type::Double;
}

const ::Data* Value::data() const {
    auto p = std::get_if<std::shared_ptr<const ::Data>>(&v_);
    return p ? p->get() : nullptr;
}
const ::Array* Value::array() const {
    auto p = std::get_if<std::shared_ptr<const ::Array>>(&v_);
    return p ? p->get() : nullptr;
}
const ::Dictionary* Value::dictionary() const {
    auto p = std::get_if<std::shared_ptr<const ::Dictionary>>(&v_);
    return p ? p->get() : nullptr;
}
std::optional<::Date> Value::date() const {
    if (auto p = std::get_if<::Date>(&v_)) return *p;
    return std::nullopt;
}

namespace {
template <class T>
T* unshare(std::shared_ptr<const T>& p) {
    // Copies the container when another Value shares it, so an edit stays out of the others. The
    // copy is shallow: nested containers stay shared until they are themselves made mutable.
    if (p.use_count() > 1) p = std::make_shared<const T>(*p);
    return const_cast<T*>(p.get());
}
}  // namespace

::Data* Value::mutableData() {
    // Fetch the pointer anew for an edit made after this Value was copied. The copy shares the
    // same buffer, and writing through an older pointer would change both.
    auto p = std::get_if<std::shared_ptr<const ::Data>>(&v_);
    return p ? unshare(*p) : nullptr;
}
::Array* Value::mutableArray() {
    auto p = std::get_if<std::shared_ptr<const ::Array>>(&v_);
    return p ? unshare(*p) : nullptr;
}
::Dictionary* Value::mutableDictionary() {
    auto p = std::get_if<std::shared_ptr<const ::Dictionary>>(&v_);
    return p ? unshare(*p) : nullptr;
}

std::shared_ptr<NSObject> Value::object() const {
    auto p = std::get_if<std::shared_ptr<NSObject>>(&v_);
    return p ? *p : nullptr;
}

const Value& Value::operator[](std::string_view key) const {
    const ::Dictionary* d = dictionary();
    if (!d) return kNull;
    // The dictionary's std::less<> comparator lets find take the string_view directly, without
    // building a std::string. The returned reference lasts only as long as the entry in its
    // container.
    auto it = d->find(key);
    return it == d->end() ? kNull : it->second;
}

const Value& Value::at(std::size_t index) const {
    const ::Array* a = array();
    return a && index < a->size() ? (*a)[index] : kNull;
}

std::size_t Value::count() const {
    if (auto a = array()) return a->size();
    if (auto d = dictionary()) return d->size();
    if (auto d = data()) return d->size();
    return 0;
}

bool Value::boolValue() const {
    switch (type()) {
    case Type::Bool: return std::get<bool>(v_);
    case Type::Int: return std::get<std::int64_t>(v_) != 0;
    case Type::UInt: return std::get<std::uint64_t>(v_) != 0;
    case Type::Double: return std::get<double>(v_) != 0.0;
    case Type::String: return valueconv::stringBoolValue(*string());
    default: return false;
    }
}

std::int64_t Value::integerValue() const {
    switch (type()) {
    case Type::Bool: return std::get<bool>(v_) ? 1 : 0;
    case Type::Int: return std::get<std::int64_t>(v_);
    // Values above INT64_MAX wrap to negative here; callers that need them intact use
    // unsignedIntegerValue().
    case Type::UInt: return static_cast<std::int64_t>(std::get<std::uint64_t>(v_));
    case Type::Double: {
        double d = std::get<double>(v_);
        if (std::isnan(d)) return 0;
        // Casting an out-of-range double to an integer is undefined, so the ends are clamped
        // first. The literal rounds to 2^63, the first double too large, hence >= and not >.
        if (d >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
        if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(d);
    }
    case Type::String: return valueconv::stringIntegerValue(*string());
    default: return 0;
    }
}

std::int32_t Value::intValue() const {
    std::int64_t v = integerValue();
    // Only strings saturate to 32 bits. Numbers keep their low 32 bits, so the integer 4294967297
    // becomes 1 while the string "4294967297" becomes 2147483647.
    if (isString()) {
        if (v > INT32_MAX) return INT32_MAX;
        if (v < INT32_MIN) return INT32_MIN;
    }
    return static_cast<std::int32_t>(v);
}

std::uint64_t Value::unsignedIntegerValue() const {
    if (type() == Type::UInt) return std::get<std::uint64_t>(v_);
    if (type() == Type::Double) {
        double d = std::get<double>(v_);
        // Covers doubles up to 2^64, half of which integerValue() would clamp. Others fall through
        // to it: -1.0 becomes -1 and wraps to 2^64 - 1, and NaN becomes 0.
        if (d >= 0 && d < 18446744073709551616.0) return static_cast<std::uint64_t>(d);
    }
    return static_cast<std::uint64_t>(integerValue());
}

double Value::doubleValue() const {
    switch (type()) {
    case Type::Bool: return std::get<bool>(v_) ? 1.0 : 0.0;
    case Type::Int: return static_cast<double>(std::get<std::int64_t>(v_));
    case Type::UInt: return static_cast<double>(std::get<std::uint64_t>(v_));
    case Type::Double: return std::get<double>(v_);
    case Type::String: return valueconv::stringDoubleValue(*string());
    default: return 0.0;
    }
}

std::string Value::stringValue() const {
    if (auto s = string()) return *s;
    // Booleans count as numbers, so true gives "1".
    if (isNumber()) return description();
    return {};
}

std::string Value::description() const {
    switch (type()) {
    case Type::Null: return "<null>";
    case Type::Bool: return std::get<bool>(v_) ? "1" : "0";
    case Type::Int: return std::to_string(std::get<std::int64_t>(v_));
    case Type::UInt: return std::to_string(std::get<std::uint64_t>(v_));
    case Type::Double: return valueconv::formatDouble(std::get<double>(v_));
    case Type::String: return *string();
    case Type::Data: {
        static constexpr char hex[] = "0123456789abcdef";
        std::string out = "<";
        const ::Data& d = *data();
        for (std::size_t i = 0; i < d.size(); ++i) {
            // A space goes before each group of four bytes except the first: five bytes 01 to 05
            // print as <01020304 05>.
            if (i && i % 4 == 0) out += ' ';
            out += hex[d[i] >> 4];
            out += hex[d[i] & 15];
        }
        return out + ">";
    }
    case Type::Date: return dateText(std::get<::Date>(v_));
    case Type::Array:
    case Type::Dictionary: {
        std::string out;
        describe(*this, 0, false, out);
        return out;
    }
    case Type::Object: return object()->description();
    }
    return {};
}

namespace {

// Exact comparison of a double with an integer: 2^63 and INT64_MAX differ even
// though INT64_MAX converts to 2^63.
bool doubleEqualsInteger(double d, bool negative, std::int64_t i, std::uint64_t u) {
    // A NaN or a fraction can equal no integer. Infinity passes this test but is stopped by the
    // range checks below, which also keep the casts defined.
    if (std::isnan(d) || d != std::trunc(d)) return false;
    if (negative) {
        if (d < -9223372036854775808.0 || d >= 0) return false;
        return static_cast<std::int64_t>(d) == i;
    }
    if (d < 0 || d >= 18446744073709551616.0) return false;
    return static_cast<std::uint64_t>(d) == u;
}

}  // namespace

bool operator==(const Value& a, const Value& b) {
    using T = Value::Type;
    if (a.isNumber() && b.isNumber()) {
        T ta = a.type(), tb = b.type();
        if (ta == T::Double && tb == T::Double) return a.doubleValue() == b.doubleValue();
        // Swapping puts the integer on the left; it recurses once, since the new left side is not
        // a double.
        if (ta == T::Double) return b == a;
        // From here `a` is an integer (or boolean) of either signedness.
        bool aNeg = ta == T::Int && std::get<std::int64_t>(a.v_) < 0;
        if (tb == T::Double) {
            return doubleEqualsInteger(b.doubleValue(), aNeg, a.integerValue(), a.unsignedIntegerValue());
        }
        bool bNeg = tb == T::Int && std::get<std::int64_t>(b.v_) < 0;
        // Signs are compared before magnitudes because -1 and 2^64 - 1 have the same bits and
        // would match after an unsigned cast.
        if (aNeg != bNeg) return false;
        if (aNeg) return a.integerValue() == b.integerValue();
        return a.unsignedIntegerValue() == b.unsignedIntegerValue();
    }
    // Past the numbers there is no conversion between kinds, so the string "1" and the number 1
    // differ.
    if (a.type() != b.type()) return false;
    switch (a.type()) {
    case T::Null: return true;
    case T::String: return *a.string() == *b.string();
    case T::Data: return *a.data() == *b.data();
    case T::Date: return *a.date() == *b.date();
    // Compares element by element through this same operator, so [1] equals [1.0], and an array
    // holding NaN is unequal even to itself.
    case T::Array: return *a.array() == *b.array();
    case T::Dictionary: return *a.dictionary() == *b.dictionary();
    case T::Object: return a.object() == b.object();
    default: return false;
    }
}
