/*
 * Puts one object on the receiving end of a slot's callbacks, so a test can steer a load and read
 * back what happened. After own() has wired it up, probes return whatever the public fields hold
 * at that moment, and notifications append to the transcript and, for load results, to counters.
 * State changes arrive separately through key-value observing and go into their own list. For
 * mediated responses the owner can also attach itself to the ad as mediation delegate, which opens
 * the path to a custom connector class or a handler.
 */
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/loading/GADAd.h"
#include "ads/loading/GADSlot.h"
#include "ads/mediation/GADAdMediationDelegate.h"
#include "platform/foundation/NSKeyValueObserving.h"
#include "platform/uikit/UIView.h"

// Owns a slot as an ad format would: it is the slot's five delegates, answers
// each probe as the test sets it (nullopt: "not implemented"), keeps an
// ordered transcript of what the slot tells it and watches the slot's state.
class RecordingSlotOwner : public NSObject,
                           public GADSlotDelegate,
                           public GADSlotAdLoadDelegate,
                           public GADSlotAdEventDelegate,
                           public GADSlotAdResponseDelegate,
                           public GADSlotAdKeyDelegate,
                           public GADAdMediationDelegate,
                           public NSKeyValueObserver {
public:
    std::string className() const override { return "RecordingSlotOwner"; }

    // Becomes every delegate of the slot and starts watching its state.
    void own(const std::shared_ptr<GADSlot>& slot) {
        auto me = self<RecordingSlotOwner>();
        slot->setSlotDelegate(me);
        slot->setAdLoadDelegate(me);
        slot->setAdEventDelegate(me);
        slot->setAdResponseDelegate(me);
        slot->setAdKeyDelegate(me);
        // Registering with options 0 brings no initial notification, so the starting state is
        // stored by hand. Done before observing begins, it is the first element ahead of any
        // change.
        states.push_back(slot->state());
        NSAddObserverForKeyPath(slot, me, "state", 0, nullptr);
    }

    std::vector<std::string> transcript;
    std::vector<int> states;  // the state when owned, then every change
    // Overwritten by each failure and not cleared by a later success, so read it together with the
    // failed counter.
    std::optional<NSError> lastError;
    // Both counters only go up, so ended() stays true after the first result. To wait for a second
    // load, compare the counts with those from before it.
    int finished = 0;
    int failed = 0;

    // Probe answers.
    std::optional<bool> shouldLoad, shouldReload, shouldPreempt;
    std::optional<CGRect> frameAnswer, boundsAnswer;
    std::optional<Dictionary> position;
    std::optional<Array> validSizes;
    // Two levels of absence: an empty optional means the method is not implemented, while an
    // optional holding a null pointer is a real answer of nil. The root field below works the same
    // way.
    std::optional<std::shared_ptr<GADInAppPurchaseDelegate>> purchaseDelegate;
    // Custom rendering: nullopt not implemented; the error goes with a refusal.
    std::optional<bool> rendersCustomAd;
    // Handed out only when rendersCustomAd is false; with true or nullopt it is ignored.
    std::optional<NSError> customRenderError;
    // Standard and mediated responses: processed, taken over, or refused.
    bool processResponses = true;
    // Written to the caller's error whenever it is set, whatever processResponses says. For a
    // response taken over without an error, set processResponses to false and leave this empty.
    std::optional<NSError> responseRefusal;
    Value viewHierarchy;
    long ownerAdType = 1;
    // Mediation: with a connector class name (known to the registry or not)
    // the owner becomes the mediation delegate of its mediated ads; with a
    // handler it takes mediated ads over.
    std::optional<std::string> connectorClass;
    // The handler receives the completion and decides when to call it, with an error or nullopt.
    // Nothing in this class calls it, so a handler that drops it leaves the ad without a
    // completion.
    std::function<void(const std::shared_ptr<GADMediatedAd>&, std::function<void(const std::optional<NSError>&)>)>
        processMediatedAd;
    std::optional<std::shared_ptr<UIViewController>> root;

    bool ended() const { return finished + failed > 0; }

    // GADSlotDelegate
    std::optional<bool> slotShouldLoadRequest(const std::shared_ptr<GADSlot>&, const std::shared_ptr<GADRequest>&) override {
        return shouldLoad;
    }
    std::optional<bool> slotShouldReloadCurrentRequest(const std::shared_ptr<GADSlot>&) override {
        // Tests whether an answer is set, not its value, so false is logged as well. The load and
        // preempt probes leave no line at all.
        if (shouldReload) transcript.push_back("should reload");
        return shouldReload;
    }
    std::optional<bool> slotShouldPreemptInProgressRequest(const std::shared_ptr<GADSlot>&) override {
        return shouldPreempt;
    }
    std::optional<CGRect> frame() override { return frameAnswer; }
    std::optional<CGRect> bounds() override { return boundsAnswer; }
    std::optional<Dictionary> coordinatesOfContentInScreen(const std::shared_ptr<UIScreen>&) override { return position; }
    std::optional<std::shared_ptr<GADInAppPurchaseDelegate>> inAppPurchaseDelegate() override { return purchaseDelegate; }
    std::optional<Array> validAdSizes() override { return validSizes; }
    bool slotDidReceiveAdView(const std::shared_ptr<GADSlot>&, const std::shared_ptr<UIView>& view) override {
        transcript.push_back(view ? "view" : "view nil");
        return true;
    }
    bool slotContentSizeDidChange(const std::shared_ptr<GADSlot>&, CGSize size) override {
        transcript.push_back("content size " + sizeText(size));
        return true;
    }
    bool setAdSizeAndReload(const GADAdSize& size, bool reload) override {
        // A size of 320 by 50 with reload gives "set size 320x50 reload"; without reload the last
        // word is missing.
        transcript.push_back("set size " + sizeText(size.size) + (reload ? " reload" : ""));
        return true;
    }
    bool slotWillResizeToAdSize(const std::shared_ptr<GADSlot>&, const GADAdSize& size) override {
        transcript.push_back("will resize " + sizeText(size.size));
        return true;
    }
    std::optional<bool> slotNotifyPublisherToRenderCustomRenderingAdError(const std::shared_ptr<GADSlot>&,
                                                                          const std::shared_ptr<GADAd>&,
                                                                          NSError* error) override {
        transcript.push_back("render custom ad");
        // Comparing an empty optional with false gives false, so the "not implemented" case writes
        // no error. Only an explicit refusal does, and only if the caller passed somewhere to put
        // it.
        if (rendersCustomAd == false && customRenderError && error) *error = *customRenderError;
        return rendersCustomAd;
    }
    bool slotWillLoadAdWithRequest(const std::shared_ptr<GADSlot>&, const std::shared_ptr<GADRequest>&) override {
        transcript.push_back("will load");
        return true;
    }
    bool slotDidReceiveAdClick(const std::shared_ptr<GADSlot>&) override {
        transcript.push_back("click");
        return true;
    }
    long slotOwnerAdType() const override { return ownerAdType; }
    std::optional<std::shared_ptr<UIViewController>> rootViewController() override { return root; }

    // GADSlotAdLoadDelegate
    void slotFinishedLoadingAdContent(const std::shared_ptr<GADSlot>&) override {
        ++finished;
        transcript.push_back("finished");
    }
    void slotDidFailToLoadAdContentWithError(const std::shared_ptr<GADSlot>&, const NSError& error) override {
        ++failed;
        lastError = error;
        // Only the code goes into the transcript; domain and text are found in lastError.
        transcript.push_back("failed " + std::to_string(error.code));
    }

    // GADSlotAdEventDelegate
    void slotWillPresentScreen(const std::shared_ptr<GADSlot>&) override { transcript.push_back("will present"); }
    void slotWillDismissScreen(const std::shared_ptr<GADSlot>&) override { transcript.push_back("will dismiss"); }
    void slotDidDismissScreen(const std::shared_ptr<GADSlot>&) override { transcript.push_back("did dismiss"); }
    void slotWillLeaveApplication(const std::shared_ptr<GADSlot>&) override { transcript.push_back("will leave"); }

    // GADSlotAdResponseDelegate
    bool slotShouldProcessAdResponseError(const std::shared_ptr<GADSlot>&, const std::shared_ptr<GADAd>&,
                                          NSError* error) override {
        return answerResponse("response", error);
    }
    bool slotShouldProcessMediatedAdResponseError(const std::shared_ptr<GADSlot>&, const std::shared_ptr<GADAd>& ad,
                                                  NSError* error) override {
        // Attached while the slot is still asking whether to process the response, so the delegate
        // is in place before the slot gets its answer. Without a connectorClass the ad's delegate
        // is left untouched, and a processMediatedAd handler alone is not reached through this
        // path.
        if (connectorClass && ad) ad->setMediationDelegate(std::static_pointer_cast<GADAdMediationDelegate>(self<RecordingSlotOwner>()));
        return answerResponse("mediated response", error);
    }

    // GADAdMediationDelegate
    std::string connectorClassForAd(const std::shared_ptr<GADAd>&) override { return connectorClass.value_or(""); }
    bool adProcessMediatedAdWithCompletionHandler(const std::shared_ptr<GADAd>&,
                                                  const std::shared_ptr<GADMediatedAd>& mediatedAd,
                                                  GADMediatedAdCompletionHandler completion) override {
        // Declines without a transcript line, so "process mediated ad" appears only when a handler
        // really took the ad.
        if (!processMediatedAd) return false;
        transcript.push_back("process mediated ad");
        processMediatedAd(mediatedAd, std::move(completion));
        return true;
    }

    // GADSlotAdKeyDelegate
    void cacheViewHierarchyInformationForSlot(const std::shared_ptr<GADSlot>&) override {}
    Value viewHierarchyInformationForSlot(const std::shared_ptr<GADSlot>&) override { return viewHierarchy; }

    // NSKeyValueObserver
    void observeValueForKeyPath(const std::string&, const std::shared_ptr<NSObject>& object, const Dictionary&,
                                void*) override {
        // Takes the state from the slot itself rather than from the change dictionary, so it
        // records the value current at the time of the call. Objects that are not slots are
        // ignored, and repeated equal states are kept.
        if (auto slot = std::dynamic_pointer_cast<GADSlot>(object)) states.push_back(slot->state());
    }

    // The casts cut off fractions instead of rounding: 320.9 by 50 becomes "320x50". Sizes that
    // differ by less than a point can therefore look the same in the transcript.
    static std::string sizeText(CGSize s) {
        return std::to_string(static_cast<long>(s.width)) + "x" + std::to_string(static_cast<long>(s.height));
    }

private:
    // Shared by the standard and the mediated response probes, which differ only in the logged
    // text. The line is written before the answer is given, so refused responses show up too, and
    // a null error pointer is tolerated.
    bool answerResponse(const std::string& what, NSError* error) {
        transcript.push_back(what);
        if (responseRefusal && error) *error = *responseRefusal;
        return processResponses;
    }
};
