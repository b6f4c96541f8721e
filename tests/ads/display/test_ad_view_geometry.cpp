/*
 * Checks how an ad view shares its geometry and looks with the web view inside it and with a video
 * layer. The tests change something inside run, call idle where a layout pass is needed, and then
 * compare frames. Sizes reported to the delegate are collected by SizeRecorder.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ads/display/GADVideoPlayer.h"
#include "platform/avfoundation/AVPlayerLayer.h"
#include "platform/foundation/NSKeyValueObserving.h"
#include "platform/uikit/UIColor.h"
#include "tests/ads/display/AdViewFixture.h"

namespace adstest {
namespace {

class SizeRecorder : public GADAdViewDelegateInterface {
public:
    std::vector<CGSize> sizes;
    void adViewContentSizeDidChange(const std::shared_ptr<GADAdView>&, CGSize size) override { sizes.push_back(size); }
};

TEST_F(AdViewTest, TheWebViewFillsTheAdViewWhichResizesWithItsSuperview) {
    std::shared_ptr<UIView> holder;
    run([&] {
        EXPECT_EQ(adView->autoresizingMask(), UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        EXPECT_TRUE(adView->translatesAutoresizingMaskIntoConstraints());
        // The web view is placed by constraints rather than by a mask, so its frame is compared
        // only after idle has let layout run.
        EXPECT_FALSE(adView->webView()->translatesAutoresizingMaskIntoConstraints());
        holder = std::make_shared<UIView>(CGRectMake(0, 0, 320, 200));
        window->addSubview(holder);
        holder->addSubview(adView);
    });
    idle();
    run([&] {
        EXPECT_EQ(adView->frame(), CGRectMake(0, 100, 320, 50));
        EXPECT_EQ(adView->webView()->frame(), CGRectMake(0, 0, 320, 50)) << "not at the ad view's own origin";
        // The holder grows by 160 in width and 100 in height. Both flexible dimensions take up the
        // whole growth, 320 to 480 and 50 to 150, and the origin stays; the mask acts at once,
        // without idle.
        holder->setFrame(CGRectMake(0, 0, 480, 300));
        EXPECT_EQ(adView->frame(), CGRectMake(0, 100, 480, 150));
    });
    idle();
    run([&] { EXPECT_EQ(adView->webView()->frame(), CGRectMake(0, 0, 480, 150)); });
}

TEST_F(AdViewTest, ContentSizeReachesTheDelegateThroughObservation) {
    auto recorder = std::make_shared<SizeRecorder>();
    run([&] { adView->setDelegate(recorder); });
    load("<body style='width:300px; height:250px'></body>");
    // Loading may report several sizes, so only the last is compared.
    ASSERT_FALSE(recorder->sizes.empty());
    EXPECT_EQ(recorder->sizes.back(), CGSizeMake(300, 250));
    // Remembered so that the height change below must add exactly one report.
    const auto heard = recorder->sizes.size();
    eval("document.body.style.height = '90px'");
    ASSERT_EQ(recorder->sizes.size(), heard + 1);
    EXPECT_EQ(recorder->sizes.back(), CGSizeMake(300, 90));

    // A web view that outlives its ad view is no longer observed.
    std::shared_ptr<UIWebView> web;
    run([&] {
        // This reference keeps the web view alive after the ad view has gone, so its observation
        // count can still be read.
        web = adView->webView();
        EXPECT_EQ(NSObservationCount(web.get()), 1u);
        adView->removeFromSuperview();
        adView.reset();
        EXPECT_EQ(NSObservationCount(web.get()), 0u);
        // A size change on the survivor would reach the recorder if an observation were left; the
        // count after this block shows that none did.
        web->scrollView()->setContentSize(CGSizeMake(1, 1));
    });
    EXPECT_EQ(recorder->sizes.size(), heard + 1);
}

TEST_F(AdViewTest, OpacityGoesToBothViewsAndTheBackgroundToTheWebViewOnly) {
    run([&] {
        auto web = adView->webView();
        EXPECT_FALSE(adView->isOpaque());
        EXPECT_EQ(*adView->backgroundColor(), *UIColor::clearColor());

        adView->setOpaque(true);
        // The qualified call reads the ad view's own flag, bypassing its override.
        EXPECT_TRUE(adView->UIView::isOpaque());
        EXPECT_TRUE(web->isOpaque());
        // Only the web view changes here while the ad view's own flag stays true, so the false
        // below can come only from the web view.
        web->setOpaque(false);
        EXPECT_FALSE(adView->isOpaque()) << "read from the web view";

        auto red = UIColor::colorWithRedGreenBlueAlpha(1, 0, 0, 1);
        adView->setBackgroundColor(red);
        EXPECT_EQ(web->backgroundColor(), red);
        EXPECT_EQ(adView->backgroundColor(), red);
        // The ad view's own colour stays unset, although its getter answers with the web view's
        // red.
        EXPECT_EQ(adView->UIView::backgroundColor(), nullptr);
    });
}

TEST_F(AdViewTest, EveryLayoutReappliesTheCachedVideoFrame) {
    run([&] {
        // This frame is not kept for later either: the first layout below gives the full 320 by 50
        // bounds, not 1, 2, 3, 4.
        adView->setVideoPlayerFrame(CGRectMake(1, 2, 3, 4));  // no layer yet: nothing to do
        auto player = GADVideoPlayer::initWithAdView(adView);
        adView->setVideoPlayer(player);
        EXPECT_EQ(adView->videoPlayer(), player);
        auto layer = AVPlayerLayer::playerLayerWithPlayer(AVPlayer::playerWithURL(NSURL::URLWithString("https://v.test/a.mp4")));
        adView->setVideoPlayerLayer(layer);
        adView->setNeedsLayout();
    });
    idle();
    run([&] {
        EXPECT_EQ(adView->videoPlayerLayer()->frame(), CGRectMake(0, 0, 320, 50)) << "zero stands for the bounds";
        EXPECT_EQ(adView->videoPlayerLayer()->lastChangeAnimationDuration(), 0) << "a layout never animates the video";
        adView->setCachedVideoPlayerFrame(CGRectMake(10, 5, 100, 40));
        // Moves the layer away from the cached frame on purpose, so that only a new layout can
        // bring it back. Resizing the ad view brings that layout about, and the cached 10, 5, 100,
        // 40 returns unscaled.
        adView->videoPlayerLayer()->setFrame(CGRectMake(7, 7, 7, 7));
        adView->setFrame(CGRectMake(0, 100, 300, 250));
    });
    idle();
    run([&] { EXPECT_EQ(adView->videoPlayerLayer()->frame(), CGRectMake(10, 5, 100, 40)); });
}

}  // namespace
}  // namespace adstest
