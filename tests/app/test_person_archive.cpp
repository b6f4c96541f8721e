/*
 * Checks that a contact survives being turned into a byte archive and rebuilt, and that
 * unacceptable bytes rebuild to no person at all. Helpers build address book records, write
 * archives with freely chosen keys, and read single keys back without going through
 * PersonArchiver. The tests either send a record through archivePerson and createPersonFromArchive
 * and compare the two ends, or hand createPersonFromArchive built or altered bytes. Rebuilding is
 * all or nothing in the cases tried here: one bad value under a key that is read costs the whole
 * person, even when a good name stands beside it. Only the test that registers a class needs a
 * simulated device.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/PersonArchive.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/sim/Device.h"
#include "platform/sim/Simulator.h"

namespace {

using Entries = std::vector<std::pair<std::optional<std::string>, Value>>;

// Keeps the entries in the given order, with nullopt for an entry without a label. A refused value
// fails the test here instead of quietly giving a shorter list.
ABMutableMultiValueRef multi(ABPropertyType type, const Entries& entries) {
    auto mv = ABMultiValueCreateMutable(type);
    for (const auto& [label, value] : entries) EXPECT_TRUE(ABMultiValueAddValueAndLabel(mv, value, label));
    return mv;
}

// ASSERT needs a function that returns void, and a failure leaves only this helper: the caller
// goes on with the property unset.
void set(const ABRecordRef& person, ABPropertyID property, const Value& value) {
    ASSERT_TRUE(ABRecordSetValue(person, property, value)) << property;
}

// A person with a value for every archived property: labelled and unlabelled
// entries, dates, dictionaries and an image whose thumbnail differs from it.
ABRecordRef fullPerson() {
    // A property added to archivedProperties needs a value here too, or the round-trip test stops
    // at its null check. The values include dates before 1970, fractions of a second and text
    // beyond ASCII, so a lost sign, lost precision or a wrong encoding would show.
    ABRecordRef p = ABPersonCreate();
    set(p, kABPersonFirstNameProperty, Value("Ada"));
    set(p, kABPersonLastNameProperty, Value("Lovelace"));
    set(p, kABPersonMiddleNameProperty, Value("Augusta"));
    set(p, kABPersonPrefixProperty, Value("Countess"));
    set(p, kABPersonSuffixProperty, Value("FRS"));
    set(p, kABPersonNicknameProperty, Value("Enchantress of Numbers"));
    set(p, kABPersonFirstNamePhoneticProperty, Value("AY-duh"));
    set(p, kABPersonLastNamePhoneticProperty, Value("LUV-lays"));
    set(p, kABPersonMiddleNamePhoneticProperty, Value("aw-GUS-tuh"));
    set(p, kABPersonOrganizationProperty, Value("Analytical Engine Ltd."));
    set(p, kABPersonDepartmentProperty, Value("Notes"));
    set(p, kABPersonJobTitleProperty, Value("Programmer"));
    set(p, kABPersonEmailProperty,
        Value(multi(kABMultiStringPropertyType, {{kABHomeLabel, Value("ada@example.org")},
                                                 {std::nullopt, Value("countess@example.org")}})));
    set(p, kABPersonBirthdayProperty, Value(Date::fromUnix(-4917600000.0)));
    set(p, kABPersonNoteProperty, Value("Wrote the first program.\nÜnïcödé ✓"));
    set(p, kABPersonCreationDateProperty, Value(Date{400000000.25}));
    set(p, kABPersonModificationDateProperty, Value(Date{400000100.5}));
    set(p, kABPersonAddressProperty,
        Value(multi(kABMultiDictionaryPropertyType,
                    {{kABHomeLabel, Value(Dictionary{{kABPersonAddressStreetKey, Value("12 St James's Square")},
                                                     {kABPersonAddressCityKey, Value("London")},
                                                     {kABPersonAddressZIPKey, Value("SW1Y 4JH")},
                                                     {kABPersonAddressCountryCodeKey, Value("gb")}})},
                     {std::nullopt, Value(Dictionary{{kABPersonAddressCityKey, Value("Ockham")}})}})));
    set(p, kABPersonDateProperty,
        Value(multi(kABMultiDateTimePropertyType, {{"_$!<Anniversary>!$_", Value(Date{-5000000000.0})},
                                                   {std::nullopt, Value(Date{12.5})}})));
    set(p, kABPersonKindProperty, Value(kABPersonKindPerson));
    set(p, kABPersonPhoneProperty,
        Value(multi(kABMultiStringPropertyType, {{kABPersonPhoneMobileLabel, Value("+44 20 7946 0000")},
                                                 {std::nullopt, Value("555-0100")},
                                                 {kABPersonPhoneMainLabel, Value("555-0101")}})));
    set(p, kABPersonInstantMessageProperty,
        Value(multi(kABMultiDictionaryPropertyType,
                    {{kABWorkLabel, Value(Dictionary{{kABPersonInstantMessageServiceKey, Value("Jabber")},
                                                     {kABPersonInstantMessageUsernameKey, Value("ada")}})}})));
    set(p, kABPersonURLProperty, Value(multi(kABMultiStringPropertyType, {{std::nullopt, Value("http://ada.example")}})));
    set(p, kABPersonRelatedNamesProperty,
        Value(multi(kABMultiStringPropertyType, {{"_$!<Mother>!$_", Value("Anne Isabella")}})));
    set(p, kABPersonSocialProfileProperty,
        Value(multi(kABMultiDictionaryPropertyType,
                    {{std::nullopt, Value(Dictionary{{kABPersonSocialProfileServiceKey, Value("chirp")},
                                                     {kABPersonSocialProfileUsernameKey, Value("ada")},
                                                     {kABPersonSocialProfileURLKey, Value("http://chirp/ada")}})}})));
    set(p, kABPersonAlternateBirthdayProperty,
        Value(Dictionary{{"calendarIdentifier", Value("chinese")}, {"era", Value(76)}, {"year", Value(35)},
                         {"month", Value(11)}, {"day", Value(20)}, {"isLeapMonth", Value(false)}}));
    EXPECT_TRUE(ABPersonSetImageData(p, Data{0x89, 'P', 'N', 'G', 0, 1, 2, 3, 4}));
    // Shares no content with the image above, so the rebuilt image tells which of the two went
    // into the archive.
    p->simulateThumbnailData(Data{0xFF, 0xD8, 0xFF, 7});
    return p;
}

// The archive's top-level values, decoded the plain way.
Value topValue(const PersonArchive& archive, const std::string& key) {
    // Bypasses PersonArchiver, so a test can check the stored form itself. A round trip alone
    // would not notice a change made to both the writing and the reading side.
    NSKeyedUnarchiver coder(archive);
    EXPECT_FALSE(coder.failed());
    return coder.decodeObjectForKey(key);
}

// Asks whether the key is present instead of decoding it, so an absent key is not confused with a
// value that reads as null.
bool hasKey(const PersonArchive& archive, const std::string& key) {
    NSKeyedUnarchiver coder(archive);
    EXPECT_FALSE(coder.failed());
    return coder.containsValueForKey(key);
}

// Compares entries position by position, so a change of order counts as a difference too.
void expectSameMultiValue(const ABMultiValueRef& expected, const ABMultiValueRef& actual) {
    ASSERT_TRUE(actual);
    EXPECT_EQ(ABMultiValueGetPropertyType(actual), ABMultiValueGetPropertyType(expected));
    // Must stop here on a mismatch, because the loop uses the expected count to index the actual
    // entries.
    ASSERT_EQ(ABMultiValueGetCount(actual), ABMultiValueGetCount(expected));
    for (long i = 0; i < ABMultiValueGetCount(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ABMultiValueCopyLabelAtIndex(actual, i), ABMultiValueCopyLabelAtIndex(expected, i));
        // The descriptions put readable text into a failure message; the comparison of the values
        // themselves follows.
        EXPECT_EQ(ABMultiValueCopyValueAtIndex(actual, i).description(),
                  ABMultiValueCopyValueAtIndex(expected, i).description());
        EXPECT_EQ(ABMultiValueCopyValueAtIndex(actual, i), ABMultiValueCopyValueAtIndex(expected, i));
    }
}

TEST(PersonArchiverTest, RoundTripKeepsEveryProperty) {
    ABRecordRef original = fullPerson();
    const PersonArchive archive = PersonArchiver::archivePerson(original);
    ABRecordRef rebuilt = PersonArchiver::createPersonFromArchive(archive);
    ASSERT_TRUE(rebuilt);
    // Comparing the handles shows that a new record was built and the original not merely handed
    // back.
    ASSERT_NE(rebuilt, original);

    for (ABPropertyID property : PersonArchiver::archivedProperties()) {
        SCOPED_TRACE(property);
        const Value expected = ABRecordCopyValue(original, property);
        const Value actual = ABRecordCopyValue(rebuilt, property);
        // Without this check, a property missing on both sides would compare equal and pass.
        ASSERT_FALSE(expected.isNull()) << "the fixture sets every property";
        // Multi-values are objects, so their type, labels and values are compared one by one; the
        // other values compare directly.
        if (auto mv = expected.objectAs<ABMultiValue>()) {
            expectSameMultiValue(mv, actual.objectAs<ABMultiValue>());
        } else {
            EXPECT_EQ(actual.type(), expected.type());
            EXPECT_EQ(actual, expected);
        }
    }
    // The thumbnail travels, not the full image.
    EXPECT_EQ(ABPersonCopyImageData(rebuilt), (Data{0xFF, 0xD8, 0xFF, 7}));
    EXPECT_EQ(PersonArchiver::contactNameFromPerson(rebuilt), "Ada Lovelace");
}

TEST(PersonArchiverTest, ArchiveLayoutIsKeyedByPropertyIdentifiers) {
    const PersonArchive archive = PersonArchiver::archivePerson(fullPerson());
    // The count is pinned, so adding or dropping a property fails here and draws attention to the
    // change in the archive's format.
    ASSERT_EQ(PersonArchiver::archivedProperties().size(), 26u);
    for (ABPropertyID property : PersonArchiver::archivedProperties()) {
        // A key is the property's identifier written in decimal, such as "46" for the social
        // profiles.
        EXPECT_TRUE(hasKey(archive, std::to_string(property))) << property;
    }
    EXPECT_EQ(PersonArchiver::keyForProperty(kABPersonSocialProfileProperty), "46");
    EXPECT_EQ(topValue(archive, "0"), Value("Ada"));
    // The person kind is 0, and it must still be written: zero is a value, not an absent one.
    EXPECT_EQ(topValue(archive, "16"), Value(0));
    // A multi-value is stored flat: its type first, then a label and a value for each entry, with
    // null where there is no label. Three phones make 1 + 2 × 3 = 7 elements. The type 257 is
    // 0x101, the multi-value bit plus the string type 1.
    EXPECT_EQ(topValue(archive, "3"), Value(Array{Value(257), Value(kABPersonPhoneMobileLabel), Value("+44 20 7946 0000"),
                                                  Value(), Value("555-0100"), Value(kABPersonPhoneMainLabel),
                                                  Value("555-0101")}));
    const Value addresses = topValue(archive, "5");
    // Two addresses make 1 + 2 × 2 = 5 elements, so index 3 is the second label and index 4 its
    // value. An ASSERT, because both are read below.
    ASSERT_EQ(addresses.count(), 5u);
    // The multi-value bit 0x100 plus the dictionary type 5.
    EXPECT_EQ(addresses.at(0), Value(0x105));
    EXPECT_EQ(addresses.at(3), Value());
    EXPECT_EQ(addresses.at(4), Value(Dictionary{{kABPersonAddressCityKey, Value("Ockham")}}));
    EXPECT_EQ(topValue(archive, "ImageData"), Value(Data{0xFF, 0xD8, 0xFF, 7}));
    // The rebuild does not read this key either, as the row with an unread key shows further down.
    EXPECT_FALSE(hasKey(archive, "2"));
}

TEST(PersonArchiverTest, AbsentValuesWriteNothing) {
    // The phone property is set below, but to a list without entries, which must count as absent
    // when archiving.
    ABRecordRef person = ABPersonCreate();
    set(person, kABPersonPhoneProperty, Value(multi(kABMultiStringPropertyType, {})));
    const PersonArchive emptyArchive = PersonArchiver::archivePerson(person);
    for (ABPropertyID property : PersonArchiver::archivedProperties()) {
        EXPECT_FALSE(hasKey(emptyArchive, std::to_string(property))) << property;
    }
    EXPECT_FALSE(hasKey(emptyArchive, "ImageData"));
    // The archive is readable but has no key to apply, and that alone gives null.
    EXPECT_EQ(PersonArchiver::createPersonFromArchive(emptyArchive), nullptr) << "an empty person rebuilds to none";
    EXPECT_EQ(PersonArchiver::createPersonFromArchive(PersonArchiver::archivePerson(ABPersonCreate())), nullptr);

    set(person, kABPersonLastNameProperty, Value("Babbage"));
    const PersonArchive archive = PersonArchiver::archivePerson(person);
    EXPECT_FALSE(hasKey(archive, "ImageData"));
    ABRecordRef rebuilt = PersonArchiver::createPersonFromArchive(archive);
    ASSERT_TRUE(rebuilt);
    EXPECT_FALSE(ABPersonHasImageData(rebuilt));
    // The empty phone list does not come back as an empty multi-value: nothing was written for it,
    // so the property stays unset.
    EXPECT_TRUE(ABRecordCopyValue(rebuilt, kABPersonPhoneProperty).isNull());
    EXPECT_EQ(ABRecordCopyValue(rebuilt, kABPersonLastNameProperty), Value("Babbage"));

    ABRecordRef imageOnly = ABPersonCreate();
    // No thumbnail is simulated for this record, and the bytes that come back are those set here.
    ASSERT_TRUE(ABPersonSetImageData(imageOnly, Data{1, 2, 3}));
    ABRecordRef rebuiltImage = PersonArchiver::createPersonFromArchive(PersonArchiver::archivePerson(imageOnly));
    ASSERT_TRUE(rebuiltImage) << "the image alone is a key that was applied";
    EXPECT_EQ(ABPersonCopyImageData(rebuiltImage), (Data{1, 2, 3}));
}

TEST(PersonArchiverTest, ContactNameRule) {
    struct Row {
        // An optional keeps an unset name apart from an empty one.
        std::optional<const char*> first, last;
        Entries phones;
        const char* name;
    };
    // First and last name are joined by a space when both are set, and one alone stands by itself.
    // With neither, the first phone in the list is used whatever its label, and then "No Name". An
    // empty first name still counts as set, so "" and "Lovelace" give " Lovelace" with the space
    // in front.
    const Row rows[] = {
        {"Ada", "Lovelace", {{kABHomeLabel, Value("555")}}, "Ada Lovelace"},
        {"Ada", std::nullopt, {{kABHomeLabel, Value("555")}}, "Ada"},
        {std::nullopt, "Lovelace", {{kABHomeLabel, Value("555")}}, "Lovelace"},
        {"", "Lovelace", {}, " Lovelace"},
        {std::nullopt, std::nullopt, {{std::nullopt, Value("555-0100")}, {kABHomeLabel, Value("555-0199")}}, "555-0100"},
        {std::nullopt, std::nullopt, {}, "No Name"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ABRecordRef person = ABPersonCreate();
        // A nullopt leaves the property unset. The organization is set in every row to show that
        // it is not used as a name, even in the row that ends in "No Name".
        if (row.first) set(person, kABPersonFirstNameProperty, Value(*row.first));
        if (row.last) set(person, kABPersonLastNameProperty, Value(*row.last));
        set(person, kABPersonPhoneProperty, Value(multi(kABMultiStringPropertyType, row.phones)));
        set(person, kABPersonOrganizationProperty, Value("Not a name"));
        EXPECT_EQ(PersonArchiver::contactNameFromPerson(person), row.name);
    }
    // Here the phone property is not set at all, whereas the last row above has an empty list.
    EXPECT_EQ(PersonArchiver::contactNameFromPerson(ABPersonCreate()), "No Name");
}

TEST(PersonArchiverTest, MultiValueArrays) {
    auto mv = multi(kABMultiDateTimePropertyType, {{std::nullopt, Value(Date{1})}, {"l", Value(Date{2})}});
    // 0x104 is the multi-value bit plus the date type 4. The entry without a label still takes a
    // slot, so labels always sit at odd positions and values at even ones.
    EXPECT_EQ(PersonArchiver::arrayFromMultiValueRef(mv),
              (Array{Value(0x104), Value(), Value(Date{1}), Value("l"), Value(Date{2})}));

    struct Row {
        const char* what;
        Array array;
        Array values;
        std::vector<std::optional<std::string>> labels;
    };
    // Pairs are read only while both halves are there: in the row with a trailing label, (4 - 1) /
    // 2 = 1 pair remains and "y" is dropped. A number is refused in a string list, so its pair is
    // left out and "y" with "b" moves up to index 0. This function is more lenient than
    // createPersonFromArchive, which turns down a list with no entries or with a label too many.
    const Row rows[] = {
        {"type only", {Value(257)}, {}, {}},
        {"type and a label", {Value(257), Value("home")}, {}, {}},
        {"one unlabelled entry", {Value(257), Value(), Value("a")}, {Value("a")}, {std::nullopt}},
        {"trailing label ignored", {Value(257), Value("x"), Value("a"), Value("y")}, {Value("a")}, {"x"}},
        {"refused value left out", {Value(257), Value("x"), Value(5), Value("y"), Value("b")}, {Value("b")}, {"y"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto rebuilt = PersonArchiver::newMultiValueRefFromArray(row.array);
        // A type with no entries still gives an empty multi-value, not null.
        ASSERT_TRUE(rebuilt);
        EXPECT_EQ(ABMultiValueGetPropertyType(rebuilt), kABMultiStringPropertyType);
        EXPECT_EQ(ABMultiValueCopyArrayOfAllValues(rebuilt), row.values);
        // The labels are indexed by the entries that were kept, not by their position in the
        // source array.
        for (std::size_t i = 0; i < row.labels.size(); ++i) {
            EXPECT_EQ(ABMultiValueCopyLabelAtIndex(rebuilt, static_cast<long>(i)), row.labels[i]);
        }
    }
    // Null is returned when the first element cannot serve as a type: the array is empty, the type
    // lacks the multi-value bit (1 instead of 257), or it is text.
    EXPECT_EQ(PersonArchiver::newMultiValueRefFromArray({}), nullptr);
    EXPECT_EQ(PersonArchiver::newMultiValueRefFromArray({Value(1), Value(), Value("a")}), nullptr);
    EXPECT_EQ(PersonArchiver::newMultiValueRefFromArray({Value("x"), Value(), Value("a")}), nullptr);
}

// ---- Archives from a hostile peer ----

class Stowaway : public NSObject, public NSCoding {
public:
    // The same name is used to register the class on a device below. The two must stay equal, or
    // that test would no longer offer a decoder for this object.
    std::string className() const override { return "Stowaway"; }
    // One encoded key is enough to make this an ordinary archivable object of a class that has no
    // place in a contact.
    void encodeWithCoder(NSCoder& coder) const override { coder.encodeObjectForKey(Value("boo"), "payload"); }
};

// Writes the keys and values just as given, without PersonArchiver's choice of properties and
// types, so a row can hold what archivePerson would not write.
PersonArchive archiveOf(const std::vector<std::pair<std::string, Value>>& entries) {
    NSKeyedArchiver archiver;
    for (const auto& [key, value] : entries) archiver.encodeObjectForKey(value, key);
    auto data = archiver.encodedData();
    // If encoding failed, the empty bytes returned below would be refused as well, and a row
    // expecting no person would pass for the wrong reason. This check makes such a row fail.
    EXPECT_TRUE(data);
    return data.value_or(PersonArchive{});
}

TEST(PersonArchiverTest, HostileArchivesRebuildToNoPerson) {
    const Value name("Mallory");
    const Value nan(std::numeric_limits<double>::quiet_NaN());
    // Well formed in itself, so a row that uses it is refused for where it stands or for the type
    // in front of it.
    const Value address(Dictionary{{kABPersonAddressCityKey, Value("Town")}});
    const Value stowaway(std::make_shared<Stowaway>());
    struct Row {
        const char* what;
        PersonArchive archive;
        bool rebuilds;
    };
    // The keys are property identifiers, so "0" is the first name and "3" the phones. A phone list
    // must have type 257, then at least one whole pair of a null or text label and a text value,
    // so its length is 3, 5, 7 and so on. A list of the date type is refused under "3" even when
    // its content fits that type. In the last row, two good names do not save the archive from the
    // bad value under "18".
    const std::vector<Row> rows = {
        // Controls: the same builder makes archives that do rebuild.
        {"plain name", archiveOf({{"0", name}}), true},
        {"well-formed phones", archiveOf({{"3", Value(Array{Value(257), Value(), Value("555")})}}), true},
        {"unread key holding a foreign object", archiveOf({{"0", name}, {"2", stowaway}}), true},

        {"garbage bytes", PersonArchive{'n', 'o', 't', ' ', 'a', 'n', ' ', 'a', 'r', 'c', 'h', 'i', 'v', 'e'}, false},
        {"no bytes", PersonArchive{}, false},
        {"rooted archive of a name", NSKeyedArchiver::archivedDataWithRootObject(name).value_or(Data{}), false},
        {"object of a foreign class", archiveOf({{"0", name}, {"1", stowaway}}), false},
        {"foreign class inside a multi-value", archiveOf({{"3", Value(Array{Value(257), Value(), stowaway})}}), false},
        {"first name is a number", archiveOf({{"0", Value(42)}}), false},
        {"first name is nil", archiveOf({{"0", Value()}}), false},
        {"note is data", archiveOf({{"14", Value(Data{1})}}), false},
        {"birthday is text", archiveOf({{"17", Value("yesterday")}}), false},
        {"birthday is not a time", archiveOf({{"17", Value(Date{std::nan("")})}}), false},
        {"kind is text", archiveOf({{"16", Value("1")}}), false},
        {"kind is a boolean", archiveOf({{"16", Value(true)}}), false},
        {"kind is a real", archiveOf({{"16", Value(1.5)}}), false},
        {"alternate birthday is an array", archiveOf({{"45", Value(Array{Value(1)})}}), false},
        {"alternate birthday holds an array", archiveOf({{"45", Value(Dictionary{{"year", Value(Array{})}})}}), false},
        {"alternate birthday holds NaN", archiveOf({{"45", Value(Dictionary{{"year", nan}})}}), false},
        {"phones is text", archiveOf({{"3", Value("555")}}), false},
        {"phones is a dictionary", archiveOf({{"3", address}}), false},
        {"phones type only", archiveOf({{"3", Value(Array{Value(257)})}}), false},
        {"phones type and label", archiveOf({{"3", Value(Array{Value(257), Value("home")})}}), false},
        {"phones without anything", archiveOf({{"3", Value(Array{})}}), false},
        {"phones with a label too many", archiveOf({{"3", Value(Array{Value(257), Value(), Value("1"), Value("x")})}}),
         false},
        {"phones claim the date type", archiveOf({{"3", Value(Array{Value(0x104), Value(), Value(Date{1})})}}), false},
        {"phones claim the date type, hold text", archiveOf({{"3", Value(Array{Value(0x104), Value(), Value("1")})}}),
         false},
        {"phones type is text", archiveOf({{"3", Value(Array{Value("257"), Value(), Value("555")})}}), false},
        {"accounts type is a boolean", archiveOf({{"13", Value(Array{Value(true), Value(), address})}}), false},
        {"phone label is a number", archiveOf({{"3", Value(Array{Value(257), Value(7), Value("555")})}}), false},
        {"phone value is a number", archiveOf({{"3", Value(Array{Value(257), Value(), Value(555)})}}), false},
        {"address is text", archiveOf({{"5", Value(Array{Value(0x105), Value(), Value("1 Main St")})}}), false},
        {"address holds a date", archiveOf({{"5", Value(Array{Value(0x105), Value(),
                                                              Value(Dictionary{{"Street", Value(Date{1})}})})}}),
         false},
        {"dates hold text", archiveOf({{"12", Value(Array{Value(0x104), Value(), Value("1 May")})}}), false},
        {"image is text", archiveOf({{"0", name}, {"ImageData", Value("png")}}), false},
        {"image is empty", archiveOf({{"ImageData", Value(Data{})}}), false},
        {"image is an array", archiveOf({{"ImageData", Value(Array{Value(Data{1})})}}), false},
        {"good name, one bad key", archiveOf({{"0", name}, {"1", name}, {"18", Value(Date{0})}}), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ABRecordRef person = PersonArchiver::createPersonFromArchive(row.archive);
        // Controls and refused rows go through the same check, so a rebuild that turned everything
        // down would fail on the first three rows.
        EXPECT_EQ(person != nullptr, row.rebuilds);
    }
}

TEST(PersonArchiverTest, ClassesOfTheDeviceAreNeverDecoded) {
    // A class this device knows, even one posing as a string, is still not
    // something a contact archive may make the receiver build.
    Simulator sim;
    Device& phone = sim.addDevice();
    // Counts the decoder's runs. It is captured by reference, so it must outlive the registered
    // class's use of it.
    int built = 0;
    auto decode = [&built](NSCoder&) -> std::shared_ptr<NSObject> {
        ++built;
        return std::make_shared<Stowaway>();
    };
    // Takes the name that Stowaway objects report, so the device does have a decoder to offer when
    // it meets one in an archive.
    phone.classRegistry().registerClass({"Stowaway", "NSString", {}, decode});
    // The rebuild runs on the device that has the class registered; elsewhere the class would be
    // unknown and the test would show nothing new.
    phone.run([&] {
        const Value stowaway(std::make_shared<Stowaway>());
        // The object is tried in three places: as a plain property, as a value in a multi-value
        // and as a label there.
        for (const PersonArchive& archive :
             {archiveOf({{"0", stowaway}}), archiveOf({{"3", Value(Array{Value(257), Value(), stowaway})}}),
              archiveOf({{"3", Value(Array{Value(257), stowaway, Value("555")})}})}) {
            EXPECT_EQ(PersonArchiver::createPersonFromArchive(archive), nullptr);
        }
    });
    // A null person alone would not settle it, since the object could have been built first and
    // refused afterwards. A count of 0 shows that its decoder never ran.
    EXPECT_EQ(built, 0);
}

TEST(PersonArchiverTest, DamagedArchivesRebuildToNoPersonOrAValidOne) {
    const PersonArchive archive = PersonArchiver::archivePerson(fullPerson());
    // A binary property list ends with its trailer, so every cut is unreadable.
    for (std::size_t size = 0; size < archive.size(); ++size) {
        PersonArchive cut(archive.begin(), archive.begin() + static_cast<long>(size));
        EXPECT_EQ(PersonArchiver::createPersonFromArchive(cut), nullptr) << size;
    }
    // A changed byte may still make a readable archive; whatever comes back
    // must be a person this side could have written.
    for (std::size_t i = 0; i < archive.size(); ++i) {
        PersonArchive damaged = archive;
        // Bytes at odd positions have their lowest bit flipped, and those at even positions have
        // all eight flipped. A byte 0x41 becomes 0x40 in the first case and 0xBE in the second, so
        // both slight and gross changes are tried.
        damaged[i] ^= i % 2 ? 0x01 : 0xFF;
        ABRecordRef person = PersonArchiver::createPersonFromArchive(damaged);
        // Refusing the archive is a correct outcome, so only a rebuilt person is examined further.
        if (!person) continue;
        // Archiving the result and rebuilding it once more shows that it holds only values that
        // both directions accept.
        ABRecordRef again = PersonArchiver::createPersonFromArchive(PersonArchiver::archivePerson(person));
        ASSERT_TRUE(again) << "byte " << i;
        // Compared with the person from the damaged bytes, not with the original, because the
        // changed byte may have altered the name itself.
        EXPECT_EQ(PersonArchiver::contactNameFromPerson(again), PersonArchiver::contactNameFromPerson(person));
    }
}

}  // namespace
