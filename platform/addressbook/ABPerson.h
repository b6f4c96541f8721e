#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/addressbook/ABMultiValue.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/Value.h"

// Errors of the address book and its records.
inline constexpr const char* ABAddressBookErrorDomain = "ABAddressBookErrorDomain";
inline constexpr long kABOperationNotPermittedByStoreError = 0;
inline constexpr long kABOperationNotPermittedByUserError = 1;

// A person's properties, by the address book's own identifiers. The numbers
// are the platform's numbering, not an order of our choosing: contact archives
// use them as keys, so a device must agree on them with every other device.
using ABPropertyID = std::int32_t;
inline constexpr ABPropertyID kABPersonFirstNameProperty = 0;
inline constexpr ABPropertyID kABPersonLastNameProperty = 1;
inline constexpr ABPropertyID kABPersonPhoneProperty = 3;
inline constexpr ABPropertyID kABPersonEmailProperty = 4;
inline constexpr ABPropertyID kABPersonAddressProperty = 5;
inline constexpr ABPropertyID kABPersonMiddleNameProperty = 6;
inline constexpr ABPropertyID kABPersonFirstNamePhoneticProperty = 7;
inline constexpr ABPropertyID kABPersonLastNamePhoneticProperty = 8;
inline constexpr ABPropertyID kABPersonMiddleNamePhoneticProperty = 9;
inline constexpr ABPropertyID kABPersonOrganizationProperty = 10;
inline constexpr ABPropertyID kABPersonDepartmentProperty = 11;
inline constexpr ABPropertyID kABPersonDateProperty = 12;
inline constexpr ABPropertyID kABPersonInstantMessageProperty = 13;
inline constexpr ABPropertyID kABPersonNoteProperty = 14;
inline constexpr ABPropertyID kABPersonKindProperty = 16;
inline constexpr ABPropertyID kABPersonBirthdayProperty = 17;
inline constexpr ABPropertyID kABPersonJobTitleProperty = 18;
inline constexpr ABPropertyID kABPersonNicknameProperty = 19;
inline constexpr ABPropertyID kABPersonPrefixProperty = 20;
inline constexpr ABPropertyID kABPersonSuffixProperty = 21;
inline constexpr ABPropertyID kABPersonURLProperty = 22;
inline constexpr ABPropertyID kABPersonRelatedNamesProperty = 23;
inline constexpr ABPropertyID kABPersonCreationDateProperty = 27;
inline constexpr ABPropertyID kABPersonModificationDateProperty = 28;
inline constexpr ABPropertyID kABPersonAlternateBirthdayProperty = 45;
inline constexpr ABPropertyID kABPersonSocialProfileProperty = 46;

// The values of kABPersonKindProperty.
inline constexpr std::int64_t kABPersonKindPerson = 0;
inline constexpr std::int64_t kABPersonKindOrganization = 1;

// Labels of phone numbers.
inline constexpr const char* kABPersonPhoneMobileLabel = "_$!<Mobile>!$_";
inline constexpr const char* kABPersonPhoneIPhoneLabel = "iPhone";
inline constexpr const char* kABPersonPhoneMainLabel = "_$!<Main>!$_";
// Keys of an address (values are strings).
inline constexpr const char* kABPersonAddressStreetKey = "Street";
inline constexpr const char* kABPersonAddressCityKey = "City";
inline constexpr const char* kABPersonAddressStateKey = "State";
inline constexpr const char* kABPersonAddressZIPKey = "ZIP";
inline constexpr const char* kABPersonAddressCountryKey = "Country";
inline constexpr const char* kABPersonAddressCountryCodeKey = "CountryCode";
// Keys of an instant-messaging account and of a social profile.
inline constexpr const char* kABPersonInstantMessageServiceKey = "service";
inline constexpr const char* kABPersonInstantMessageUsernameKey = "username";
inline constexpr const char* kABPersonSocialProfileURLKey = "url";
inline constexpr const char* kABPersonSocialProfileServiceKey = "service";
inline constexpr const char* kABPersonSocialProfileUsernameKey = "username";
inline constexpr const char* kABPersonSocialProfileUserIdentifierKey = "identifier";

