/*
 * Wraps the JSON reader and writer so that the suites can pass string literals and compare plain
 * strings and numbers. Failures become marker texts, which lets one equality check cover both
 * outcomes.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "util/json/JKCollections.h"
#include "util/json/JKSerializer.h"
#include "util/json/JSONDecoder.h"

// Small helpers shared by the JSON suites.
namespace jsontest {

inline JKObject parse(std::string_view json, JKParseOptionFlags options = 0, NSError* error = nullptr) {
    Data bytes(json.begin(), json.end());
    return objectFromJSONData(bytes, options, error);
}

inline JKObject parseMutable(std::string_view json, JKParseOptionFlags options = 0, NSError* error = nullptr) {
    Data bytes(json.begin(), json.end());
    return mutableObjectFromJSONData(bytes, options, error);
}

inline std::string message(const NSError& e) { return e.localizedDescription(); }
// Needs an error that carries this key in its user info, as does lineNumber below.
inline std::uint64_t atIndex(const NSError& e) { return e.userInfo.at(JKAtIndexKey).unsignedIntegerValue(); }
inline std::uint64_t lineNumber(const NSError& e) { return e.userInfo.at(JKLineNumberKey).unsignedIntegerValue(); }

inline std::shared_ptr<NSString> str(std::string_view s) { return NSString::string(s); }

// The text of a string object, or "<not a string>".
inline std::string text(const NSObject* o) {
    // A null object also fails the cast and gives the marker, so a missing value shows up as a
    // mismatch.
    auto s = dynamic_cast<const NSString*>(o);
    return s ? s->storage() : "<not a string>";
}

inline std::string write(const NSObject& o, JKSerializeOptionFlags options = 0, NSError* error = nullptr) {
    auto s = JSONString(o, options, error);
    return s ? s->storage() : "<failed>";
}

// The exception a call raises: "name: reason", or "" when none.
template <class F>
std::string raised(F&& f) {
    // Other exception types pass through to the test framework.
    try {
        f();
    } catch (const NSException& e) {
        return e.name() + ": " + e.reason();
    }
    return "";
}

}  // namespace jsontest
