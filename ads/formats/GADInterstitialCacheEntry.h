#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "ads/loading/GADSlotDelegates.h"
#include "ads/mediation/GADAdMediationDelegate.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSObject.h"

class GADRequest;
class GADSlot;

// One interstitial preloading in a pool: a slot of its own that starts
// loading a copy of the pool's request at once, and the load's outcome. It
// answers the slot as an owner that only loads (slotOwnerAdType stays 0: a
// ready-made ad from the page is built as an interstitial ad by the slot's
// interstitial ad type all the same).
//
// Made, and its outcome written, on the main thread. While the entry owns
// its slot, the entry going away (dropped or expired in its pool) cancels
// the slot; once handed out the slot belongs to the interstitial that takes
// it over, and the entry leaves it alone.
class GADInterstitialCacheEntry : public NSObject,
                                  public GADSlotDelegate,
                                  public GADSlotAdLoadDelegate,
                                  public GADSlotAdResponseDelegate,
                                  public GADAdMediationDelegate {
public:
    // Main thread.
    static std::shared_ptr<GADInterstitialCacheEntry> initWithRequestAdUnitID(
        const std::shared_ptr<GADRequest>& request, const std::string& adUnitID);
    GADInterstitialCacheEntry() = default;
    ~GADInterstitialCacheEntry() override;
    std::string className() const override { return "GADInterstitialCacheEntry"; }

    const std::shared_ptr<GADSlot>& slot() const { return slot_; }
    bool loaded() const { return loaded_; }
    const std::optional<NSError>& error() const { return error_; }
    // The slot took the load up (or ended it at once). False when its gate
    // refused it silently (the application was in the background): no
    // outcome would ever come.
    bool began() const { return began_; }
    // Loaded, but its slot no longer holds a ready ad: a mediated network
    // lost the ad it had delivered. Such an entry has had its one outcome
    // and no other is coming, so a taker would hear nothing. Read on the
    // main thread, or while the main thread waits for the reader.
    bool lostItsAd() const;
    // The pool gave the entry out: its slot is the taker's from now on.
    void markHandedOut() { handedOut_ = true; }
    bool handedOut() const { return handedOut_; }

    // GADSlotDelegate
    std::optional<bool> slotShouldLoadRequest(const std::shared_ptr<GADSlot>&,
                                              const std::shared_ptr<GADRequest>&) override {
        return true;
    }
    // GADSlotAdLoadDelegate
    void slotFinishedLoadingAdContent(const std::shared_ptr<GADSlot>& slot) override;
    void slotDidFailToLoadAdContentWithError(const std::shared_ptr<GADSlot>& slot, const NSError& error) override;
    // GADSlotAdResponseDelegate
    bool slotShouldProcessAdResponseError(const std::shared_ptr<GADSlot>& slot, const std::shared_ptr<GADAd>& ad,
                                          NSError* error) override;
    bool slotShouldProcessMediatedAdResponseError(const std::shared_ptr<GADSlot>& slot,
                                                  const std::shared_ptr<GADAd>& ad, NSError* error) override;
    // GADAdMediationDelegate
    std::string connectorClassForAd(const std::shared_ptr<GADAd>&) override {
        return "GADMAdNetworkConnectorInterstitial";
    }

private:
    std::shared_ptr<GADSlot> slot_;
    bool loaded_ = false;
    std::optional<NSError> error_;
    bool began_ = false;
    // Set on the cache's queue, read where the entry goes away.
    std::atomic<bool> handedOut_{false};
};
