/*
 * Turns an address-book person into a keyed archive and back, and picks a display name for a
 * person. Writing and reading walk the same property table and use each property's decimal
 * identifier as its key, so both sides have to agree on it. Multi-values travel as flat arrays
 * that two helper methods pack and unpack. Reading is all or nothing: a new record is filled step
 * by step, and one bad entry abandons it.
 */
#include "app/PersonArchive.h"

#include <cmath>

#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/NSKeyedArchiver.h"

namespace {

// A property left out of this table is neither written nor read. The size is repeated in the
// header's accessor and has to match; with fewer entries than 26 the rest would be filled with
// identifier 0.
constexpr std::array<ABPropertyID, 26> kArchivedProperties{
    kABPersonFirstNameProperty,         kABPersonLastNameProperty,          kABPersonMiddleNameProperty,
    kABPersonPrefixProperty,            kABPersonSuffixProperty,            kABPersonNicknameProperty,
    kABPersonFirstNamePhoneticProperty, kABPersonLastNamePhoneticProperty,  kABPersonMiddleNamePhoneticProperty,
    kABPersonOrganizationProperty,      kABPersonDepartmentProperty,        kABPersonJobTitleProperty,
    kABPersonEmailProperty,             kABPersonBirthdayProperty,          kABPersonNoteProperty,
    kABPersonCreationDateProperty,      kABPersonModificationDateProperty,  kABPersonAddressProperty,
    kABPersonDateProperty,              kABPersonKindProperty,              kABPersonPhoneProperty,
    kABPersonInstantMessageProperty,    kABPersonURLProperty,               kABPersonRelatedNamesProperty,
    kABPersonSocialProfileProperty,     kABPersonAlternateBirthdayProperty,
};

// An archive comes from another device, so its values are held to what this
// side's writer puts there for the property, whatever the archive claims.
bool acceptableValue(const Value& value, ABPropertyType singleType) {
    // Must come first: the cases below dereference the date and the dictionary without testing for
    // null.
    if (!ABValueIsOfPropertyType(value, singleType)) return false;
    switch (singleType) {
    // NaN and infinity have the right type but are still refused.
    case kABRealPropertyType: return std::isfinite(value.doubleValue());
    case kABDateTimePropertyType: return std::isfinite(value.date()->sinceReferenceDate);
    case kABDictionaryPropertyType:
        // Addresses, accounts, profiles and alternate birthdays hold text and numbers.
        for (const auto& [key, entry] : *value.dictionary()) {
            // One entry that is neither a string nor a finite number, such as a nested array,
            // rejects the whole dictionary.
            if (!(entry.isString() || (entry.isNumber() && std::isfinite(entry.doubleValue())))) return false;
        }
        return true;
    default: return true;
    }
}

// An array as a writer makes it for a property of type `type`: the type
// itself first, then at least one complete (label, value) pair.
bool wellFormedMultiValueArray(const Value& value, ABPropertyType type) {
    const Array* array = value.array();
    // A valid size is 1 + 2n with n at least 1, so 3, 5 or 7 pass. A size of 4 would leave a label
    // without its value.
    if (!array || array->size() < 3 || array->size() % 2 == 0) return false;
    const Value& storedType = array->front();
    // The stored type is compared with the multi-value bit still set, as arrayFromMultiValueRef
    // writes it.
    if (!storedType.isInteger() || storedType.integerValue() != static_cast<std::int64_t>(type)) return false;
    for (std::size_t i = 1; i + 1 < array->size(); i += 2) {
        const Value& label = (*array)[i];
        if (!label.isNull() && !label.isString()) return false;
        // Each element is a single value, so the multi-value bit is removed before its type is
        // checked.
        if (!acceptableValue((*array)[i + 1], type & ~kABMultiValueMask)) return false;
    }
    return true;
}

}  // namespace

const std::array<ABPropertyID, 26>& PersonArchiver::archivedProperties() { return kArchivedProperties; }

std::string PersonArchiver::keyForProperty(ABPropertyID property) { return std::to_string(property); }

std::set<std::string, std::less<>> PersonArchiver::archiveClasses() {
    return {"NSString", "NSNumber", "NSDate", "NSData", "NSArray", "NSDictionary", "NSNull"};
}

PersonArchive PersonArchiver::archivePerson(const ABRecordRef& person) {
    NSKeyedArchiver archiver;
    for (ABPropertyID property : kArchivedProperties) {
        const ABPropertyType type = ABPersonGetTypeOfProperty(property);
        const Value value = ABRecordCopyValue(person, property);
        if (type & kABMultiValueMask) {
            auto multiValue = value.objectAs<ABMultiValue>();
            // An empty multi-value gets no key at all. The reader demands at least one pair and
            // would reject the whole archive otherwise.
            if (ABMultiValueGetCount(multiValue) > 0) {
                archiver.encodeObjectForKey(Value(arrayFromMultiValueRef(multiValue)), keyForProperty(property));
            }
        } else if (!value.isNull()) {
            archiver.encodeObjectForKey(value, keyForProperty(property));
        }
    }
    if (ABPersonHasImageData(person)) {
        if (auto thumbnail = ABPersonCopyImageDataWithFormat(person, kABPersonImageFormatThumbnail)) {
            archiver.encodeObjectForKey(Value(std::move(*thumbnail)), kPersonArchiveImageDataKey);
        }
    }
    // The archive is complete only after this call, so it comes after the last encode and before
    // the data is taken.
    archiver.finishEncoding();
    // Everything written above is a plain value, which always archives; an
    // empty payload would in any case rebuild to no person.
    return archiver.encodedData().value_or(PersonArchive{});
}

