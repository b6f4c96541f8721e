/*
 * Converts between JSON text and Value trees. Reading finds the text's encoding, refuses raw NULs,
 * turns UTF-16 and UTF-32 into UTF-8 and hands the bytes to nlohmann's SAX parser, whose events
 * ValueBuilder assembles on a stack of open containers. Writing walks a Value recursively in
 * Writer, which appends to one output string and stops at the first value that JSON cannot hold.
 * Both directions report failure by an empty optional and an NSError, and no state is kept between
 * calls.
 */
#include "platform/foundation/NSJSONSerialization.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/foundation/NSString.h"

namespace {

constexpr long kReadCorruptError = 3840;
constexpr long kWriteInvalidError = 3852;

// The message is the same for every read failure; the particular reason goes under
// NSDebugDescription.
NSError jsonReadError(std::string detail) {
    NSError e = NSError::make(NSCocoaErrorDomain, kReadCorruptError,
                              "The data couldn\u2019t be read because it isn\u2019t in the correct format.");
    e.userInfo["NSDebugDescription"] = Value(std::move(detail));
    return e;
}

// Unlike in a read error, the reason is also the message, so detail must not be moved until make
// has used it.
NSError jsonWriteError(std::string detail) {
    NSError e = NSError::make(NSCocoaErrorDomain, kWriteInvalidError, detail);
    e.userInfo["NSDebugDescription"] = Value(std::move(detail));
    return e;
}

// --- Text encodings ---

enum class Encoding { UTF8, UTF16BE, UTF16LE, UTF32BE, UTF32LE };

// The encoding by byte-order mark, else by where the zero bytes of the first
// (ASCII) characters fall. Sets `skip` to the length of a mark.
Encoding detectEncoding(const Data& d, std::size_t& skip) {
    skip = 0;
    const std::size_t n = d.size();
    if (n >= 3 && d[0] == 0xEF && d[1] == 0xBB && d[2] == 0xBF) {
        skip = 3;
        return Encoding::UTF8;
    }
    if (n >= 4 && d[0] == 0 && d[1] == 0 && d[2] == 0xFE && d[3] == 0xFF) {
        skip = 4;
        return Encoding::UTF32BE;
    }
    // This test must come before the UTF-16 one: the mark FF FE 00 00 begins with UTF-16LE's FF FE
    // and would otherwise read as that mark followed by a NUL unit.
    if (n >= 4 && d[0] == 0xFF && d[1] == 0xFE && d[2] == 0 && d[3] == 0) {
        skip = 4;
        return Encoding::UTF32LE;
    }
    if (n >= 2 && d[0] == 0xFE && d[1] == 0xFF) {
        skip = 2;
        return Encoding::UTF16BE;
    }
    if (n >= 2 && d[0] == 0xFF && d[1] == 0xFE) {
        skip = 2;
        return Encoding::UTF16LE;
    }
    // Without a mark, the four-byte patterns go first for the same reason. "[" is 5B 00 00 00 in
    // UTF-32LE, which the two-byte test would take for UTF-16LE. The two bytes 31 00 are too short
    // for UTF-32 and read as UTF-16LE. Empty or single-byte input falls through to UTF-8.
    if (n >= 4 && d[0] == 0 && d[1] == 0 && d[2] == 0 && d[3] != 0) return Encoding::UTF32BE;
    if (n >= 4 && d[0] != 0 && d[1] == 0 && d[2] == 0 && d[3] == 0) return Encoding::UTF32LE;
    if (n >= 2 && d[0] == 0 && d[1] != 0) return Encoding::UTF16BE;
    if (n >= 2 && d[0] != 0 && d[1] == 0) return Encoding::UTF16LE;
    return Encoding::UTF8;
}

// The byte offset of the first code unit that is zero. The parser takes a NUL
// for the end of its input and would accept whatever text precedes it, while
// JSON text never holds a raw NUL, in any encoding.
std::optional<std::size_t> firstNulUnit(const Data& d, std::size_t skip, std::size_t width) {
    // Steps by whole units, since zero bytes are a normal part of ASCII characters in UTF-16 and
    // UTF-32. A partial unit at the end is not looked at here; transcode refuses it.
    for (std::size_t i = skip; i + width <= d.size(); i += width) {
        bool zero = true;
        for (std::size_t k = 0; k < width && zero; ++k) zero = d[i + k] == 0;
        if (zero) return i;
    }
    return std::nullopt;
}

// UTF-16 or UTF-32 text as UTF-8; nullopt on a truncated unit, an unpaired
// surrogate or a value beyond U+10FFFF.
std::optional<std::string> transcode(const Data& d, std::size_t skip, Encoding enc) {
    const bool big = enc == Encoding::UTF16BE || enc == Encoding::UTF32BE;
    const std::size_t width = (enc == Encoding::UTF16BE || enc == Encoding::UTF16LE) ? 2 : 4;
    // The subtraction cannot wrap: detectEncoding sets skip only after checking that the mark's
    // bytes are there.
    if ((d.size() - skip) % width != 0) return std::nullopt;
    auto unitAt = [&](std::size_t i) {
        std::uint32_t u = 0;
        for (std::size_t k = 0; k < width; ++k) {
            // Takes the most significant byte first. For little-endian 5B 00, k = 0 reads the
            // second byte and k = 1 the first, giving 0x005B.
            std::uint32_t b = d[i + (big ? k : width - 1 - k)];
            u = (u << 8) | b;
        }
        return u;
    };
    std::string out;
    for (std::size_t i = skip; i < d.size(); i += width) {
        std::uint32_t u = unitAt(i);
        // A UTF-16 pair makes one character: D83D DE00 becomes U+1F600. The extra step of i passes
        // over the trail unit, which would otherwise be refused as unpaired on the next turn.
        if (width == 2 && U16_IS_LEAD(u)) {
            if (i + width >= d.size()) return std::nullopt;
            std::uint32_t t = unitAt(i + width);
            if (!U16_IS_TRAIL(t)) return std::nullopt;
            u = U16_GET_SUPPLEMENTARY(u, t);
            i += width;
        } else if (U_IS_SURROGATE(u) || u > 0x10FFFF) {
            return std::nullopt;
        }
        appendUTF8(out, static_cast<char32_t>(u));
    }
    return out;
}

// --- Reading: a SAX handler that builds Values directly, bounding depth ---

class ValueBuilder {
public:
    using json = nlohmann::json;

