#include "ads/mediation/GADMDepartureGate.h"

#include "ads/foundation/GADAbsoluteTime.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/uikit/UIApplication.h"

std::shared_ptr<GADMDepartureGate> GADMDepartureGate::make() {
    auto gate = std::make_shared<GADMDepartureGate>();
    std::weak_ptr<GADMDepartureGate> weak = gate;
    auto& center = NSNotificationCenter::defaultCenter();
    // The centre holds the gate weakly: the observation ends with it.
    center.addObserver(gate, [weak](const NSNotification&) {
        if (auto g = weak.lock()) g->appWillResignActive();
    }, UIApplicationWillResignActiveNotification);
    center.addObserver(gate, [weak](const NSNotification&) {
        if (auto g = weak.lock()) g->appDidBecomeActive();
    }, UIApplicationDidBecomeActiveNotification);
    return gate;
}

bool GADMDepartureGate::admitWillLeave() {
    if (departed_) return false;
    const double now = static_cast<double>(GADMonotonicTimeInMilliseconds());
    if (announced_ && now - announcedAt_ < kDepartureStartMilliseconds) return false;
    announced_ = true;
    announcedAt_ = now;
    // Reported once the app had already gone: that departure is under way.
    auto app = UIApplication::sharedApplication();
    if (app && app->applicationState() == UIApplicationState::Background) departed_ = true;
    return true;
}

void GADMDepartureGate::appWillResignActive() {
    if (announced_) departed_ = true;
}

void GADMDepartureGate::appDidBecomeActive() {
    announced_ = false;
    departed_ = false;
}
