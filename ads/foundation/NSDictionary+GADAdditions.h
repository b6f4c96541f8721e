#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/NSError.h"
#include "platform/foundation/Value.h"

// The value under the key when it is of the kind the test names
// (&Value::isString, &Value::isNumber, ...); a null Value otherwise.
Value gad_objectForKeyIfIsKindOfClass(const Dictionary& d, std::string_view key, bool (Value::*isKind)() const);
// The value under the key when it holds an object of class T or a subclass.
template <class T>
std::shared_ptr<T> gad_objectForKeyIfIsKindOfClass(const Dictionary& d, std::string_view key) {
    auto it = d.find(key);
    return it == d.end() ? nullptr : it->second.objectAs<T>();
}

// The text under the key; nothing when the key is absent or holds no text.
std::optional<std::string> gad_stringForKey(const Dictionary& d, std::string_view key);

// JSON text of the dictionary; nothing with the internal error 2 "Invalid
// JSON object." when the serializer cannot take it.
std::optional<std::string> gad_JSONStringPretty(const Dictionary& d, bool pretty, NSError* error = nullptr);
// The dictionary with what JSON cannot hold turned into text: nested
// dictionaries made safe, URLs as their absolute text, anything else that is
// not a JSON value as its description. A dictionary that needs nothing comes
// back as the very same value.
Value gad_JSONSafeDictionary(const Value& dictionary);