ABRecordRef PersonArchiver::createPersonFromArchive(const PersonArchive& archive) {
    // Only the value classes; no registered class of this device is reachable.
    const ClassRegistry noClasses;
    // The coder receives the registry's address, so the registry is declared first and outlives
    // it.
    NSKeyedUnarchiver coder(archive, &noClasses);
    coder.setAllowedClasses(archiveClasses());
    if (coder.failed()) return nullptr;

    ABRecordRef person = ABPersonCreate();
    bool applied = false;
    for (ABPropertyID property : kArchivedProperties) {
        const std::string key = keyForProperty(property);
        // A missing key is normal, since the writer skips absent properties; the new person simply
        // lacks that value.
        if (!coder.containsValueForKey(key)) continue;
        const Value value = coder.decodeObjectForKey(key);
        // Decoding can fail at any key, so the state is checked again after each one before the
        // value is used.
        if (coder.failed()) return nullptr;
        const ABPropertyType type = ABPersonGetTypeOfProperty(property);
        if (type & kABMultiValueMask) {
            if (!wellFormedMultiValueArray(value, type)) return nullptr;
            ABMutableMultiValueRef multiValue = newMultiValueRefFromArray(*value.array());
            // The helper silently leaves out pairs the multi-value refuses, so the counts are
            // compared. Five elements should give 5 / 2 = 2 entries; fewer means a pair was lost
            // and the archive is rejected.
            if (ABMultiValueGetCount(multiValue) != static_cast<long>(value.count() / 2)) return nullptr;
            if (!ABRecordSetValue(person, property, Value(multiValue))) return nullptr;
        } else {
            if (!acceptableValue(value, type) || !ABRecordSetValue(person, property, value)) return nullptr;
        }
        applied = true;
    }
    if (coder.containsValueForKey(kPersonArchiveImageDataKey)) {
        const Value image = coder.decodeObjectForKey(kPersonArchiveImageDataKey);
        if (coder.failed() || !image.isData() || !ABPersonSetImageData(person, *image.data())) return nullptr;
        applied = true;
    }
    // A readable archive with none of the known keys gives null rather than a blank contact.
    return applied ? person : nullptr;
}

// Two entries of which only the first has a label become [type, label, value, null, value]. The
// null keeps the pairs aligned.
Array PersonArchiver::arrayFromMultiValueRef(const ABMultiValueRef& multiValue) {
    Array array{Value(static_cast<std::int32_t>(ABMultiValueGetPropertyType(multiValue)))};
    const long count = ABMultiValueGetCount(multiValue);
    for (long i = 0; i < count; ++i) {
        std::optional<std::string> label = ABMultiValueCopyLabelAtIndex(multiValue, i);
        array.push_back(label ? Value(std::move(*label)) : Value());
        array.push_back(ABMultiValueCopyValueAtIndex(multiValue, i));
    }
    return array;
}

ABMutableMultiValueRef PersonArchiver::newMultiValueRefFromArray(const Array& array) {
    if (array.empty()) return nullptr;
    ABMutableMultiValueRef multiValue =
        ABMultiValueCreateMutable(static_cast<ABPropertyType>(array.front().intValue()));
    // With no pair to add, the result is the empty multi-value, or null if the type was refused.
    if (!multiValue || array.size() < 3) return multiValue;
    // Five elements give pairs at 1 and 3. With four, only the pair at 1 is read and the label at
    // 3 is ignored. The returns above keep the unsigned size() - 1 from wrapping around.
    for (std::size_t i = 1; i < array.size() - 1; i += 2) {
        const Value& label = array[i];
        ABMultiValueAddValueAndLabel(multiValue, array[i + 1],
                                     label.isString() ? std::optional<std::string>(*label.string()) : std::nullopt);
    }
    return multiValue;
}

std::string PersonArchiver::contactNameFromPerson(const ABRecordRef& person) {
    const Value first = ABRecordCopyValue(person, kABPersonFirstNameProperty);
    const Value last = ABRecordCopyValue(person, kABPersonLastNameProperty);
    if (first.isString() && last.isString()) return *first.string() + " " + *last.string();
    if (first.isString()) return *first.string();
    if (last.isString()) return *last.string();
    const Value phones = ABRecordCopyValue(person, kABPersonPhoneProperty);
    if (auto multiValue = phones.objectAs<ABMultiValue>()) {
        Array array = arrayFromMultiValueRef(multiValue);
        // Element 0 is the type and element 1 the first label, so the first number is at index 2
        // and needs at least three elements.
        if (array.size() > 2) return array[2].stringValue();
    }
    return "No Name";
}
