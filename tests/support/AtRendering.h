#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "ads/loading/GADSlot.h"
#include "platform/foundation/NSKeyValueObserving.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

namespace adstest {

// Observes a slot's "state" and calls `act` once, when the slot starts
// rendering: in the turn the fetched answer is handled, which hands the ad
// view its next page, before that page starts.
class AtRendering : public NSObject, public NSKeyValueObserver {
public:
    std::function<void()> act;
    void observeValueForKeyPath(const std::string&, const std::shared_ptr<NSObject>& object, const Dictionary&,
                                void*) override {
        auto slot = std::dynamic_pointer_cast<GADSlot>(object);
        if (slot && slot->state() == 5 && act) std::exchange(act, nullptr)();
    }
};

}  // namespace adstest
