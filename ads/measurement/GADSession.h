#pragma once

#include <string>

#include "platform/foundation/NSObject.h"

// The process's session: a random identifier fixed at creation.
class GADSession : public NSObject {
public:
    GADSession();
    std::string className() const override { return "GADSession"; }
    // 8 random bytes read as one unsigned 64-bit number (first byte lowest),
    // in decimal.
    const std::string& uniqueID() const { return uniqueID_; }

private:
    std::string uniqueID_;
};
