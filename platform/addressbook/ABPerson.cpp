/*
 * Holds the table of person properties and the functions that read and change a record through it.
 * The type listed for a property decides which values a record accepts, so a set or remove first
 * looks the property up. Multi-values are copied on the way in and on the way out, so a caller
 * edits its own list and must set it again to change the person. Refused calls leave the record as
 * it was and report through one helper. The picture is kept apart from the property values, as an
 * image with an optional thumbnail.
 */
#include "platform/addressbook/ABPerson.h"

namespace {

// The size is repeated in the return type of ABPersonAllProperties, so a new row means changing
// both. Too many rows fail to compile, but too few leave blank rows at the end.
constexpr std::array<ABPersonPropertyInfo, 26> kProperties{{
    {kABPersonFirstNameProperty, kABStringPropertyType, "FirstName"},
    {kABPersonLastNameProperty, kABStringPropertyType, "LastName"},
    {kABPersonPhoneProperty, kABMultiStringPropertyType, "Phone"},
    {kABPersonEmailProperty, kABMultiStringPropertyType, "Email"},
    {kABPersonAddressProperty, kABMultiDictionaryPropertyType, "Address"},
    {kABPersonMiddleNameProperty, kABStringPropertyType, "MiddleName"},
    {kABPersonFirstNamePhoneticProperty, kABStringPropertyType, "FirstNamePhonetic"},
    {kABPersonLastNamePhoneticProperty, kABStringPropertyType, "LastNamePhonetic"},
    {kABPersonMiddleNamePhoneticProperty, kABStringPropertyType, "MiddleNamePhonetic"},
    {kABPersonOrganizationProperty, kABStringPropertyType, "Organization"},
    {kABPersonDepartmentProperty, kABStringPropertyType, "Department"},
    {kABPersonDateProperty, kABMultiDateTimePropertyType, "Date"},
    {kABPersonInstantMessageProperty, kABMultiDictionaryPropertyType, "InstantMessage"},
    {kABPersonNoteProperty, kABStringPropertyType, "Note"},
    {kABPersonKindProperty, kABIntegerPropertyType, "Kind"},
    {kABPersonBirthdayProperty, kABDateTimePropertyType, "Birthday"},
    {kABPersonJobTitleProperty, kABStringPropertyType, "JobTitle"},
    {kABPersonNicknameProperty, kABStringPropertyType, "Nickname"},
    {kABPersonPrefixProperty, kABStringPropertyType, "Prefix"},
    {kABPersonSuffixProperty, kABStringPropertyType, "Suffix"},
    {kABPersonURLProperty, kABMultiStringPropertyType, "URL"},
    {kABPersonRelatedNamesProperty, kABMultiStringPropertyType, "RelatedNames"},
    {kABPersonCreationDateProperty, kABDateTimePropertyType, "CreationDate"},
    {kABPersonModificationDateProperty, kABDateTimePropertyType, "ModificationDate"},
    {kABPersonAlternateBirthdayProperty, kABDictionaryPropertyType, "AlternateBirthday"},
    {kABPersonSocialProfileProperty, kABMultiDictionaryPropertyType, "SocialProfile"},
}};

// Returns false so that a caller can report and leave in one statement. The domain and code are
// the same for each refusal; only the text tells them apart.
bool refuse(NSError* error, const std::string& why) {
    setError(error, NSError::make(ABAddressBookErrorDomain, kABOperationNotPermittedByStoreError, why));
    return false;
}

}  // namespace

const std::array<ABPersonPropertyInfo, 26>& ABPersonAllProperties() { return kProperties; }

// Doubles as the test for a known property: an identifier without a row gives
// kABInvalidPropertyType.
ABPropertyType ABPersonGetTypeOfProperty(ABPropertyID property) {
    for (const auto& info : kProperties) {
        if (info.property == property) return info.type;
    }
    return kABInvalidPropertyType;
}

