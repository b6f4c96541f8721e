#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ads/display/GADAdView.h"
#include "ads/formats/GADInterstitialCacheSettings.h"
#include "ads/formats/GADInterstitialDelegate.h"
#include "ads/foundation/GADRequestError.h"
#include "ads/loading/GADSlotDelegates.h"
#include "ads/mediation/GADAdMediationDelegate.h"
#include "platform/foundation/NSObject.h"

class GADInterstitialViewController;
class GADRequest;
class GADSlot;
class UIViewController;

// A full-screen ad shown once. Its slot is made at the first load (until
// then there is none) and shown by a full-screen controller made with it;
// once presented the interstitial is used. While it is up, a second
// presentation reports code 6, and a load reports code 6 and then code 0
// (the slot refuses the request as well). At its dismissal the slot is
// spent for good (invalidated before the delegate hears did-dismiss): a
// presentation still reports code 6, but a load is refused before anyone
// is asked and the delegate hears nothing at all. Make a new interstitial
// for the next ad. The interstitial answers its slot's questions, passes
// the slot's outcomes to the publisher's delegate on the main thread and,
// as the slot's placement, is kept alive by the controller while it is on
// screen. Main thread.
//
// Initialisers are factories: `GADInterstitial::initWithAdUnitID(unit)`, or
// `GADInterstitial::initWithAdUnitID<ZUDInterstitial>(unit)` for the
// subclass.
class GADInterstitial : public NSObject,
                        public GADSlotDelegate,
                        public GADSlotAdLoadDelegate,
                        public GADSlotAdEventDelegate,
                        public GADSlotAdResponseDelegate,
                        public GADAdMediationDelegate,
                        public GADRewardBasedVideoAdGMSGHandlerDelegate {
public:
    // Copies the identifier; makes no slot.
    template <class T = GADInterstitial>
    static std::shared_ptr<T> initWithAdUnitID(std::optional<std::string> adUnitID) {
        return std::make_shared<T>(std::move(adUnitID));
    }
    template <class T = GADInterstitial>
    static std::shared_ptr<T> init() {
        return initWithAdUnitID<T>(std::nullopt);
    }

    explicit GADInterstitial(std::optional<std::string> adUnitID);
    ~GADInterstitial() override;
    std::string className() const override { return "GADInterstitial"; }

    // The user default that lets interstitials take preloaded slots.
    static constexpr const char* kPoolEnabledKey = GADInterstitialCacheSettings::kEnabledKey;
    // Read as the start-up reads it: the stored text's boolean value.
    static bool isPoolEnabled();

    // --- Public ---
    // The first load makes the slot (see loadFirstSlot); later ones go to
    // that slot, which asks whether the interstitial may load. A load made
    // while the application is in the background is made once it is active
    // again, and ends then as any load does (received, or failed with the
    // usual codes and time limits); nothing is fetched meanwhile. An
    // interstitial let go of meanwhile loads nothing and is not kept.
    void loadRequest(const std::shared_ptr<GADRequest>& request);
    bool isReady() const;
    virtual void presentFromRootViewController(const std::shared_ptr<UIViewController>& root);
    // The slot stops everything for good; nothing without a slot.
    void cancel();
    const std::optional<std::string>& adUnitID() const { return adUnitID_; }
    std::shared_ptr<GADInterstitialDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<GADInterstitialDelegate>& delegate) { delegate_ = delegate; }
    void setInAppPurchaseDelegate(const std::shared_ptr<GADInAppPurchaseDelegate>& delegate) {
        inAppPurchaseDelegate_ = delegate;
    }
    bool hasBeenUsed() const { return hasBeenUsed_; }
    // The adapter class that delivered the ad, as the slot knows it.
    std::optional<std::string> adNetworkClassName() const;

    // --- Internal ---
    const std::shared_ptr<GADSlot>& slot() const { return slot_; }
    const std::shared_ptr<GADInterstitialViewController>& viewController() const { return viewController_; }
    const std::optional<GADRequestError>& alreadyUsedError() const { return alreadyUsedError_; }
    // A slot of the interstitial's own, set up as its delegates and
    // placement, with its full-screen controller; nothing when there is a
    // slot already.
    void createSlot();
    // Takes over a slot someone else set up and loaded (a preloaded one):
    // the interstitial becomes its delegates and placement and makes its
    // controller; the ad view keeps its own set-up. Then it reports at once
    // what the slot already knows: `error` when the load failed, the ad
    // when the slot holds a valid one; else the slot reports when its load
    // ends. Nothing when there is a slot already or none is given.
    void loadSlotFromPreloadedSlot(const std::shared_ptr<GADSlot>& slot, const std::optional<NSError>& error);
    bool canPresentFullScreen();
    // Logs the error's description and fails the slot's load with it, so
    // the delegate hears it.
    void sendInterstitialError(const GADRequestError& error);

    // --- The slot's delegates ---
    // GADSlotDelegate
    std::optional<bool> slotShouldLoadRequest(const std::shared_ptr<GADSlot>&,
                                              const std::shared_ptr<GADRequest>&) override;
    std::optional<bool> slotShouldReloadCurrentRequest(const std::shared_ptr<GADSlot>&) override { return false; }
    std::optional<Dictionary> coordinatesOfContentInScreen(const std::shared_ptr<UIScreen>& screen) override;
    std::optional<std::shared_ptr<GADInAppPurchaseDelegate>> inAppPurchaseDelegate() override {
        return inAppPurchaseDelegate_.lock();
    }
    bool slotDidReceiveAdClick(const std::shared_ptr<GADSlot>&) override;
    std::optional<bool> slotShouldChangeAudioSessionCategoryTo(const std::shared_ptr<GADSlot>&,
                                                               const std::string& category) override;
    long slotOwnerAdType() const override { return 2; }
    // GADSlotAdLoadDelegate
    void slotFinishedLoadingAdContent(const std::shared_ptr<GADSlot>&) override;
    void slotDidFailToLoadAdContentWithError(const std::shared_ptr<GADSlot>&, const NSError& error) override;
    // GADSlotAdEventDelegate
    void slotWillPresentScreen(const std::shared_ptr<GADSlot>&) override;
    void slotWillDismissScreen(const std::shared_ptr<GADSlot>&) override;
    void slotDidDismissScreen(const std::shared_ptr<GADSlot>&) override;
    void slotWillLeaveApplication(const std::shared_ptr<GADSlot>&) override;
    // GADSlotAdResponseDelegate
    bool slotShouldProcessAdResponseError(const std::shared_ptr<GADSlot>&, const std::shared_ptr<GADAd>& ad,
                                          NSError* error) override;
    bool slotShouldProcessMediatedAdResponseError(const std::shared_ptr<GADSlot>&, const std::shared_ptr<GADAd>& ad,
                                                  NSError* error) override;
    // GADAdMediationDelegate
    std::string connectorClassForAd(const std::shared_ptr<GADAd>&) override {
        return "GADMAdNetworkConnectorInterstitial";
    }
    // GADRewardBasedVideoAdGMSGHandlerDelegate
    bool rewardBasedVideoAdGMSGHandlerDidReceiveStartVideoNotification(GADRewardBasedVideoAdGMSGHandler&) override;
    bool rewardBasedVideoAdGMSGHandlerDidReceiveRewardNotificationWithRewardItem(
        GADRewardBasedVideoAdGMSGHandler&, const std::shared_ptr<GADAdReward>& reward) override;