    // Each event returns whether parsing should go on; false makes sax_parse stop and return
    // false.
    bool null() { return add(Value()); }
    bool boolean(bool b) { return add(Value(b)); }
    // The parser sends negative integers here and the others to number_unsigned.
    bool number_integer(json::number_integer_t i) { return add(Value(static_cast<std::int64_t>(i))); }
    bool number_unsigned(json::number_unsigned_t u) {
        // Integers read as signed whenever they fit, as on the platform.
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            // 9223372036854775807 still becomes Int; 9223372036854775808, one more, falls through
            // to UInt.
            return add(Value(static_cast<std::int64_t>(u)));
        }
        return add(Value(static_cast<std::uint64_t>(u)));
    }
    // Integers too large for 64 bits also arrive here, because the parser falls back to floating
    // point for them.
    bool number_float(json::number_float_t d, const json::string_t&) { return add(Value(static_cast<double>(d))); }
    bool string(json::string_t& s) { return add(Value(std::move(s))); }
    bool binary(json::binary_t&) { return fail("binary values are not JSON"); }
    bool start_object(std::size_t) { return open(true); }
    bool key(json::string_t& k) {
        // The key waits in the object's frame until its value is complete, which may be after a
        // whole nested container has opened and closed above it.
        stack_.back().key = std::move(k);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(false); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
        return fail(std::string(ex.what()) + " (around byte " + std::to_string(position) + ")");
    }

    // Set once the outermost value is complete; text after it can still make the parse fail.
    std::optional<Value> root;
    std::string error;

private:
    struct Frame {
        bool isObject;
        Array array;
        Dictionary dictionary;
        std::string key;
    };

    bool fail(std::string why) {
        if (error.empty()) error = std::move(why);
        return false;
    }

