/*
 * Creates, reads and edits the labelled lists that multi-value properties hold. Functions that
 * take an index go through one range check, so a null list and a bad index end in the same empty
 * or false answer. Edits that bring in a value also test it against the list's base kind, which is
 * the list's type with the multi-value bit removed. Positions shift when entries are removed but
 * identifiers do not, so a caller that keeps hold of an entry should keep its identifier and look
 * the index up again.
 */
#include "platform/addressbook/ABMultiValue.h"

namespace {

// The null and negative tests must come first: the cast would turn -1 into a huge unsigned number,
// and the size is read through the pointer.
bool inRange(const ABMultiValueRef& multiValue, long index) {
    return multiValue && index >= 0 && static_cast<std::size_t>(index) < multiValue->entries().size();
}

}  // namespace

// Relies on the single kinds being numbered without gaps from 0x1 to 0x5. A multi-value type such
// as 0x101 lies above the range and fails.
bool ABPropertyTypeIsSingle(ABPropertyType type) {
    return type >= kABStringPropertyType && type <= kABDictionaryPropertyType;
}

bool ABPropertyTypeIsMulti(ABPropertyType type) {
    // For 0x101 the bit is set and 0x1 remains, a single kind. The bare mask 0x100 leaves 0x0 and
    // fails.
    return (type & kABMultiValueMask) && ABPropertyTypeIsSingle(type & ~kABMultiValueMask);
}

// Takes the kind without the multi-value bit. A multi-value type would reach the default case and
// be refused, so callers strip the bit first.
bool ABValueIsOfPropertyType(const Value& value, ABPropertyType singleType) {
    switch (singleType) {
    case kABStringPropertyType: return value.isString();
    case kABIntegerPropertyType: return value.isInteger();
    case kABRealPropertyType: return value.isNumber() && !value.isBool();
    case kABDateTimePropertyType: return value.isDate();
    case kABDictionaryPropertyType: return value.isDictionary();
    default: return false;
    }
}

ABMutableMultiValueRef ABMultiValueCreateMutable(ABPropertyType type) {
    if (!ABPropertyTypeIsMulti(type)) return nullptr;
    return std::make_shared<ABMultiValue>(type);
}

// The identifier counter is copied too, so additions to the copy do not reuse identifiers of the
// entries it came with.
ABMutableMultiValueRef ABMultiValueCreateMutableCopy(const ABMultiValueRef& multiValue) {
    return multiValue ? std::make_shared<ABMultiValue>(*multiValue) : nullptr;
}

ABPropertyType ABMultiValueGetPropertyType(const ABMultiValueRef& multiValue) {
    return multiValue ? multiValue->propertyType() : kABInvalidPropertyType;
}

long ABMultiValueGetCount(const ABMultiValueRef& multiValue) {
    return multiValue ? static_cast<long>(multiValue->entries().size()) : 0;
}

Value ABMultiValueCopyValueAtIndex(const ABMultiValueRef& multiValue, long index) {
    return inRange(multiValue, index) ? multiValue->entries()[static_cast<std::size_t>(index)].value : Value();
}

std::optional<std::string> ABMultiValueCopyLabelAtIndex(const ABMultiValueRef& multiValue, long index) {
    if (!inRange(multiValue, index)) return std::nullopt;
    return multiValue->entries()[static_cast<std::size_t>(index)].label;
}

ABMultiValueIdentifier ABMultiValueGetIdentifierAtIndex(const ABMultiValueRef& multiValue, long index) {
    if (!inRange(multiValue, index)) return kABMultiValueInvalidIdentifier;
    return multiValue->entries()[static_cast<std::size_t>(index)].identifier;
}

long ABMultiValueGetIndexForIdentifier(const ABMultiValueRef& multiValue, ABMultiValueIdentifier identifier) {
    if (!multiValue || identifier == kABMultiValueInvalidIdentifier) return -1;
    const auto& entries = multiValue->entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].identifier == identifier) return static_cast<long>(i);
    }
    return -1;
}

Array ABMultiValueCopyArrayOfAllValues(const ABMultiValueRef& multiValue) {
    Array out;
    if (!multiValue) return out;
    for (const auto& entry : multiValue->entries()) out.push_back(entry.value);
    return out;
}

bool ABMultiValueAddValueAndLabel(const ABMutableMultiValueRef& multiValue, const Value& value,
                                  std::optional<std::string> label, ABMultiValueIdentifier* outIdentifier) {
    if (!multiValue || !ABValueIsOfPropertyType(value, multiValue->type_ & ~kABMultiValueMask)) return false;
    // Counts up from 0 and is not lowered by removals: after adding 0 and 1 and removing 0, the
    // next entry gets 2. A refused value uses up no number.
    ABMultiValueIdentifier identifier = multiValue->nextIdentifier_++;
    multiValue->entries_.push_back({std::move(label), value, identifier});
    if (outIdentifier) *outIdentifier = identifier;
    return true;
}

bool ABMultiValueReplaceValueAtIndex(const ABMutableMultiValueRef& multiValue, const Value& value, long index) {
    if (!inRange(multiValue, index) || !ABValueIsOfPropertyType(value, multiValue->type_ & ~kABMultiValueMask)) {
        return false;
    }
    // Only the value changes; the entry keeps its label, identifier and position.
    multiValue->entries_[static_cast<std::size_t>(index)].value = value;
    return true;
}

bool ABMultiValueReplaceLabelAtIndex(const ABMutableMultiValueRef& multiValue, std::optional<std::string> label,
                                     long index) {
    if (!inRange(multiValue, index)) return false;
    multiValue->entries_[static_cast<std::size_t>(index)].label = std::move(label);
    return true;
}

bool ABMultiValueRemoveValueAndLabelAtIndex(const ABMutableMultiValueRef& multiValue, long index) {
    if (!inRange(multiValue, index)) return false;
    // Later entries move down one place. With identifiers 0, 1, 2, removing index 1 leaves 0 and
    // 2, and identifier 2 is now found at index 1.
    multiValue->entries_.erase(multiValue->entries_.begin() + index);
    return true;
}