protected:
    std::shared_ptr<GADInterstitial> selfPtr() { return self<GADInterstitial>(); }
    // Runs `call` with the delegate on the main thread after `before`,
    // keeping the interstitial and its slot alive through both (a host may
    // release it from inside).
    void toDelegate(std::function<void(GADInterstitialDelegate&, const std::shared_ptr<GADInterstitial>&)> call,
                    std::function<void(GADInterstitial&)> before = nullptr);

private:
    // The first load's slot: a preloaded one when the pool is on and has
    // one for the request, else a fresh one. True when a slot was taken
    // over (it reports on its own; nothing is loaded).
    bool loadFirstSlot(const std::shared_ptr<GADRequest>& request);
    // Takes the preload cache's entry for the request over (its slot, and
    // its error or ad reported at once); false when the cache has none.
    bool takeOverPreloadedSlotForRequest(const std::shared_ptr<GADRequest>& request);
    // The slot becomes this interstitial's: delegates, placement, controller.
    void adoptSlot(const std::shared_ptr<GADSlot>& slot);
    // The ad view of the slot supports none of the ad's orientations.
    bool adOrientationsUnsupported() const;
    // Puts the controller up; whether the presentation started.
    bool presentViewControllerFrom(const std::shared_ptr<UIViewController>& root);
    void markUsed();
    // A present that showed nothing gives the ad back unspent.
    void clearUsed();
    // An exception while presenting reaches the delegate as code 11.
    void failPresentation(const std::string& exception, const Array& trace);

    std::optional<std::string> adUnitID_;
    std::shared_ptr<GADSlot> slot_;
    std::shared_ptr<GADInterstitialViewController> viewController_;
    std::weak_ptr<GADInterstitialDelegate> delegate_;
    std::weak_ptr<GADInAppPurchaseDelegate> inAppPurchaseDelegate_;
    bool hasBeenUsed_ = false;
    std::optional<GADRequestError> alreadyUsedError_;
};
