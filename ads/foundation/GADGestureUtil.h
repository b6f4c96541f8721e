#pragma once

#include "platform/systemconfiguration/SCNetworkReachability.h"

// Never instantiated: a home for the signals module's reachability read.
class GADGestureUtil {
public:
    // The zero address's reachability flags into `flags`, when they can be had.
    static void reachability(SCNetworkReachabilityFlags* flags);
};