    bool add(Value v) {
        if (stack_.empty()) {
            root = std::move(v);
            return true;
        }
        Frame& f = stack_.back();
        if (f.isObject) {
            f.dictionary.insert_or_assign(std::move(f.key), std::move(v));  // the last duplicate wins
            // The key may or may not have been moved out above, so clearing it gives a known state
            // for the next one.
            f.key.clear();
        } else {
            f.array.push_back(std::move(v));
        }
        return true;
    }

    bool open(bool isObject) {
        // Checked before the push: with 512 frames open, the 513th container is refused. This also
        // bounds how deep the Values read here can nest.
        if (stack_.size() >= static_cast<std::size_t>(NSJSONSerialization::kMaxDepth)) {
            return fail("nesting deeper than " + std::to_string(NSJSONSerialization::kMaxDepth) + " levels");
        }
        stack_.push_back(Frame{isObject, {}, {}, {}});
        return true;
    }

    bool close() {
        // The frame has to leave the stack before add runs, so that the finished container lands
        // in its parent, or in root when it was the outermost.
        Frame f = std::move(stack_.back());
        stack_.pop_back();
        return f.isObject ? add(Value(std::move(f.dictionary))) : add(Value(std::move(f.array)));
    }

    std::vector<Frame> stack_;
};

// --- Writing ---

class Writer {
public:
    Writer(bool pretty, bool escapeSlashes) : pretty_(pretty), escapeSlashes_(escapeSlashes) {}

    // Appends v to out; depth is the number of containers around it. After false, out holds a
    // partial text that the caller must discard.
    bool write(const Value& v, int depth) {
        switch (v.type()) {
        case Value::Type::Null: out += "null"; return true;
        case Value::Type::Bool: out += v.boolValue() ? "true" : "false"; return true;
        case Value::Type::Int: out += std::to_string(v.integerValue()); return true;
        case Value::Type::UInt: out += std::to_string(v.unsignedIntegerValue()); return true;
        case Value::Type::Double: {
            double d = v.doubleValue();
            // JSON has no spelling for NaN or the infinities, so the write fails instead of
            // producing text outside the grammar.
            if (!std::isfinite(d)) return fail("Invalid number value (" + valueconv::formatDouble(d) + ") in JSON write");
            out += valueconv::formatDouble(d);
            return true;
        }
        case Value::Type::String: return writeString(*v.string());
        case Value::Type::Array: {
            const Array& a = *v.array();
            out += '[';
            for (std::size_t i = 0; i < a.size(); ++i) {
                if (i) out += ',';
                // In pretty mode [1] comes out as "[", a line break and two spaces, "1", a line
                // break and "]". In compact mode this adds nothing.
                newline(depth + 1);
                if (!write(a[i], depth + 1)) return false;
            }
            closeContainer(a.empty(), depth);
            out += ']';
            return true;
        }
        case Value::Type::Dictionary: {
            const Dictionary& d = *v.dictionary();
            out += '{';
            bool first = true;
            for (const auto& [k, e] : d) {
                if (!first) out += ',';
                first = false;
                newline(depth + 1);
                if (!writeString(k)) return false;
                out += pretty_ ? " : " : ":";
                if (!write(e, depth + 1)) return false;
            }
            closeContainer(d.empty(), depth);
            out += '}';
            return true;
        }
        case Value::Type::Data: return fail("Invalid type in JSON write (NSData)");
        case Value::Type::Date: return fail("Invalid type in JSON write (NSDate)");
        case Value::Type::Object: return fail("Invalid type in JSON write (" + v.object()->className() + ")");
        }
        return fail("Invalid type in JSON write");
    }

    std::string out;
    std::string error;

private:
    bool fail(std::string why) {
        error = std::move(why);
        return false;
    }

    void newline(int depth) {
        if (!pretty_) return;
        out += '\n';
        out.append(static_cast<std::size_t>(depth) * 2, ' ');
    }

    // Pretty output leaves an empty line inside an empty container, as the platform does.
    void closeContainer(bool empty, int depth) {
        if (!pretty_) return;
        // An empty container gets two line breaks in a row, this one and newline's, before its
        // closing bracket.
        if (empty) out += '\n';
        newline(depth);
    }

