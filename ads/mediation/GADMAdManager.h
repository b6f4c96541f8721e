#pragma once

#include <memory>
#include <string>

#include "platform/foundation/NSObject.h"

class GADAdType;
class GADSlot;

// The mediation waterfall of one slot. So far it only knows its slot and the
// ad type the slot last asked for; with no connectors yet there is nothing
// to cancel and no network that could follow a size change.
class GADMAdManager : public NSObject {
public:
    std::string className() const override { return "GADMAdManager"; }

    std::shared_ptr<GADSlot> slot() const { return slot_.lock(); }
    void setSlot(const std::shared_ptr<GADSlot>& slot) { slot_ = slot; }
    void cancel() {}
    // Whether the shown network changed its size itself: never without one.
    bool changeAdTypeTo(const std::shared_ptr<GADAdType>& type) {
        adType_ = type;
        return false;
    }
    const std::shared_ptr<GADAdType>& adType() const { return adType_; }

private:
    std::weak_ptr<GADSlot> slot_;
    std::shared_ptr<GADAdType> adType_;
};
