#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "ads/formats/GADBannerView.h"
#include "ads/loading/GADAd.h"

class GADCorrelator;

// The publisher's banner: correlated requests, manual impressions, a list of
// sizes the server may answer with, app events and ads the publisher renders
// itself. It has no initialisers of its own:
// `GADBannerView::initWithAdSize<ZUDBannerView>(size)`.
class ZUDBannerView : public GADBannerView, public ZUDCustomRenderedAdDelegate {
public:
    using GADBannerView::GADBannerView;
    std::string className() const override { return "ZUDBannerView"; }

    std::shared_ptr<GADCorrelator> correlator() const;
    void setCorrelator(const std::shared_ptr<GADCorrelator>& correlator);
    bool enableManualImpressions() const;
    void setEnableManualImpressions(bool enabled);
    // Pings the ad's manual impression URLs, once.
    void recordImpression();
    // Takes the size without asking for a new ad.
    void resize(GADAdSize size);
    // The sizes up to the first null pointer, boxed in order.
    void setValidAdSizesWithSizes(const std::vector<const GADAdSize*>& sizes);
    void setValidAdSizes(std::optional<Array> sizes) { validAdSizes_ = std::move(sizes); }

    std::shared_ptr<GADAppEventDelegate> appEventDelegate() const { return appEventDelegate_.lock(); }
    void setAppEventDelegate(const std::shared_ptr<GADAppEventDelegate>& d) { appEventDelegate_ = d; }
    std::shared_ptr<GADAdSizeDelegate> adSizeDelegate() const { return adSizeDelegate_.lock(); }
    void setAdSizeDelegate(const std::shared_ptr<GADAdSizeDelegate>& d) { adSizeDelegate_ = d; }
    std::shared_ptr<ZUDCustomRenderedBannerViewDelegate> customRenderedBannerViewDelegate() const {
        return customRenderedBannerViewDelegate_.lock();
    }
    void setCustomRenderedBannerViewDelegate(const std::shared_ptr<ZUDCustomRenderedBannerViewDelegate>& d) {
        customRenderedBannerViewDelegate_ = d;
    }
    std::uint32_t previousCorrelationID() const { return previousCorrelationID_; }

    // GADSlotDelegate
    std::optional<bool> slotShouldPreemptInProgressRequest(const std::shared_ptr<GADSlot>&) override;
    bool slotWillLoadAdWithRequest(const std::shared_ptr<GADSlot>&, const std::shared_ptr<GADRequest>&) override;
    // Boxed ad sizes (GADAdSizeBoxValue); while none or empty, no size from
    // a response is applied.
    std::optional<Array> validAdSizes() override { return validAdSizes_; }
    bool slotWillResizeToAdSize(const std::shared_ptr<GADSlot>&, const GADAdSize& size) override;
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
    std::weak_ptr<GADAppEventDelegate> appEventDelegate_;
    std::weak_ptr<GADAdSizeDelegate> adSizeDelegate_;
    std::optional<Array> validAdSizes_;
    std::weak_ptr<ZUDCustomRenderedBannerViewDelegate> customRenderedBannerViewDelegate_;
};
