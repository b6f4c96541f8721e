// What the banner answers its slot, and how the slot's outcomes reach the
// publisher.
#include "ads/formats/GADBannerView.h"

#include "ads/display/GADAdView.h"
#include "ads/foundation/GADLogger.h"
#include "ads/foundation/GADRequestError.h"
#include "ads/foundation/GADRunOnMainThread.h"
#include "ads/loading/GADSlot.h"
#include "platform/foundation/NSStringFormat.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/UIWindow.h"

// --- Questions ---

std::optional<bool> GADBannerView::slotShouldLoadRequest(const std::shared_ptr<GADSlot>&,
                                                         const std::shared_ptr<GADRequest>&) {
    // Refusals here are only logged: returning false sends nothing to the publisher's delegate
    // from this method. The size is tested first, so a banner lacking both a valid size and a
    // controller logs only the size message.
    NSError error;
    if (!GADAdSizeIsValid(adSize(), &error)) {
        GADLogger::sharedInstance()->logPublicMessage(
            stringWithFormat("You must set a valid ad size for %@ before loading a request. %@", description(),
                             error.localizedDescription()));
        return false;
    }
    // The controller is held weakly, so one that was set but has since been released counts as
    // missing here.
    if (!rootViewController()) {
        GADLogger::sharedInstance()->logPublicMessage(stringWithFormat(
            "You must set the rootViewController property of %@ before loading a request.", description()));
        return false;
    }
    return true;
}

std::optional<bool> GADBannerView::slotShouldReloadCurrentRequest(const std::shared_ptr<GADSlot>&) {
    // Until a first ad has been delivered there is nothing on show to protect, so visibility is
    // not examined. The flag is set in slotFinishedLoadingAdContent.
    if (!hasLoadedAd_) return true;
    // Refreshing an ad nobody can see wastes the publisher's impressions.
    // The slot's own hiding of its ad view for a size change's load is no
    // one hiding the banner: after that load brought no ad, the refresh is
    // what brings one of the new size.
    const auto ownAdView = slot_ ? slot_->adView() : nullptr;
    // A mediated banner whose network could not take a new size has had its
    // view withdrawn and shows nothing until its next ad; the banner itself
    // is then what the host keeps in sight or hides.
    std::shared_ptr<UIView> from = rootAdView_;
    if (!from) from = selfPtr();
    // Climbs from the shown view through the banner and the host's views to the window. Only the
    // hidden flag counts; alpha, clipping and position play no part.
    for (auto view = from; view; view = view->superview()) {
        const bool hiddenForSizeChange = view == ownAdView && ownAdView->isHiddenForSizeChange();
        // Tested before the window check, so a hidden window also refuses the refresh.
        if (view->isHidden() && !hiddenForSizeChange) return false;
        if (std::dynamic_pointer_cast<UIWindow>(view)) return true;
    }
    // The superviews ran out without reaching a window, so the banner is not on screen.
    return false;
}

std::optional<bool> GADBannerView::slotShouldChangeAudioSessionCategoryTo(const std::shared_ptr<GADSlot>&,
                                                                          const std::string& category) {
    // The delegate's answer is optional: with no delegate, or one that gives no answer, the change
    // is allowed.
    if (auto d = delegate()) {
        if (auto answer = d->adShouldChangeAudioSessionToCategory(selfPtr(), category)) return *answer;
    }
    return true;
}

// --- View-hierarchy information ---

void GADBannerView::cacheViewHierarchyInformationForSlot(const std::shared_ptr<GADSlot>&) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    // Asking for the object first tells an unset key from a stored 0. Unset gives 20 ancestors,
    // while 0 or a negative number records none.
    const long limit = defaults->objectForKey(kParentViewCountKey).isNull()
                           ? kDefaultParentViewCount
                           : static_cast<long>(defaults->integerForKey(kParentViewCountKey));
    Array parents;
    std::shared_ptr<UIView> child = selfPtr();
    // child trails ancestor by one step, and the nearest parent comes first. With a limit of 2 and
    // a banner inside A inside B, the entries are A with the banner's index, then B with A's
    // index.
    for (auto ancestor = superview(); ancestor && static_cast<long>(parents.size()) < limit;
         child = ancestor, ancestor = ancestor->superview()) {
        const auto& siblings = ancestor->subviews();
        // Siblings are matched by identity; if child is not found, the index equals the number of
        // siblings.
        std::uint64_t index = 0;
        while (index < siblings.size() && siblings[index] != child) ++index;
        parents.push_back(Value(Dictionary{{"type", Value(ancestor->className())},
                                           {"index_of_child", Value(index)},
                                           {"is_hidden", Value(ancestor->isHidden())},
                                           {"clips_to_bounds", Value(ancestor->clipsToBounds())}}));
    }
    Value information(Dictionary{{"creator_class", Value(className())}, {"parents", Value(std::move(parents))}});
    // The views have all been read by now, so only the finished value crosses to the queue. The
    // weak pointer lets the banner go while the block is still waiting.
    std::weak_ptr<GADBannerView> weak = selfPtr();
    dispatch_async(lockQueue_, [weak, information = std::move(information)] {
        if (auto banner = weak.lock()) banner->viewHierarchy_ = information;
    });
}

