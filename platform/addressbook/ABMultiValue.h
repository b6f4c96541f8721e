#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

// Kinds of value a person's property holds. A multi-value property holds a
// list of labelled values of its base kind: its type is the base kind with
// the multi-value bit set.
using ABPropertyType = std::uint32_t;
inline constexpr ABPropertyType kABInvalidPropertyType = 0x0;
inline constexpr ABPropertyType kABStringPropertyType = 0x1;
inline constexpr ABPropertyType kABIntegerPropertyType = 0x2;
inline constexpr ABPropertyType kABRealPropertyType = 0x3;
inline constexpr ABPropertyType kABDateTimePropertyType = 0x4;
inline constexpr ABPropertyType kABDictionaryPropertyType = 0x5;
inline constexpr ABPropertyType kABMultiValueMask = 0x100;
inline constexpr ABPropertyType kABMultiStringPropertyType = kABMultiValueMask | kABStringPropertyType;
inline constexpr ABPropertyType kABMultiIntegerPropertyType = kABMultiValueMask | kABIntegerPropertyType;
inline constexpr ABPropertyType kABMultiRealPropertyType = kABMultiValueMask | kABRealPropertyType;
inline constexpr ABPropertyType kABMultiDateTimePropertyType = kABMultiValueMask | kABDateTimePropertyType;
inline constexpr ABPropertyType kABMultiDictionaryPropertyType = kABMultiValueMask | kABDictionaryPropertyType;

// True for the five single kinds (string, integer, real, date, dictionary).
bool ABPropertyTypeIsSingle(ABPropertyType type);
// True for the five multi-value kinds.
bool ABPropertyTypeIsMulti(ABPropertyType type);
// Whether `value` is of the value class a property of this single kind holds:
// a string, an integer number (not a boolean), any number but a boolean, a
// date, a dictionary. The contents of a dictionary are not looked into.
bool ABValueIsOfPropertyType(const Value& value, ABPropertyType singleType);

using ABMultiValueIdentifier = std::int32_t;
inline constexpr ABMultiValueIdentifier kABMultiValueInvalidIdentifier = -1;

// Labels the address book shows in its own words.
inline constexpr const char* kABWorkLabel = "_$!<Work>!$_";
inline constexpr const char* kABHomeLabel = "_$!<Home>!$_";
inline constexpr const char* kABOtherLabel = "_$!<Other>!$_";

// An ordered list of (label, value) entries of one kind. Each entry gets an
// identifier when it is added that stays with it while others come and go.
// Values are copied in and out, so a multi-value read from a person is the
// caller's own.
class ABMultiValue final : public NSObject {
public:
    struct Entry {
        std::optional<std::string> label;  // no label: std::nullopt
        Value value;
        ABMultiValueIdentifier identifier = kABMultiValueInvalidIdentifier;
    };

    explicit ABMultiValue(ABPropertyType type) : type_(type) {}
    std::string className() const override { return "ABMultiValue"; }

    ABPropertyType propertyType() const { return type_; }
    const std::vector<Entry>& entries() const { return entries_; }

private:
    friend bool ABMultiValueAddValueAndLabel(const std::shared_ptr<ABMultiValue>&, const Value&,
                                             std::optional<std::string>, ABMultiValueIdentifier*);
    friend bool ABMultiValueReplaceValueAtIndex(const std::shared_ptr<ABMultiValue>&, const Value&, long);
    friend bool ABMultiValueReplaceLabelAtIndex(const std::shared_ptr<ABMultiValue>&, std::optional<std::string>,
                                                long);
    friend bool ABMultiValueRemoveValueAndLabelAtIndex(const std::shared_ptr<ABMultiValue>&, long);

    ABPropertyType type_;
    std::vector<Entry> entries_;
    ABMultiValueIdentifier nextIdentifier_ = 0;
};

using ABMultiValueRef = std::shared_ptr<ABMultiValue>;
using ABMutableMultiValueRef = std::shared_ptr<ABMultiValue>;

// A new empty multi-value of a multi-value kind; nullptr for any other type.
ABMutableMultiValueRef ABMultiValueCreateMutable(ABPropertyType type);
// An independent copy with the same entries and identifiers; nullptr for nullptr.
ABMutableMultiValueRef ABMultiValueCreateMutableCopy(const ABMultiValueRef& multiValue);

ABPropertyType ABMultiValueGetPropertyType(const ABMultiValueRef& multiValue);
long ABMultiValueGetCount(const ABMultiValueRef& multiValue);
// Null / nullopt / kABMultiValueInvalidIdentifier when the index is out of range.
Value ABMultiValueCopyValueAtIndex(const ABMultiValueRef& multiValue, long index);
std::optional<std::string> ABMultiValueCopyLabelAtIndex(const ABMultiValueRef& multiValue, long index);
ABMultiValueIdentifier ABMultiValueGetIdentifierAtIndex(const ABMultiValueRef& multiValue, long index);
// -1 when no entry has the identifier.
long ABMultiValueGetIndexForIdentifier(const ABMultiValueRef& multiValue, ABMultiValueIdentifier identifier);
Array ABMultiValueCopyArrayOfAllValues(const ABMultiValueRef& multiValue);

// Mutations refuse (return false) a value of another kind than the
// multi-value's and an index out of range.
bool ABMultiValueAddValueAndLabel(const ABMutableMultiValueRef& multiValue, const Value& value,
                                  std::optional<std::string> label, ABMultiValueIdentifier* outIdentifier = nullptr);
bool ABMultiValueReplaceValueAtIndex(const ABMutableMultiValueRef& multiValue, const Value& value, long index);
bool ABMultiValueReplaceLabelAtIndex(const ABMutableMultiValueRef& multiValue, std::optional<std::string> label,
                                     long index);
bool ABMultiValueRemoveValueAndLabelAtIndex(const ABMutableMultiValueRef& multiValue, long index);
