#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/Value.h"

// Keyed archives in the platform's binary layout:
//
//   {"$archiver": "NSKeyedArchiver", "$version": 100000,
//    "$top": {"root": UID 1}, "$objects": ["$null", ...]}
//
// Objects refer to each other by UID, an index into $objects; UID 0 is nil.
// Strings, numbers and plain data sit in $objects as property-list values.
// Every other object is a dictionary of its encoded keys plus "$class", the UID
// of {"$classname": name, "$classes": [name, superclass..., "NSObject"]}.
//
// Value          archived as
//   String       plain string (NSString; NSString/NSMutableString instances with
//                "NS.string" are read too)
//   Bool, Int, UInt, Double   plain boolean / integer / real (NSNumber)
//   Data         plain data (NSData; NSMutableData {"NS.data"} is read too)
//   Date         NSDate {"NS.time": seconds since 2001}
//   Array        NSArray {"NS.objects": [UID...]} (NSMutableArray read too)
//   Dictionary   NSDictionary {"NS.keys": [UID...], "NS.objects": [UID...]}
//                (NSMutableDictionary read too)
//   NSObjectKeyDictionary   the same layout with keys of any kind; an
//                unarchiver that allows object keys reads a dictionary with a
//                key that is not a string as one (others refuse it)
//   NSSet, NSMutableSet, NSOrderedSet objects
//                that class {"NS.objects": [UID...]}; read back with equal
//                members dropped after the first
//   null         nil (UID 0) as the value of a key; NSNull inside a collection.
//                Both nil and NSNull read back as null.
//   Object       its className(), written by NSCoding::encodeWithCoder and read
//                back through the class registry's ClassInfo::decode factory
//
// Keys beginning with '$' are stored with one more '$', as the platform does,
// so that they never clash with the archive's own keys.

inline constexpr long NSCoderReadCorruptError = 4864;

// A dictionary whose keys are objects (or any value), as archives hold them;
// entries in the order they were added, looked up by key equality.
class NSObjectKeyDictionary : public NSObject {
public:
    std::string className() const override { return "NSDictionary"; }
    using Entries = std::vector<std::pair<Value, Value>>;
    const Entries& entries() const { return entries_; }
    void setObjectForKey(const Value& object, const Value& key);

private:
    Entries entries_;
};
inline constexpr long NSCoderInvalidValueError = 4866;

// An archiver or an unarchiver. Each goes one way: the calls of the other
// direction raise NSInvalidArgumentException.
class NSCoder {
public:
    virtual ~NSCoder() = default;

    virtual void encodeObjectForKey(const Value& object, std::string_view key);
    virtual void encodeInt64ForKey(std::int64_t value, std::string_view key);
    virtual void encodeBoolForKey(bool value, std::string_view key);
    // Doubles and floats are stored as reals.
    virtual void encodeDoubleForKey(double value, std::string_view key);
    void encodeInt32ForKey(std::int32_t value, std::string_view key) { encodeInt64ForKey(value, key); }
    void encodeIntForKey(int value, std::string_view key) { encodeInt64ForKey(value, key); }
    void encodeFloatForKey(float value, std::string_view key) { encodeDoubleForKey(value, key); }

    // Absent keys and values of another kind read as null / 0 / false.
    virtual Value decodeObjectForKey(std::string_view key);
    // Integers only (not booleans or reals); an unsigned value above INT64_MAX
    // keeps its bits.
    virtual std::int64_t decodeInt64ForKey(std::string_view key);
    // Booleans, and integers (non-zero is true).
    virtual bool decodeBoolForKey(std::string_view key);
    // Reals and integers.
    virtual double decodeDoubleForKey(std::string_view key);
    virtual bool containsValueForKey(std::string_view key) const;
    // Integers beyond 32 bits are truncated to their low 32 bits.
    std::int32_t decodeInt32ForKey(std::string_view key) {
        return static_cast<std::int32_t>(decodeInt64ForKey(key));
    }
    int decodeIntForKey(std::string_view key) { return decodeInt32ForKey(key); }
    float decodeFloatForKey(std::string_view key) { return static_cast<float>(decodeDoubleForKey(key)); }

