#pragma once

#include <string>

#include "platform/foundation/NSObject.h"

// The publisher's ad request. So far only the library's version text.
class GADRequest : public NSObject {
public:
    std::string className() const override { return "GADRequest"; }
    static std::string sdkVersion() { return "zize-sdk-i-v7.6.0"; }
};
