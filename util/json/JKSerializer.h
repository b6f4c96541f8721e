#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <variant>

#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSDictionary.h"
#include "util/json/JKParseState.h"

// The JSON writer: a tree of strings, numbers, null, arrays and dictionaries
// as UTF-8 text, compact or pretty. Objects of other classes go through a
// formatter (a closure, or a delegate's operation found by name) that returns
// a supported replacement. Content errors come back in *error (domain
// "JKErrorDomain", code -1); only misuse raises.

using JKSerializeOptionFlags = std::uint32_t;
inline constexpr JKSerializeOptionFlags JKSerializeOptionNone = 0;
inline constexpr JKSerializeOptionFlags JKSerializeOptionPretty = 0x1;
inline constexpr JKSerializeOptionFlags JKSerializeOptionEscapeNonASCII = 0x2;
inline constexpr JKSerializeOptionFlags JKSerializeOptionEscapeSlash = 0x10;
inline constexpr JKSerializeOptionFlags JKSerializeOptionValidFlags = 0x13;

using JKEncodeOptionType = std::uint32_t;
inline constexpr JKEncodeOptionType JKEncodeOptionResultData = 1;
inline constexpr JKEncodeOptionType JKEncodeOptionResultString = 2;
inline constexpr JKEncodeOptionType JKEncodeOptionResultMask = 0x7;
inline constexpr JKEncodeOptionType JKEncodeOptionCollectionObj = 0x8;
inline constexpr JKEncodeOptionType JKEncodeOptionStringObj = 0x10;
inline constexpr JKEncodeOptionType JKEncodeOptionStringObjTrimQuotes = 0x20;

using JKFormatterBlock = std::function<JKObject(const JKObject& object)>;

// A formatter delegate: answers with its implementation of an operation
// named by a selector, or an empty function when it has none.
class JKFormatterDelegate {
public:
    virtual ~JKFormatterDelegate() = default;
    virtual JKFormatterBlock methodForSelector(std::string_view selector) = 0;
};

// Writes d as "%.17g" would in the C locale, no NUL: the text is at most 32
// bytes, but `out` needs room for 64 (whole blocks of digits are copied).
char* jk_format_double17(char* out, double d);

// Text as a string object or as data, or nothing on failure.
using JKSerializerResult = std::variant<std::monostate, std::shared_ptr<NSString>, Data>;

struct JKEncodeState;

class JKSerializer : public NSObject {
public:
    JKSerializer();
    ~JKSerializer() override;
    std::string className() const override { return "JKSerializer"; }

    static JKSerializerResult serializeObject(const NSObject* object, JKSerializeOptionFlags options,
                                              JKEncodeOptionType encodeOption, const JKFormatterBlock& block,
                                              JKFormatterDelegate* delegate, const char* selector, NSError* error);
    JKSerializerResult serialize(const NSObject* object, JKSerializeOptionFlags options,
                                 JKEncodeOptionType encodeOption, const JKFormatterBlock& block,
                                 JKFormatterDelegate* delegate, const char* selector, NSError* error);
    void releaseState();
    // Drivers: a lower bound on the output than the 4 GiB of 32-bit
    // lengths, to see what needs room without writing gigabytes. Rounded
    // down to whole 32 KiB heap granules.
    void setOutputLimitForTesting(std::uint64_t bytes);
    // Drivers: the heap blocks the last serialization's output took, and the
    // size its heap buffer reached (0 when it stayed inline).
    std::uint32_t outputHeapBlocksForTesting() const { return lastHeapBlocks_; }
    std::uint32_t outputHeapSizeForTesting() const { return lastHeapSize_; }

private:
    std::unique_ptr<JKEncodeState> encodeState_;
    std::uint64_t outputLimit_;
    std::uint32_t lastHeapBlocks_ = 0;
    std::uint32_t lastHeapSize_ = 0;
};

// The writing operations of strings, arrays and dictionaries.
std::shared_ptr<NSString> JSONString(const NSString& string);
std::shared_ptr<NSString> JSONString(const NSString& string, JKSerializeOptionFlags options, bool includeQuotes,
                                     NSError* error = nullptr);
std::optional<Data> JSONData(const NSString& string);
std::optional<Data> JSONData(const NSString& string, JKSerializeOptionFlags options, bool includeQuotes,
                             NSError* error = nullptr);

// `collection` is an array or a dictionary; anything else fails.
std::shared_ptr<NSString> JSONString(const NSObject& collection, JKSerializeOptionFlags options = JKSerializeOptionNone,
                                     NSError* error = nullptr);
std::shared_ptr<NSString> JSONString(const NSObject& collection, JKSerializeOptionFlags options,
                                     JKFormatterDelegate* delegate, const char* selector, NSError* error = nullptr);
std::shared_ptr<NSString> JSONString(const NSObject& collection, JKSerializeOptionFlags options,
                                     const JKFormatterBlock& block, NSError* error = nullptr);
std::optional<Data> JSONData(const NSObject& collection, JKSerializeOptionFlags options = JKSerializeOptionNone,
                             NSError* error = nullptr);
std::optional<Data> JSONData(const NSObject& collection, JKSerializeOptionFlags options,
                             JKFormatterDelegate* delegate, const char* selector, NSError* error = nullptr);
std::optional<Data> JSONData(const NSObject& collection, JKSerializeOptionFlags options,
                             const JKFormatterBlock& block, NSError* error = nullptr);