    // Gives up on the whole archive: an object's coding calls this for a
    // value it refuses. Later calls are ignored; the first error is kept.
    void failWithError(NSError error);
    const std::optional<NSError>& error() const { return error_; }
    bool failed() const { return error_.has_value(); }

private:
    std::optional<NSError> error_;
};

// Implemented by objects that can be archived. Decoding goes through the class
// registry: ClassInfo::decode builds the object from an NSCoder.
class NSCoding {
public:
    virtual ~NSCoding() = default;
    virtual void encodeWithCoder(NSCoder& coder) const = 0;
};

class NSKeyedArchiver : public NSCoder {
public:
    // The registry gives the superclass chains of archived objects; by default
    // the current device's, else each object's own class name only.
    explicit NSKeyedArchiver(const ClassRegistry* registry = nullptr);

    // An Object value must implement NSCoding, or the archive fails (4866).
    void encodeObjectForKey(const Value& object, std::string_view key) override;
    void encodeInt64ForKey(std::int64_t value, std::string_view key) override;
    void encodeBoolForKey(bool value, std::string_view key) override;
    void encodeDoubleForKey(double value, std::string_view key) override;

    // Ends the archive; later encodes fail it.
    void finishEncoding();
    // The archive (finishing it first), or nothing when any encode failed.
    std::optional<Data> encodedData(NSError* error = nullptr);

    // The root object under the key "root".
    static std::optional<Data> archivedDataWithRootObject(const Value& root, NSError* error = nullptr);

private:
    Value encodeValue(const Value& v, bool inCollection);
    Value encodeInstance(const std::string& className, Dictionary fields);
    std::uint64_t append(Value v);
    Value classReference(const std::string& name);
    bool writable();

    const ClassRegistry* registry_;
    std::vector<Dictionary> frames_;  // the top dictionary, then objects being encoded
    Array objects_;
    std::map<std::string, std::uint64_t, std::less<>> strings_;
    std::map<std::string, std::uint64_t, std::less<>> classes_;
    // Holding the objects keeps their addresses from being reused by others.
    std::map<std::shared_ptr<NSObject>, std::uint64_t> instances_;
    std::optional<std::uint64_t> null_;
    std::optional<Data> data_;
    int depth_ = 0;
    bool finished_ = false;
};

namespace plistdetail {

// What a reader of an archive or a binary property list may hand out, in
// bytes of strings and data with every reference counted: whoever takes the
// value holds a string named a thousand times a thousand times over, and
// copies data as often as it meets it, however small the naming is.
// Collections are handed out shared, so a reference to one costs nothing
// more. An input whose references take the count beyond a small multiple of
// its own size fails.
class HandOutBudget {
public:
    static constexpr std::uint64_t kBytesPerInputByte = 32;
    // Room for small inputs that name a long text a few times.
    static constexpr std::uint64_t kSlack = 64 * 1024;
    static std::uint64_t boundFor(std::size_t inputSize) { return kBytesPerInputByte * inputSize + kSlack; }

    explicit HandOutBudget(std::size_t inputSize) : left_(boundFor(inputSize)) {}
    // For a file this process wrote itself and reads back: what it holds in many
    // places was written once and named by reference, and refusing it would
    // lose it.
    static HandOutBudget unbounded() { return HandOutBudget(); }
    // Counts one hand-out of `v`; false from the first that goes beyond the bound.
    bool spend(const Value& v);

private:
    HandOutBudget() : left_(UINT64_MAX) {}
    std::uint64_t left_;
};

}  // namespace plistdetail