Value GADBannerView::viewHierarchyInformationForSlot(const std::shared_ptr<GADSlot>&) {
    Value information;
    // Waits for the queue that also does the writes, so the two never overlap. Calling this from a
    // block already on lockQueue_ would deadlock. Before anything is cached the result is a
    // default Value.
    dispatch_sync(lockQueue_, [&] { information = viewHierarchy_; });
    return information;
}

// --- Outcomes ---

void GADBannerView::toDelegate(std::function<void(GADBannerViewDelegate&, const std::shared_ptr<GADBannerView>&)> call,
                               std::function<void(GADBannerView&)> after) {
    // The block keeps the banner, and with it the slot, until it has run.
    GADRunOnMainThread([self = selfPtr(), call = std::move(call), after = std::move(after)] {
        // The delegate is looked up when the block runs, not when the outcome was reported, and d
        // keeps it alive through the call.
        if (auto d = self->delegate()) call(*d, self);
        // Runs even when there is no delegate, and only after the delegate has returned.
        if (after) after(*self);
    });
}

void GADBannerView::slotFinishedLoadingAdContent(const std::shared_ptr<GADSlot>&) {
    // While the delegate handles the first ad, hasLoadedAd() is still false; it turns true once
    // the call returns.
    toDelegate([](GADBannerViewDelegate& d, const std::shared_ptr<GADBannerView>& b) { d.adViewDidReceiveAd(b); },
               [](GADBannerView& b) { b.hasLoadedAd_ = true; });
}

void GADBannerView::slotDidFailToLoadAdContentWithError(const std::shared_ptr<GADSlot>&, const NSError& error) {
    // Converted before queuing, because the block holds its own copy and may outlive the caller's
    // error.
    const GADRequestError requestError = GADRequestError::fromError(error);
    toDelegate(
        [requestError](GADBannerViewDelegate& d, const std::shared_ptr<GADBannerView>& b) {
            d.adViewDidFailToReceiveAdWithError(b, requestError);
        },
        // A failed banner keeps trying at its refresh interval.
        [](GADBannerView& b) { b.slot_->scheduleAdReloadTimer(); });
}

void GADBannerView::slotWillPresentScreen(const std::shared_ptr<GADSlot>&) {
    toDelegate([](GADBannerViewDelegate& d, const std::shared_ptr<GADBannerView>& b) { d.adViewWillPresentScreen(b); });
}

void GADBannerView::slotWillDismissScreen(const std::shared_ptr<GADSlot>&) {
    toDelegate([](GADBannerViewDelegate& d, const std::shared_ptr<GADBannerView>& b) { d.adViewWillDismissScreen(b); });
}

void GADBannerView::slotDidDismissScreen(const std::shared_ptr<GADSlot>&) {
    toDelegate([](GADBannerViewDelegate& d, const std::shared_ptr<GADBannerView>& b) { d.adViewDidDismissScreen(b); });
}

void GADBannerView::slotWillLeaveApplication(const std::shared_ptr<GADSlot>&) {
    toDelegate(
        [](GADBannerViewDelegate& d, const std::shared_ptr<GADBannerView>& b) { d.adViewWillLeaveApplication(b); });
}

// --- Responses ---

bool GADBannerView::slotShouldProcessAdResponseError(const std::shared_ptr<GADSlot>&, const std::shared_ptr<GADAd>&,
                                                     NSError*) {
    return true;
}

bool GADBannerView::slotShouldProcessMediatedAdResponseError(const std::shared_ptr<GADSlot>&,
                                                             const std::shared_ptr<GADAd>& ad, NSError*) {
    // Makes the banner the one the ad asks for its connector class, answered by
    // connectorClassForAd. A null ad is skipped, and processing goes ahead either way.
    if (ad) ad->setMediationDelegate(std::static_pointer_cast<GADAdMediationDelegate>(selfPtr()));
    return true;
}
