#pragma once

#include <memory>
#include <string>

#include "platform/foundation/NSObject.h"

// The active-view reporting switch of one ad view. So far it only keeps its
// observer; the measurement of visibility comes with active view.
class GADAdViewActiveViewReporter : public NSObject {
public:
    std::string className() const override { return "GADAdViewActiveViewReporter"; }
    std::shared_ptr<NSObject> observer() const { return observer_.lock(); }
    void setObserver(const std::shared_ptr<NSObject>& observer) { observer_ = observer; }

private:
    std::weak_ptr<NSObject> observer_;
};
