#pragma once

#include <array>
#include <set>
#include <string>

#include "platform/addressbook/ABMultiValue.h"
#include "platform/addressbook/ABPerson.h"
#include "platform/foundation/Value.h"

// A contact as it travels between devices: a keyed archive whose top-level
// keys are the decimal ("%d") identifiers of a person's properties and
// "ImageData".
//
//   single-value property  the value (string, date or number), when present
//   multi-value property   [type, label or null, value, label or null, value, ...]
//                          when it holds at least one entry (1 + 2n elements)
//   "ImageData"            the person's image in thumbnail format, when it has one
using PersonArchive = Data;

inline constexpr const char* kPersonArchiveImageDataKey = "ImageData";

// Turns address-book people into PersonArchives and back, and names them.
class PersonArchiver : public NSObject {
public:
    std::string className() const override { return "PersonArchiver"; }

    // The properties an archive carries, in the order they are written and read.
    static const std::array<ABPropertyID, 26>& archivedProperties();
    // The archive key of a property: its identifier in decimal.
    static std::string keyForProperty(ABPropertyID property);
    // The classes a PersonArchive may hold; nothing else is decoded.
    static std::set<std::string, std::less<>> archiveClasses();

    static PersonArchive archivePerson(const ABRecordRef& person);
    // A new person from an archive, or nullptr when the archive is unreadable,
    // sets nothing, or holds anything a writer of archives would not write: a
    // class outside archiveClasses(), a value not of its property's own type,
    // a malformed multi-value array, image data that is not data.
    static ABRecordRef createPersonFromArchive(const PersonArchive& archive);

    static Array arrayFromMultiValueRef(const ABMultiValueRef& multiValue);
    // A multi-value of the type in element 0 (nullptr when that is no
    // multi-value type) with the (label, value) pairs that follow; an array of
    // fewer than 3 elements gives an empty one, and a trailing label without
    // its value is ignored. Pairs the multi-value refuses are left out.
    static ABMutableMultiValueRef newMultiValueRefFromArray(const Array& array);

    // "First Last", else the first name, else the last name, else the first
    // phone number, else "No Name".
    static std::string contactNameFromPerson(const ABRecordRef& person);
};
