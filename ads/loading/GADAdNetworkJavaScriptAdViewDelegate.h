#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ads/display/GADAdViewDelegate.h"
#include "ads/display/GADInteractionChecks.h"

class NSTimer;

// The ad view delegate of an ad that runs an ad network's script: the page
// counts as loaded only once something shows, and a navigation to the
// network's passback address means the network had no ad.
class GADAdNetworkJavaScriptAdViewDelegate : public GADBannerAdViewDelegate, public GADAdViewRenderedCheckerDelegate {
public:
    // Checks every 0.2 s; the 101st blank one (about 20 s) gives up.
    static constexpr double kRenderCheckInterval = 0.2;
    static constexpr std::uint32_t kRenderCheckLimit = 101;

    // initWithSlot:passbackURL: (initWithSlot: with no URL).
    static std::shared_ptr<GADAdNetworkJavaScriptAdViewDelegate> initWithSlotPassbackURL(
        const std::shared_ptr<GADSlot>& slot, const std::shared_ptr<NSURL>& passbackURL);
    ~GADAdNetworkJavaScriptAdViewDelegate() override;
    std::string className() const override { return "GADAdNetworkJavaScriptAdViewDelegate"; }

    bool wasPassbackReceived() const { return wasPassbackReceived_; }
    const std::shared_ptr<NSURL>& passbackURL() const { return passbackURL_; }
    std::uint32_t checkRenderingCount() const { return checkRenderingCount_; }
    bool isPassbackRequest(const std::shared_ptr<NSURLRequest>& request) const;
    void startRenderingTimerForAdView(const std::shared_ptr<GADAdView>& adView);
    void stopRenderingTimer();

    std::optional<bool> adViewShouldStartLoadWithRequestNavigationType(const std::shared_ptr<GADAdView>&,
                                                                       const std::shared_ptr<NSURLRequest>&,
                                                                       UIWebViewNavigationType) override;
    void adViewDidFinishLoad(const std::shared_ptr<GADAdView>&) override;
    // GADAdViewRenderedCheckerDelegate
    void adViewDidRenderContent(const std::shared_ptr<GADAdView>&) override;
    void adViewDidFailToRenderContent(const std::shared_ptr<GADAdView>&) override;

private:
    std::uint32_t checkRenderingCount_ = 0;
    std::weak_ptr<NSTimer> checkRenderingTimer_;
    std::shared_ptr<GADAdViewRenderedChecker> adViewRenderedChecker_;
    bool renderingCheckHasStarted_ = false;
    bool wasPassbackReceived_ = false;
    std::shared_ptr<NSURL> passbackURL_;
};
