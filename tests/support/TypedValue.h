#pragma once

#include <string>

#include "platform/foundation/Value.h"

namespace testsupport {

// The value with its kinds spelled out: Value's == takes true for 1 and an
// unsigned for a signed integer of the same value, a round trip must not.
inline std::string typed(const Value& v) {
    using T = Value::Type;
    switch (v.type()) {
    case T::Null: return "null";
    case T::Bool: return v.boolValue() ? "true" : "false";
    case T::Int: return "i" + v.description();
    case T::UInt: return "u" + v.description();
    case T::Double: return "d" + v.description();
    case T::String: return "'" + *v.string() + "'";
    case T::Data: return "x" + v.description();
    case T::Date: return "t" + valueconv::formatDouble(v.date()->sinceReferenceDate);
    case T::Object: return "obj:" + v.object()->className();
    case T::Array: {
        std::string out = "[";
        for (const Value& e : *v.array()) out += typed(e) + ",";
        return out + "]";
    }
    case T::Dictionary: {
        std::string out = "{";
        for (const auto& [k, e] : *v.dictionary()) out += k + "=" + typed(e) + ",";
        return out + "}";
    }
    }
    return "?";
}

}  // namespace testsupport