// Reads an archive from any source, a peer device included: whatever the
// bytes, it ends in a value or in a failure (NSCocoaErrorDomain 4864), never
// in a crash, an exception or a hang. Cycles of references, nesting deeper
// than kMaxDepth objects, unknown classes, classes outside the allowed set,
// values of the wrong kind and strings or data named more often than the
// archive's size allows (plistdetail::HandOutBudget) all fail the whole archive.
class NSKeyedUnarchiver : public NSCoder {
public:
    static constexpr int kMaxDepth = 256;

    // The registry finds the classes of archived objects; by default the
    // current device's, else only the built-in value classes decode.
    explicit NSKeyedUnarchiver(const Data& data, const ClassRegistry* registry = nullptr);

    // Restricts decoding to these classes and their subclasses. Built-in
    // values count as their platform classes: NSString, NSNumber, NSData,
    // NSDate, NSArray, NSDictionary, NSNull, and sets as theirs.
    void setAllowedClasses(std::set<std::string, std::less<>> classNames) { allowed_ = std::move(classNames); }
    // Dictionaries whose keys are not all strings decode as
    // NSObjectKeyDictionary instead of failing the archive.
    void setAllowsObjectKeys(bool allows) { allowsObjectKeys_ = allows; }

    Value decodeObjectForKey(std::string_view key) override;
    std::int64_t decodeInt64ForKey(std::string_view key) override;
    bool decodeBoolForKey(std::string_view key) override;
    double decodeDoubleForKey(std::string_view key) override;
    bool containsValueForKey(std::string_view key) const override;
    // The integer under the key; nothing when the key is absent or holds
    // anything but an integer (where decodeInt64ForKey would read 0).
    std::optional<std::int64_t> decodeIntegerIfPresent(std::string_view key);

    // The root object; nothing when the archive fails (a null Value is an
    // archived nil or NSNull).
    static std::optional<Value> unarchiveObjectWithData(const Data& data, NSError* error = nullptr);
    // Same, accepting only the given classes (see setAllowedClasses).
    static std::optional<Value> unarchivedObjectOfClassesFromData(const std::set<std::string, std::less<>>& classNames,
                                                                  const Data& data, NSError* error = nullptr,
                                                                  bool allowsObjectKeys = false);

private:
    static std::optional<Value> root(NSKeyedUnarchiver& coder, NSError* error);
    const Value* field(std::string_view key) const;
    Value decodeReference(const Value& ref);
    Value decodeAt(std::uint64_t uid);
    Value handOut(const Value& v);
    Value decodeObject(const Value& stored);
    Value decodeInstance(const std::string& className, const Dictionary& fields);
    bool allowed(const std::string& className) const;
    void corrupt(const std::string& why);

    const ClassRegistry* registry_;
    Value archive_;
    const Array* objects_ = nullptr;
    std::vector<const Dictionary*> frames_;  // $top, then objects being decoded
    std::vector<Value> decoded_;
    std::vector<std::uint8_t> state_;  // per UID: 0 not seen, 1 being decoded, 2 done
    int depth_ = 0;
    std::size_t setWork_;  // what comparing the members of sets may cost, in proportion to the input
    plistdetail::HandOutBudget handOuts_;
    std::optional<std::set<std::string, std::less<>>> allowed_;
    bool allowsObjectKeys_ = false;
};

// The property-list layer under keyed archives. Only archives carry UIDs:
// the public property-list calls read a UID as {"CF$UID": n} and refuse to
// write one.
namespace plistdetail {

class UID final : public NSObject {
public:
    explicit UID(std::uint64_t v) : value(v) {}
    std::string className() const override { return "__KeyedArchiveUID"; }
    const std::uint64_t value;
};

Value makeUID(std::uint64_t v);
// The UID's index, when `v` holds one.
std::optional<std::uint64_t> uidValue(const Value& v);

std::optional<Data> writeBinary(const Value& plist, bool allowUIDs, NSError* error);
std::optional<Value> readBinary(const Data& data, bool allowUIDs, NSError* error);
// The same for a file this process wrote itself (its preferences): strings and
// data named often are handed out whatever the file's size.
std::optional<Value> readOwnBinary(const Data& data, NSError* error);

}  // namespace plistdetail
