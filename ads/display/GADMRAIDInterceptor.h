#pragma once

#include <memory>
#include <string>

#include "platform/foundation/NSObject.h"

// Switches the interception of MRAID script requests on and off. So far it
// only counts the switches per process; the interception itself comes with
// the MRAID support.
class GADMRAIDInterceptor : public NSObject {
public:
    std::string className() const override { return "GADMRAIDInterceptor"; }
    static void enableCanInitWithRequest();
    static void disableCanInitWithRequest();
    // Enables not yet matched by a disable.
    static long enabledCount();
};
