#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/foundation/NSObject.h"

class Value;

// Byte buffer of the platform's data objects.
using Data = std::vector<std::uint8_t>;
using Array = std::vector<Value>;
// String keys in a deterministic (sorted) order.
using Dictionary = std::map<std::string, Value, std::less<>>;

// A point in time: seconds since the platform's reference date, 2001-01-01 UTC.
struct Date {
    double sinceReferenceDate = 0;

    static constexpr double kReferenceToUnix = 978307200.0;
    static Date fromUnix(double secondsSince1970) { return {secondsSince1970 - kReferenceToUnix}; }
    double unixTime() const { return sinceReferenceDate + kReferenceToUnix; }
    friend bool operator==(const Date&, const Date&) = default;
    friend auto operator<=>(const Date&, const Date&) = default;
};

// One property-list-like value, kept exact: booleans stay booleans, signed and
// unsigned integers stay apart, strings are UTF-8. Arrays, dictionaries and
// data are shared copy-on-write, so copying a Value is cheap. Any other object
// is held by reference.
class Value {
public:
    enum class Type { Null, Bool, Int, UInt, Double, String, Data, Date, Array, Dictionary, Object };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : v_(b) {}
    template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool> && std::is_signed_v<I>, int> = 0>
    Value(I i) : v_(static_cast<std::int64_t>(i)) {}
    template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool> && std::is_unsigned_v<I>, int> = 0>
    Value(I i) : v_(static_cast<std::uint64_t>(i)) {}
    Value(double d) : v_(d) {}
    Value(float f) : v_(static_cast<double>(f)) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(Data d) : v_(std::make_shared<const ::Data>(std::move(d))) {}
    Value(Date d) : v_(d) {}
    Value(Array a) : v_(std::make_shared<const ::Array>(std::move(a))) {}
    Value(Dictionary d) : v_(std::make_shared<const ::Dictionary>(std::move(d))) {}
    template <class T, std::enable_if_t<std::is_base_of_v<NSObject, T>, int> = 0>
    Value(std::shared_ptr<T> o) : v_(o ? Storage(std::shared_ptr<NSObject>(std::move(o))) : Storage()) {}

    Type type() const { return static_cast<Type>(v_.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isInteger() const { return type() == Type::Int || type() == Type::UInt; }
    // Booleans are numbers too, as on the platform.
    bool isNumber() const;
    bool isString() const { return type() == Type::String; }
    bool isData() const { return type() == Type::Data; }
    bool isDate() const { return type() == Type::Date; }
    bool isArray() const { return type() == Type::Array; }
    bool isDictionary() const { return type() == Type::Dictionary; }
    bool isObject() const { return type() == Type::Object; }
    explicit operator bool() const { return !isNull(); }

    // Typed access: nullptr when the value holds another type.
    const std::string* string() const { return std::get_if<std::string>(&v_); }
    const ::Data* data() const;
    const ::Array* array() const;
    const ::Dictionary* dictionary() const;
    std::optional<::Date> date() const;
    // Mutable access copies a shared container first; nullptr on another type.
    std::string* mutableString() { return std::get_if<std::string>(&v_); }
    ::Data* mutableData();
    ::Array* mutableArray();
    ::Dictionary* mutableDictionary();

    std::shared_ptr<NSObject> object() const;
    template <class T>
    std::shared_ptr<T> objectAs() const {
        return std::dynamic_pointer_cast<T>(object());
    }

    // Dictionary lookup; a null Value for a missing key or a non-dictionary.
    const Value& operator[](std::string_view key) const;
    // Array element; a null Value when out of range or not an array.
    const Value& at(std::size_t index) const;
    // Number of elements of an array or dictionary, bytes of data, 0 otherwise.
    std::size_t count() const;

    // The platform's conversions. Strings parse a prefix; booleans are 1 and 0;
    // anything else converts to 0 / false.
    bool boolValue() const;
    std::int32_t intValue() const;
    std::int64_t integerValue() const;
    std::uint64_t unsignedIntegerValue() const;
    double doubleValue() const;
    float floatValue() const { return static_cast<float>(doubleValue()); }
    // The string itself, or a number's description; empty for other types.
    std::string stringValue() const;
    // The platform's description text (old-style property list for collections).
    std::string description() const;

    // Equality as the platform's isEqual: numbers compare by value across
    // kinds (YES equals 1), collections element by element, objects by identity.
    friend bool operator==(const Value& a, const Value& b);
    friend bool operator!=(const Value& a, const Value& b) { return !(a == b); }

private:
    using Storage = std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string,
                                 std::shared_ptr<const ::Data>, ::Date, std::shared_ptr<const ::Array>,
                                 std::shared_ptr<const ::Dictionary>, std::shared_ptr<NSObject>>;
    Storage v_;
};

// The leading-text rules of the platform's string conversions.
namespace valueconv {
bool stringBoolValue(std::string_view s);
std::int64_t stringIntegerValue(std::string_view s);
double stringDoubleValue(std::string_view s);
// Shortest text that reads back as the same double ("0.1", "1e+100").
std::string formatDouble(double d);
}  // namespace valueconv
