#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ads/loading/GADAdSize.h"
#include "platform/coregraphics/CGGeometry.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

class GADAd;
class GADInAppPurchaseDelegate;
class GADRequest;
class GADSlot;
class UIScreen;
class UIView;
class UIViewController;

// The five faces a slot's owner shows it, each held weakly by the slot.
// Operations that return std::optional (or bool for those with nothing to
// return) are probed: the default answers "not implemented".

// What the slot asks of and tells its owner about the placement.
class GADSlotDelegate {
public:
    virtual ~GADSlotDelegate() = default;

    virtual std::optional<bool> slotShouldLoadRequest(const std::shared_ptr<GADSlot>&,
                                                      const std::shared_ptr<GADRequest>&) {
        return std::nullopt;
    }
    virtual std::optional<bool> slotShouldReloadCurrentRequest(const std::shared_ptr<GADSlot>&) { return std::nullopt; }
    virtual std::optional<bool> slotShouldPreemptInProgressRequest(const std::shared_ptr<GADSlot>&) {
        return std::nullopt;
    }
    virtual std::optional<CGRect> frame() { return std::nullopt; }
    virtual std::optional<CGRect> frameInInterface() { return std::nullopt; }
    virtual std::optional<CGRect> bounds() { return std::nullopt; }
    // nullopt also when implemented but with nothing to say.
    virtual std::optional<Dictionary> coordinatesOfContentInScreen(const std::shared_ptr<UIScreen>&) {
        return std::nullopt;
    }
    virtual std::optional<std::shared_ptr<GADInAppPurchaseDelegate>> inAppPurchaseDelegate() { return std::nullopt; }
    virtual std::optional<std::shared_ptr<UIView>> swipeToViewControllerView() { return std::nullopt; }
    virtual std::optional<std::shared_ptr<UIViewController>> rootViewController() { return std::nullopt; }
    // `view` is null when a mediated view is withdrawn.
    virtual bool slotDidReceiveAdView(const std::shared_ptr<GADSlot>&, const std::shared_ptr<UIView>& /*view*/) {
        return false;
    }
    virtual bool slotContentSizeDidChange(const std::shared_ptr<GADSlot>&, CGSize) { return false; }
    virtual bool setAdSizeAndReload(const GADAdSize&, bool /*reload*/) { return false; }
    // Boxed ad sizes (GADAdSizeBoxValue); anything else in the array is skipped.
    virtual std::optional<Array> validAdSizes() { return std::nullopt; }
    virtual bool slotWillResizeToAdSize(const std::shared_ptr<GADSlot>&, const GADAdSize&) { return false; }
    virtual bool slotDidReceiveAppEventWithInfo(const std::shared_ptr<GADSlot>&, const std::string& /*name*/,
                                                const std::optional<std::string>& /*info*/) {
        return false;
    }
    virtual std::optional<bool> slotNotifyPublisherToRenderCustomRenderingAdError(const std::shared_ptr<GADSlot>&,
                                                                                  const std::shared_ptr<GADAd>&,
                                                                                  NSError* /*error*/) {
        return std::nullopt;
    }
    virtual bool slotWillLoadAdWithRequest(const std::shared_ptr<GADSlot>&, const std::shared_ptr<GADRequest>&) {
        return false;
    }
    virtual bool slotDidReceiveAdClick(const std::shared_ptr<GADSlot>&) { return false; }
    virtual std::optional<bool> slotShouldChangeAudioSessionCategoryTo(const std::shared_ptr<GADSlot>&,
                                                                       const std::string& /*category*/) {
        return std::nullopt;
    }

    // Which kind of owner this is, so that a ready-made ad from the page is
    // built as the right class: 1 a banner view, 2 an interstitial, 0 other.
    virtual long slotOwnerAdType() const { return 0; }
};

// Hears how each load ends.
class GADSlotAdLoadDelegate {
public:
    virtual ~GADSlotAdLoadDelegate() = default;
    virtual void slotFinishedLoadingAdContent(const std::shared_ptr<GADSlot>&) = 0;
    virtual void slotDidFailToLoadAdContentWithError(const std::shared_ptr<GADSlot>&, const NSError&) = 0;
};

// Hears the screens an ad presents and the application it leaves for.
class GADSlotAdEventDelegate {
public:
    virtual ~GADSlotAdEventDelegate() = default;
    virtual void slotWillPresentScreen(const std::shared_ptr<GADSlot>&) = 0;
    virtual void slotWillDismissScreen(const std::shared_ptr<GADSlot>&) = 0;
    virtual void slotDidDismissScreen(const std::shared_ptr<GADSlot>&) = 0;
    virtual void slotWillLeaveApplication(const std::shared_ptr<GADSlot>&) = 0;
};

// May take a response over before the slot processes it; false with the
// error filled refuses the ad.
class GADSlotAdResponseDelegate {
public:
    virtual ~GADSlotAdResponseDelegate() = default;
    virtual bool slotShouldProcessAdResponseError(const std::shared_ptr<GADSlot>&, const std::shared_ptr<GADAd>&,
                                                  NSError* error) = 0;
    virtual bool slotShouldProcessMediatedAdResponseError(const std::shared_ptr<GADSlot>&,
                                                          const std::shared_ptr<GADAd>&, NSError* error) = 0;
};

// Describes the views around the placement for the request.
class GADSlotAdKeyDelegate {
public:
    virtual ~GADSlotAdKeyDelegate() = default;
    virtual void cacheViewHierarchyInformationForSlot(const std::shared_ptr<GADSlot>&) = 0;
    // A null Value when there is nothing to send.
    virtual Value viewHierarchyInformationForSlot(const std::shared_ptr<GADSlot>&) = 0;
};