ABRecordRef ABPersonCreate() { return std::make_shared<ABPerson>(); }

// A null record and a property that is not set both give an empty Value, so the result does not
// tell them apart.
Value ABRecordCopyValue(const ABRecordRef& record, ABPropertyID property) {
    if (!record) return Value();
    auto it = record->values_.find(property);
    if (it == record->values_.end()) return Value();
    // Handing out the stored list itself would let a caller change the person without
    // ABRecordSetValue and its checks.
    if (auto multiValue = it->second.objectAs<ABMultiValue>()) return Value(ABMultiValueCreateMutableCopy(multiValue));
    return it->second;
}

bool ABRecordSetValue(const ABRecordRef& record, ABPropertyID property, const Value& value, NSError* error) {
    if (!record) return refuse(error, "No record.");
    const ABPropertyType type = ABPersonGetTypeOfProperty(property);
    if (type == kABInvalidPropertyType) return refuse(error, "Unknown property " + std::to_string(property) + ".");
    if (ABPropertyTypeIsMulti(type)) {
        auto multiValue = value.objectAs<ABMultiValue>();
        // The types must match exactly: a list of strings (0x101) is refused for the address
        // property, which takes dictionaries (0x105). A plain string is refused for the phone
        // property, as it is no multi-value at all.
        if (!multiValue || multiValue->propertyType() != type) {
            return refuse(error, "Property " + std::to_string(property) + " takes a multi-value of its own type.");
        }
        // Stores a copy, so later edits to the caller's list do not reach the record. An empty
        // list is stored like any other and does not clear the property.
        record->values_[property] = Value(ABMultiValueCreateMutableCopy(multiValue));
        return true;
    }
    if (!ABValueIsOfPropertyType(value, type)) {
        return refuse(error, "Value of the wrong type for property " + std::to_string(property) + ".");
    }
    record->values_[property] = value;
    return true;
}

bool ABRecordRemoveValue(const ABRecordRef& record, ABPropertyID property, NSError* error) {
    if (!record) return refuse(error, "No record.");
    if (ABPersonGetTypeOfProperty(property) == kABInvalidPropertyType) {
        return refuse(error, "Unknown property " + std::to_string(property) + ".");
    }
    // Erasing a property that was not set does nothing, and the call still succeeds.
    record->values_.erase(property);
    return true;
}

ABRecordID ABRecordGetRecordID(const ABRecordRef& record) { return record ? record->recordID_ : kABRecordInvalidID; }

bool ABPersonHasImageData(const ABRecordRef& person) { return person && person->image_.has_value(); }

std::optional<Data> ABPersonCopyImageData(const ABRecordRef& person) {
    return ABPersonCopyImageDataWithFormat(person, kABPersonImageFormatOriginalSize);
}

std::optional<Data> ABPersonCopyImageDataWithFormat(const ABRecordRef& person, ABPersonImageFormat format) {
    if (!person || !person->image_) return std::nullopt;
    // Without a thumbnail, a request for one gets the full image, so a result does not prove that
    // a thumbnail exists.
    if (format == kABPersonImageFormatThumbnail && person->thumbnail_) return person->thumbnail_;
    return person->image_;
}

bool ABPersonSetImageData(const ABRecordRef& person, const Data& imageData, NSError* error) {
    if (!person) return refuse(error, "No record.");
    // Empty data does not count as a removal; ABPersonRemoveImageData is the way to clear the
    // picture.
    if (imageData.empty()) return refuse(error, "Image data is empty.");
    person->image_ = imageData;
    // The thumbnail belongs to the previous image. If it stayed, thumbnail requests would go on
    // returning the old picture.
    person->thumbnail_.reset();
    return true;
}

// Also succeeds when the person has no image.
bool ABPersonRemoveImageData(const ABRecordRef& person, NSError* error) {
    if (!person) return refuse(error, "No record.");
    person->image_.reset();
    person->thumbnail_.reset();
    return true;
}
