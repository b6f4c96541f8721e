/*
 * Checks person records and multi-values as plain data, with no device or simulator involved. A
 * multi-value is an ordered list of entries, each with a value, an optional label and an
 * identifier that stays with it when indexes shift. Records build on that: a property takes only
 * values of its own type, a refused value leaves the stored one alone, and multi-values are copied
 * on the way in and out. Much of this is written as tables whose rows run through one shared loop,
 * with multi() and address() building the inputs.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/addressbook/ABMultiValue.h"
#include "platform/addressbook/ABPerson.h"

namespace {

// An entry with std::nullopt has no label. A refused entry fails the test but does not stop the
// loop, so the result can then be shorter than the input.
ABMutableMultiValueRef multi(ABPropertyType type, std::vector<std::pair<std::optional<std::string>, Value>> entries) {
    auto mv = ABMultiValueCreateMutable(type);
    for (auto& [label, value] : entries) EXPECT_TRUE(ABMultiValueAddValueAndLabel(mv, value, label));
    return mv;
}

Dictionary address(const char* street, const char* city) {
    return {{kABPersonAddressStreetKey, Value(street)}, {kABPersonAddressCityKey, Value(city)}};
}

TEST(ABPersonProperties, IdentifiersAndTypesAreThePlatformsOwn) {
    // Contact archives are keyed by these numbers; other devices expect them.
    struct Row {
        // The constant under test, compared with the literal in expected. Comparing constants only
        // with each other would let a renumbering pass unnoticed.
        ABPropertyID id;
        ABPropertyID expected;
        ABPropertyType type;
    };
    const Row rows[] = {
        {kABPersonFirstNameProperty, 0, kABStringPropertyType},
        {kABPersonLastNameProperty, 1, kABStringPropertyType},
        {kABPersonPhoneProperty, 3, kABMultiStringPropertyType},
        {kABPersonEmailProperty, 4, kABMultiStringPropertyType},
        {kABPersonAddressProperty, 5, kABMultiDictionaryPropertyType},
        {kABPersonMiddleNameProperty, 6, kABStringPropertyType},
        {kABPersonFirstNamePhoneticProperty, 7, kABStringPropertyType},
        {kABPersonLastNamePhoneticProperty, 8, kABStringPropertyType},
        {kABPersonMiddleNamePhoneticProperty, 9, kABStringPropertyType},
        {kABPersonOrganizationProperty, 10, kABStringPropertyType},
        {kABPersonDepartmentProperty, 11, kABStringPropertyType},
        {kABPersonDateProperty, 12, kABMultiDateTimePropertyType},
        {kABPersonInstantMessageProperty, 13, kABMultiDictionaryPropertyType},
        {kABPersonNoteProperty, 14, kABStringPropertyType},
        {kABPersonKindProperty, 16, kABIntegerPropertyType},
        {kABPersonBirthdayProperty, 17, kABDateTimePropertyType},
        {kABPersonJobTitleProperty, 18, kABStringPropertyType},
        {kABPersonNicknameProperty, 19, kABStringPropertyType},
        {kABPersonPrefixProperty, 20, kABStringPropertyType},
        {kABPersonSuffixProperty, 21, kABStringPropertyType},
        {kABPersonURLProperty, 22, kABMultiStringPropertyType},
        {kABPersonRelatedNamesProperty, 23, kABMultiStringPropertyType},
        {kABPersonCreationDateProperty, 27, kABDateTimePropertyType},
        {kABPersonModificationDateProperty, 28, kABDateTimePropertyType},
        {kABPersonAlternateBirthdayProperty, 45, kABDictionaryPropertyType},
        {kABPersonSocialProfileProperty, 46, kABMultiDictionaryPropertyType},
    };
    // Collected into a set because the order in which the properties are listed does not matter
    // here.
    std::set<ABPropertyID> listed;
    for (const auto& info : ABPersonAllProperties()) listed.insert(info.property);
    // The rows have distinct numbers, so equal sizes plus the membership check in the loop mean
    // that the two sets match exactly. A new property fails here until it gets a row.
    ASSERT_EQ(listed.size(), std::size(rows));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(row.id, row.expected);
        EXPECT_EQ(ABPersonGetTypeOfProperty(row.id), row.type);
        EXPECT_EQ(listed.count(row.id), 1u);
    }
    // Covers a negative number, the gaps at 2 and 15, the first number past 46 and one far beyond.
    for (ABPropertyID unknown : {-1, 2, 15, 47, 1000}) EXPECT_EQ(ABPersonGetTypeOfProperty(unknown), kABInvalidPropertyType);
}

TEST(ABMultiValueTest, EntriesKeepLabelsAndIdentifiersThroughChanges) {
    auto mv = ABMultiValueCreateMutable(kABMultiStringPropertyType);
    // All start equal, so if an add did not write its identifier, the set below would hold fewer
    // than three.
    ABMultiValueIdentifier home = -1, none = -1, work = -1;
    ASSERT_TRUE(ABMultiValueAddValueAndLabel(mv, Value("555-1"), kABHomeLabel, &home));
    ASSERT_TRUE(ABMultiValueAddValueAndLabel(mv, Value("555-2"), std::nullopt, &none));
    ASSERT_TRUE(ABMultiValueAddValueAndLabel(mv, Value("555-3"), kABWorkLabel, &work));
    EXPECT_EQ(std::set<ABMultiValueIdentifier>({home, none, work}).size(), 3u);
    EXPECT_EQ(ABMultiValueGetCount(mv), 3);
    // A missing label reads back as missing, not as an empty string.
    EXPECT_EQ(ABMultiValueCopyLabelAtIndex(mv, 1), std::nullopt);
    EXPECT_EQ(ABMultiValueCopyLabelAtIndex(mv, 2), std::optional<std::string>(kABWorkLabel));

    // Removing the first entry moves the others down, from indexes 1 and 2 to 0 and 1. Code that
    // keeps an index across a removal would hit the wrong entry; an identifier still finds the
    // right one.
    ASSERT_TRUE(ABMultiValueRemoveValueAndLabelAtIndex(mv, 0));
    EXPECT_EQ(ABMultiValueGetIndexForIdentifier(mv, home), -1);
    EXPECT_EQ(ABMultiValueGetIndexForIdentifier(mv, none), 0);
    EXPECT_EQ(ABMultiValueGetIndexForIdentifier(mv, work), 1);
    EXPECT_EQ(ABMultiValueGetIdentifierAtIndex(mv, 1), work);

    ABMultiValueIdentifier again = -1;
    // Two entries are left at this point, so numbering by the current count could repeat an
    // identifier in use, and reusing a freed one would make an old reference to home find this
    // entry.
    ASSERT_TRUE(ABMultiValueAddValueAndLabel(mv, Value("555-4"), kABOtherLabel, &again));
    EXPECT_NE(again, home) << "an identifier is never handed out twice";
    ASSERT_TRUE(ABMultiValueReplaceLabelAtIndex(mv, kABHomeLabel, 0));
    // Index 0 is now the entry that was added without a label. Label and value are replaced
    // separately, and neither call moves an entry, so the values read 555-9, 555-3, 555-4.
    ASSERT_TRUE(ABMultiValueReplaceValueAtIndex(mv, Value("555-9"), 0));
    EXPECT_EQ(ABMultiValueCopyArrayOfAllValues(mv), (Array{Value("555-9"), Value("555-3"), Value("555-4")}));
    EXPECT_EQ(ABMultiValueCopyLabelAtIndex(mv, 0), std::optional<std::string>(kABHomeLabel));

    // Three entries remain, so 3 is the first index past the end, and -1 lies before the start.
    // Changes at such an index return false, while reads give a null value or the invalid
    // identifier.
    EXPECT_FALSE(ABMultiValueRemoveValueAndLabelAtIndex(mv, 3));
    EXPECT_FALSE(ABMultiValueReplaceLabelAtIndex(mv, std::nullopt, -1));
    EXPECT_TRUE(ABMultiValueCopyValueAtIndex(mv, 3).isNull());
    EXPECT_EQ(ABMultiValueGetIdentifierAtIndex(mv, 3), kABMultiValueInvalidIdentifier);
}

// Nothing is converted to fit: the text "7" is no integer, the number 10 is no date, and a boolean
// does not pass as a number.
TEST(ABMultiValueTest, HoldsOnlyValuesOfItsKind) {
    struct Row {
        ABPropertyType type;
        Value good;
        std::vector<Value> bad;
    };
    const Row rows[] = {
        {kABMultiStringPropertyType, Value("a"), {Value(1), Value(Date{0}), Value(Dictionary{}), Value()}},
        {kABMultiIntegerPropertyType, Value(7), {Value(true), Value(1.5), Value("7")}},
        {kABMultiRealPropertyType, Value(1.5), {Value(true), Value("1.5")}},
        {kABMultiDateTimePropertyType, Value(Date{10}), {Value("2001-01-01"), Value(10)}},
        {kABMultiDictionaryPropertyType, Value(address("1 Main St", "Town")), {Value(Array{}), Value("Town")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        auto mv = ABMultiValueCreateMutable(row.type);
        ASSERT_TRUE(mv);
        EXPECT_EQ(ABMultiValueGetPropertyType(mv), row.type);
        // Added before the bad values so that index 0 exists; the replacements below are then
        // refused for their type and not for a missing entry.
        EXPECT_TRUE(ABMultiValueAddValueAndLabel(mv, row.good, std::nullopt));
        for (const Value& bad : row.bad) {
            EXPECT_FALSE(ABMultiValueAddValueAndLabel(mv, bad, kABHomeLabel)) << bad.description();
            EXPECT_FALSE(ABMultiValueReplaceValueAtIndex(mv, bad, 0)) << bad.description();
        }
        // Two refused calls for each bad value must leave neither an extra entry nor a changed
        // one.
        EXPECT_EQ(ABMultiValueGetCount(mv), 1);
        EXPECT_EQ(ABMultiValueCopyValueAtIndex(mv, 0), row.good);
    }
    // Creation gives null for a type that is not a multi-value kind, among them the plain string
    // type and the mask on its own, so callers have to check the result.
    for (ABPropertyType notMulti : {kABInvalidPropertyType, kABStringPropertyType, kABMultiValueMask, 0x106u, 0x201u}) {
        EXPECT_EQ(ABMultiValueCreateMutable(notMulti), nullptr) << notMulti;
    }
}

TEST(ABMultiValueTest, CopyIsIndependentAndKeepsIdentifiers) {
    auto mv = multi(kABMultiStringPropertyType, {{kABHomeLabel, Value("a")}, {std::nullopt, Value("b")}});
    auto copy = ABMultiValueCreateMutableCopy(mv);
    ASSERT_NE(copy, mv);
    // Identifiers are carried over and not assigned afresh, so one taken from the original also
    // finds its entry in the copy.
    EXPECT_EQ(ABMultiValueGetIdentifierAtIndex(copy, 1), ABMultiValueGetIdentifierAtIndex(mv, 1));
    // The copy loses "a" and gains "c", ending as b, c, while the original must still read a, b.
    // Shared storage would show up in one list or the other.
    ASSERT_TRUE(ABMultiValueRemoveValueAndLabelAtIndex(copy, 0));
    ASSERT_TRUE(ABMultiValueAddValueAndLabel(copy, Value("c"), std::nullopt));
    EXPECT_EQ(ABMultiValueCopyArrayOfAllValues(mv), (Array{Value("a"), Value("b")}));
    EXPECT_EQ(ABMultiValueCopyArrayOfAllValues(copy), (Array{Value("b"), Value("c")}));
}

// Each row tries one value on a new person, so a refused value can be recognised by the property
// still being null.
TEST(ABRecordTest, SetValueTakesOnlyThePropertysOwnType) {
    struct Row {
        const char* what;
        ABPropertyID property;
        Value value;
        bool accepted;
    };
    // A multi-value is judged by the type it was created with, not by its entries: an empty
    // multi-string is accepted for phone, while an empty multi-date is refused. A boolean is
    // refused for the integer kind, and a negative, fractional date is a valid birthday.
    const Row rows[] = {
        {"first name text", kABPersonFirstNameProperty, Value("Ada"), true},
        {"first name number", kABPersonFirstNameProperty, Value(5), false},
        {"first name null", kABPersonFirstNameProperty, Value(), false},
        {"note data", kABPersonNoteProperty, Value(Data{1, 2}), false},
        {"birthday date", kABPersonBirthdayProperty, Value(Date{-1000.5}), true},
        {"birthday text", kABPersonBirthdayProperty, Value("1970-01-01"), false},
        {"kind integer", kABPersonKindProperty, Value(kABPersonKindOrganization), true},
        {"kind boolean", kABPersonKindProperty, Value(true), false},
        {"kind text", kABPersonKindProperty, Value("1"), false},
        {"alternate birthday dictionary", kABPersonAlternateBirthdayProperty,
         Value(Dictionary{{"calendarIdentifier", Value("chinese")}, {"year", Value(30)}}), true},
        {"alternate birthday array", kABPersonAlternateBirthdayProperty, Value(Array{}), false},
        {"phone multi-string", kABPersonPhoneProperty, Value(multi(kABMultiStringPropertyType, {})), true},
        {"phone multi-date", kABPersonPhoneProperty, Value(multi(kABMultiDateTimePropertyType, {})), false},
        {"phone plain text", kABPersonPhoneProperty, Value("555"), false},
        {"phone array", kABPersonPhoneProperty, Value(Array{Value(257), Value(), Value("555")}), false},
        {"address multi-dictionary", kABPersonAddressProperty,
         Value(multi(kABMultiDictionaryPropertyType, {{kABHomeLabel, Value(address("1 Main St", "Town"))}})), true},
        {"address multi-string", kABPersonAddressProperty, Value(multi(kABMultiStringPropertyType, {})), false},
        {"dates multi-date", kABPersonDateProperty,
         Value(multi(kABMultiDateTimePropertyType, {{"anniversary", Value(Date{5})}})), true},
        {"unknown property", 2, Value("x"), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ABRecordRef person = ABPersonCreate();
        NSError error;
        EXPECT_EQ(ABRecordSetValue(person, row.property, row.value, &error), row.accepted);
        if (row.accepted) {
            Value stored = ABRecordCopyValue(person, row.property);
            // The record hands back a copy of a multi-value, so type and contents are compared
            // instead of the two Values. Other values can be compared directly.
            if (auto mv = row.value.objectAs<ABMultiValue>()) {
                auto back = stored.objectAs<ABMultiValue>();
                ASSERT_TRUE(back);
                EXPECT_EQ(ABMultiValueGetPropertyType(back), ABMultiValueGetPropertyType(mv));
                EXPECT_EQ(ABMultiValueCopyArrayOfAllValues(back), ABMultiValueCopyArrayOfAllValues(mv));
            } else {
                EXPECT_EQ(stored, row.value);
            }
        } else {
            EXPECT_EQ(error.domain, ABAddressBookErrorDomain);
            EXPECT_EQ(error.code, kABOperationNotPermittedByStoreError);
            // Holds for the unknown property 2 as well: reading it gives null and does not fail.
            EXPECT_TRUE(ABRecordCopyValue(person, row.property).isNull());
        }
    }
}

TEST(ABRecordTest, RefusedValueLeavesTheOldOneAndRemoveClearsIt) {
    ABRecordRef person = ABPersonCreate();
    ASSERT_TRUE(ABRecordSetValue(person, kABPersonLastNameProperty, Value("Lovelace")));
    // Done while a name is already stored, which the table above does not cover: a refused set
    // must not clear the property first.
    EXPECT_FALSE(ABRecordSetValue(person, kABPersonLastNameProperty, Value(Date{1})));
    EXPECT_EQ(ABRecordCopyValue(person, kABPersonLastNameProperty), Value("Lovelace"));
    EXPECT_TRUE(ABRecordRemoveValue(person, kABPersonLastNameProperty));
    EXPECT_TRUE(ABRecordCopyValue(person, kABPersonLastNameProperty).isNull());
    // The person was never saved to an address book, so neither setting nor removing a value gives
    // it an ID.
    EXPECT_EQ(ABRecordGetRecordID(person), kABRecordInvalidID);
}

TEST(ABRecordTest, MultiValuesAreCopiedInAndOut) {
    ABRecordRef person = ABPersonCreate();
    auto phones = multi(kABMultiStringPropertyType, {{kABPersonPhoneMobileLabel, Value("555-1")}});
    ASSERT_TRUE(ABRecordSetValue(person, kABPersonPhoneProperty, Value(phones)));
    // Changes the caller's object after it was set; the person would show two numbers if it had
    // kept a reference.
    ASSERT_TRUE(ABMultiValueAddValueAndLabel(phones, Value("555-2"), std::nullopt));

    auto read = ABRecordCopyValue(person, kABPersonPhoneProperty).objectAs<ABMultiValue>();
    ASSERT_TRUE(read);
    EXPECT_EQ(ABMultiValueGetCount(read), 1) << "a later change to the caller's multi-value is not the person's";
    // Now the other direction: emptying the copy that was read must not reach the person.
    ASSERT_TRUE(ABMultiValueRemoveValueAndLabelAtIndex(read, 0));
    // Reads from the person again, because read itself holds nothing any more.
    EXPECT_EQ(ABMultiValueGetCount(ABRecordCopyValue(person, kABPersonPhoneProperty).objectAs<ABMultiValue>()), 1);
}

TEST(ABPersonImage, OriginalAndThumbnail) {
    ABRecordRef person = ABPersonCreate();
    EXPECT_FALSE(ABPersonHasImageData(person));
    // No image reads as std::nullopt, which callers can tell from data that is merely empty.
    EXPECT_EQ(ABPersonCopyImageData(person), std::nullopt);
    EXPECT_EQ(ABPersonCopyImageDataWithFormat(person, kABPersonImageFormatThumbnail), std::nullopt);

    NSError error;
    // Empty data is refused with an error and does not count as clearing the image; removal has
    // its own call.
    EXPECT_FALSE(ABPersonSetImageData(person, Data{}, &error));
    EXPECT_EQ(error.domain, ABAddressBookErrorDomain);
    EXPECT_FALSE(ABPersonHasImageData(person));

    const Data original{0x89, 'P', 'N', 'G', 1, 2, 3};
    ASSERT_TRUE(ABPersonSetImageData(person, original));
    EXPECT_TRUE(ABPersonHasImageData(person));
    EXPECT_EQ(ABPersonCopyImageData(person), original);
    // Until a separate thumbnail exists, asking for one gives the original bytes, so the two
    // formats can return the same data.
    EXPECT_EQ(ABPersonCopyImageDataWithFormat(person, kABPersonImageFormatThumbnail), original);

    const Data thumb{0xFF, 0xD8, 9};
    // From here on the formats differ: the thumbnail request gets these bytes, and the original
    // stays untouched.
    person->simulateThumbnailData(thumb);
    EXPECT_EQ(ABPersonCopyImageDataWithFormat(person, kABPersonImageFormatThumbnail), thumb);
    EXPECT_EQ(ABPersonCopyImageDataWithFormat(person, kABPersonImageFormatOriginalSize), original);

    // Differs from both the first image and its thumbnail, so the bytes returned below show which
    // of the three was used.
    const Data replacement{1, 1, 1};
    ASSERT_TRUE(ABPersonSetImageData(person, replacement));
    EXPECT_EQ(ABPersonCopyImageDataWithFormat(person, kABPersonImageFormatThumbnail), replacement)
        << "a new image drops the old image's thumbnail";

    ASSERT_TRUE(ABPersonRemoveImageData(person));
    EXPECT_FALSE(ABPersonHasImageData(person));
    // Removal has to clear the thumbnail format too, or a person without an image would still show
    // one in a list.
    EXPECT_EQ(ABPersonCopyImageDataWithFormat(person, kABPersonImageFormatThumbnail), std::nullopt);
}

}  // namespace
