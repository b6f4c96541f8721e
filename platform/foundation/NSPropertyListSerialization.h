#pragma once

#include <optional>

#include "platform/foundation/NSError.h"
#include "platform/foundation/Value.h"

enum class NSPropertyListFormat { XML, Binary };

// Property lists in the platform's XML and binary layouts. Only property-list
// types can be written (no null, no objects); reading never crashes on bad
// input and reports an error instead.
struct NSPropertyListSerialization {
    static std::optional<Data> dataWithPropertyList(const Value& plist, NSPropertyListFormat format,
                                                    NSError* error = nullptr);
    static std::optional<Value> propertyListWithData(const Data& data, NSPropertyListFormat* format = nullptr,
                                                     NSError* error = nullptr);
};