// Every person property with its type, in the address book's own order.
struct ABPersonPropertyInfo {
    ABPropertyID property;
    ABPropertyType type;
    const char* name;
};
const std::array<ABPersonPropertyInfo, 26>& ABPersonAllProperties();

// The type of a person property; kABInvalidPropertyType for an unknown one.
ABPropertyType ABPersonGetTypeOfProperty(ABPropertyID property);

using ABRecordID = std::int32_t;
inline constexpr ABRecordID kABRecordInvalidID = -1;

enum ABPersonImageFormat : int {
    kABPersonImageFormatThumbnail = 0,
    kABPersonImageFormatOriginalSize = 2,
};

// One person of the address book, or a new one not (yet) added to it.
class ABPerson final : public NSObject {
public:
    std::string className() const override { return "ABPerson"; }

    // ---- Driver ----
    // The thumbnail the address book would make of the person's image. The
    // stand-in decodes no images, so without this the thumbnail format gives
    // the image's own bytes. Setting new image data drops it.
    void simulateThumbnailData(Data thumbnail) { thumbnail_ = std::move(thumbnail); }

private:
    friend class ABAddressBookDatabase;
    friend Value ABRecordCopyValue(const std::shared_ptr<ABPerson>&, ABPropertyID);
    friend bool ABRecordSetValue(const std::shared_ptr<ABPerson>&, ABPropertyID, const Value&, NSError*);
    friend bool ABRecordRemoveValue(const std::shared_ptr<ABPerson>&, ABPropertyID, NSError*);
    friend ABRecordID ABRecordGetRecordID(const std::shared_ptr<ABPerson>&);
    friend bool ABPersonHasImageData(const std::shared_ptr<ABPerson>&);
    friend std::optional<Data> ABPersonCopyImageDataWithFormat(const std::shared_ptr<ABPerson>&, ABPersonImageFormat);
    friend bool ABPersonSetImageData(const std::shared_ptr<ABPerson>&, const Data&, NSError*);
    friend bool ABPersonRemoveImageData(const std::shared_ptr<ABPerson>&, NSError*);

    // Single values as themselves; multi-values as their own ABMultiValue,
    // never shared with a caller.
    std::map<ABPropertyID, Value> values_;
    std::optional<Data> image_;
    std::optional<Data> thumbnail_;
    ABRecordID recordID_ = kABRecordInvalidID;
};

using ABRecordRef = std::shared_ptr<ABPerson>;

// A new person with no properties, in no address book.
ABRecordRef ABPersonCreate();

// The property's value: a single value as is, a multi-value as an
// ABMultiValue object (a copy, the caller's own); null when absent.
Value ABRecordCopyValue(const ABRecordRef& record, ABPropertyID property);
// Refuses (false, kABOperationNotPermittedByStoreError) an unknown property,
// a null value and a value of another type than the property's: a multi-value
// property takes only an ABMultiValue of exactly its type. Stores a copy.
bool ABRecordSetValue(const ABRecordRef& record, ABPropertyID property, const Value& value, NSError* error = nullptr);
bool ABRecordRemoveValue(const ABRecordRef& record, ABPropertyID property, NSError* error = nullptr);
// kABRecordInvalidID until the person is saved in an address book.
ABRecordID ABRecordGetRecordID(const ABRecordRef& record);

bool ABPersonHasImageData(const ABRecordRef& person);
std::optional<Data> ABPersonCopyImageData(const ABRecordRef& person);
std::optional<Data> ABPersonCopyImageDataWithFormat(const ABRecordRef& person, ABPersonImageFormat format);
// Empty data is refused: an image has bytes.
bool ABPersonSetImageData(const ABRecordRef& person, const Data& imageData, NSError* error = nullptr);
bool ABPersonRemoveImageData(const ABRecordRef& person, NSError* error = nullptr);
