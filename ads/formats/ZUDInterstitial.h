#pragma once

#include <cstdint>
#include <memory>

#include "ads/formats/GADInterstitial.h"
#include "ads/loading/GADAd.h"

class GADCorrelator;

// The publisher's interstitial: correlated requests (a correlated one never
// takes a preloaded slot), app events and ads the publisher renders itself.
// It has no initialisers of its own:
// `GADInterstitial::initWithAdUnitID<ZUDInterstitial>(unit)`.
class ZUDInterstitial : public GADInterstitial, public ZUDCustomRenderedAdDelegate {
public:
    using GADInterstitial::GADInterstitial;
    std::string className() const override { return "ZUDInterstitial"; }

    // The slot's; none before there is a slot.
    std::shared_ptr<GADCorrelator> correlator() const;
    // None is ignored; otherwise the interstitial makes its own slot now,
    // which keeps the correlator.
    void setCorrelator(const std::shared_ptr<GADCorrelator>& correlator);
    std::shared_ptr<GADAppEventDelegate> appEventDelegate() const { return appEventDelegate_.lock(); }
    void setAppEventDelegate(const std::shared_ptr<GADAppEventDelegate>& d) { appEventDelegate_ = d; }
    std::shared_ptr<ZUDCustomRenderedInterstitialDelegate> customRenderedInterstitialDelegate() const {
        return customRenderedInterstitialDelegate_.lock();
    }
    void setCustomRenderedInterstitialDelegate(const std::shared_ptr<ZUDCustomRenderedInterstitialDelegate>& d) {
        customRenderedInterstitialDelegate_ = d;
    }
    // Set once a custom-rendered ad arrived, with or without a delegate to
    // render it.
    bool isCustomAdRenderingEnabled() const { return customAdRenderingEnabled_; }
    void setCustomAdRenderingEnabled(bool enabled) { customAdRenderingEnabled_ = enabled; }
    std::uint32_t previousCorrelationID() const { return previousCorrelationID_; }

    // A custom-rendered ad is the publisher's to show: only a message.
    void presentFromRootViewController(const std::shared_ptr<UIViewController>& root) override;

    // GADSlotDelegate
    std::optional<bool> slotShouldPreemptInProgressRequest(const std::shared_ptr<GADSlot>&) override;
    bool slotWillLoadAdWithRequest(const std::shared_ptr<GADSlot>&, const std::shared_ptr<GADRequest>&) override;
    bool slotDidReceiveAppEventWithInfo(const std::shared_ptr<GADSlot>&, const std::string& name,
                                        const std::optional<std::string>& info) override;
    std::optional<bool> slotNotifyPublisherToRenderCustomRenderingAdError(const std::shared_ptr<GADSlot>&,
                                                                          const std::shared_ptr<GADAd>& ad,
                                                                          NSError* error) override;
    // ZUDCustomRenderedAdDelegate
    void recordClick() override;
    void recordCustomAdImpression() override;
    void finishedRenderingAdView(const std::shared_ptr<UIView>& view) override;

private:
    std::uint32_t previousCorrelationID_ = 0;
    bool customAdRenderingEnabled_ = false;
    std::weak_ptr<GADAppEventDelegate> appEventDelegate_;
    std::weak_ptr<ZUDCustomRenderedInterstitialDelegate> customRenderedInterstitialDelegate_;
};
