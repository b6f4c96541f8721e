#pragma once

#include <memory>
#include <string>

#include "platform/foundation/NSObject.h"

// One will-leave per departure from a network that may report it more than
// once. A passed will-leave announces a departure: a repeat is dropped while
// it starts (the app resigning active within a second of the announcement,
// as a network reports will-leave just before it opens something outside)
// and while it is under way (the app resigned active and has not become
// active again). A will-leave after which the app never left (a sheet shown
// inside the app) holds no later one back. Main thread.
class GADMDepartureGate : public NSObject {
public:
    static std::shared_ptr<GADMDepartureGate> make();
    std::string className() const override { return "GADMDepartureGate"; }
    // True when this will-leave is to reach the host.
    bool admitWillLeave();

private:
    void appWillResignActive();
    void appDidBecomeActive();

    static constexpr double kDepartureStartMilliseconds = 1000;

    bool announced_ = false;
    double announcedAt_ = 0;
    bool departed_ = false;
};
