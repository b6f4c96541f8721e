#pragma once

#include <memory>
#include <string>

#include "ads/loading/GADAd.h"
#include "platform/foundation/NSObject.h"

// The engine of one ad placement. So far only what the measurement code
// reads: the ad it shows.
class GADSlot : public NSObject {
public:
    std::string className() const override { return "GADSlot"; }

    const std::shared_ptr<GADAd>& ad() const { return ad_; }
    void setAd(std::shared_ptr<GADAd> ad) { ad_ = std::move(ad); }
    // The shown ad came through mediation.
    bool isMediating() const { return ad_ && ad_->responseType() == GADAd::Mediation; }

private:
    std::shared_ptr<GADAd> ad_;
};