    bool writeString(std::string_view s) {
        // The whole string is checked first, because the loop below copies bytes from 0x80 up
        // unchanged. Dictionary keys pass through here too.
        if (!isValidUTF8(s)) return fail("Invalid string (not UTF-8) in JSON write");
        out += '"';
        for (char c : s) {
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '/': out += escapeSlashes_ ? "\\/" : "/"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    static constexpr char hex[] = "0123456789abcdef";
                    out += "\\u00";
                    out += hex[(c >> 4) & 0xF];
                    out += hex[c & 0xF];
                } else {
                    out += c;
                }
            }
        }
        out += '"';
        return true;
    }

    bool pretty_;
    bool escapeSlashes_;
};

}  // namespace

std::optional<Value> NSJSONSerialization::JSONObjectWithData(const Data& data, NSJSONReadingOptions options,
                                                             NSError* error) {
    std::size_t skip = 0;
    Encoding enc = detectEncoding(data, skip);
    const bool utf16 = enc == Encoding::UTF16BE || enc == Encoding::UTF16LE;
    const std::size_t width = enc == Encoding::UTF8 ? 1 : utf16 ? 2 : 4;
    // Runs on the original bytes, before transcoding, so the reported offset counts from the start
    // of data, mark included.
    if (auto at = firstNulUnit(data, skip, width)) {
        setError(error, jsonReadError("Invalid NUL character (around byte " + std::to_string(*at) + ")"));
        return std::nullopt;
    }
    std::string converted;
    const char* begin = reinterpret_cast<const char*>(data.data()) + skip;
    const char* end = reinterpret_cast<const char*>(data.data()) + data.size();
    if (enc != Encoding::UTF8) {
        auto text = transcode(data, skip, enc);
        if (!text) {
            setError(error, jsonReadError("Unable to convert data to string"));
            return std::nullopt;
        }
        converted = std::move(*text);
        // begin and end now point into converted, which has to outlive the parse.
        begin = converted.data();
        end = converted.data() + converted.size();
    }
    // Covers empty data and data that holds nothing but a byte-order mark.
    if (begin == end) {
        setError(error, jsonReadError("No value"));
        return std::nullopt;
    }

    ValueBuilder builder;
    bool ok = false;
    try {
        // The last two arguments make the parser refuse text after the top-level value and refuse
        // comments. Positions it reports count in the UTF-8 text after the mark, not in data.
        ok = nlohmann::json::sax_parse(begin, end, &builder, nlohmann::json::input_format_t::json, true, false);
    } catch (const std::exception& e) {
        builder.error = e.what();
    }
    // The root alone does not prove success: for "[1] x" it is already set when the trailing x
    // makes ok false.
    if (!ok || !builder.root) {
        setError(error, jsonReadError(builder.error.empty() ? "Invalid value" : builder.error));
        return std::nullopt;
    }
    // Applied after the parse, so malformed text is reported as malformed whatever its top-level
    // type.
    if (!(options & NSJSONReadingFragmentsAllowed) && !builder.root->isArray() && !builder.root->isDictionary()) {
        setError(error, jsonReadError("JSON text did not start with array or object and option to allow fragments not set"));
        return std::nullopt;
    }
    return std::move(builder.root);
}

std::optional<Data> NSJSONSerialization::dataWithJSONObject(const Value& object, NSJSONWritingOptions options,
                                                            NSError* error) {
    if (!(options & NSJSONWritingFragmentsAllowed) && !object.isArray() && !object.isDictionary()) {
        setError(error, jsonWriteError("Invalid top-level type in JSON write"));
        return std::nullopt;
    }
    // The option bit asks for no escaping, hence the negation.
    Writer w(options & NSJSONWritingPrettyPrinted, !(options & NSJSONWritingWithoutEscapingSlashes));
    if (!w.write(object, 0)) {
        setError(error, jsonWriteError(w.error));
        return std::nullopt;
    }
    return Data(w.out.begin(), w.out.end());
}

bool NSJSONSerialization::isValidJSONObject(const Value& object, NSJSONWritingOptions options) {
    // Does a full write and drops the text, so the answer agrees with dataWithJSONObject but costs
    // as much.
    return dataWithJSONObject(object, options).has_value();
}
