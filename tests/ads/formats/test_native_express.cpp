#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ads/display/GADAdAppViewController.h"
#include "ads/display/GADAdView.h"
#include "ads/display/GADViewController.h"
#include "ads/formats/GADNativeExpressAdView.h"
#include "ads/loading/GADSlot.h"
#include "platform/webkit/UIWebView.h"
#include "tests/support/BannerHost.h"

namespace {

using adstest::BannerHost;
using Strings = std::vector<std::string>;

class RecordingExpressDelegate : public GADNativeExpressAdViewDelegate {
public:
    Strings heard;
    bool nativeExpressAdViewDidReceiveAd(const std::shared_ptr<GADNativeExpressAdView>&) override {
        return note("received");
    }
    bool nativeExpressAdViewDidFailToReceiveAdWithError(const std::shared_ptr<GADNativeExpressAdView>&,
                                                        const GADRequestError& e) override {
        return note("failed " + std::to_string(e.code));
    }
    bool nativeExpressAdViewWillPresentScreen(const std::shared_ptr<GADNativeExpressAdView>&) override {
        return note("will present");
    }
    bool nativeExpressAdViewWillDismissScreen(const std::shared_ptr<GADNativeExpressAdView>&) override {
        return note("will dismiss");
    }
    bool nativeExpressAdViewDidDismissScreen(const std::shared_ptr<GADNativeExpressAdView>&) override {
        return note("did dismiss");
    }

private:
    bool note(std::string what) {
        heard.push_back(std::move(what));
        return true;
    }
};

// The host's banner stays out of sight; the native express view is the one shown.
struct ExpressHost {
    ExpressHost() {
        host.run([&] {
            express = GADNativeExpressAdView::initWithAdSizeOrigin(kGADAdSizeMediumRectangle, CGPointMake(10, 200));
            host.controller->view()->addSubview(express);
            express->setDelegate(recorder);
            express->setAdUnitID(std::string("express"));
            express->setRootViewController(host.controller);
        });
        host.sim.runUntilIdle();
    }
    bool loadAndSettle() {
        const std::size_t before = recorder->heard.size();
        host.run([&] { express->loadRequest(nullptr); });
        const bool ended = host.sim.runUntil([&] { return recorder->heard.size() > before; }, 90);
        host.sim.runUntilIdle();
        return ended;
    }
    BannerHost host{"unit", nullptr, false};
    std::shared_ptr<GADNativeExpressAdView> express;
    std::shared_ptr<RecordingExpressDelegate> recorder = std::make_shared<RecordingExpressDelegate>();
};

TEST(NativeExpress, ItLoadsAsItsInnerBannerAndRenamesTheCallbacks) {
    ExpressHost w;
    w.host.server.setAdResponse("express", w.host.trackedAd("<p>express</p>"));
    ASSERT_TRUE(w.loadAndSettle());
    w.host.server.setAdResponse("express", AdServer::standardAd(""));
    ASSERT_TRUE(w.loadAndSettle());
    EXPECT_EQ(w.recorder->heard, (Strings{"received", "failed 1"}));
    EXPECT_TRUE(w.host.publisher->transcript.empty());
    w.host.run([&] {
        auto banner = w.express->bannerView();
        EXPECT_EQ(banner->delegate(), w.express);
        EXPECT_EQ(banner->adUnitID(), "express");
        EXPECT_EQ(banner->rootViewController(), w.host.controller);
        EXPECT_TRUE(GADAdSizeIsEqual(w.express->adSize(), kGADAdSizeMediumRectangle));
        // Its delegate has no say on the audio session: the change is allowed.
        EXPECT_EQ(banner->slotShouldChangeAudioSessionCategoryTo(banner->slot(), "AVAudioSessionCategoryPlayback"),
                  true);
    });
}

TEST(NativeExpress, TheInnerBannerFillsTheViewAndTakesItsSize) {
    ExpressHost w;
    w.host.run([&] {
        w.express->layoutIfNeeded();
        EXPECT_TRUE(CGRectEqualToRect(w.express->bannerView()->frame(), CGRectMake(0, 0, 300, 250)));
        w.express->setFrame(CGRectMake(10, 200, 300, 100));
        w.express->layoutIfNeeded();
        EXPECT_TRUE(CGRectEqualToRect(w.express->bannerView()->frame(), CGRectMake(0, 0, 300, 100)));
        EXPECT_TRUE(GADAdSizeIsEqual(w.express->adSize(), GADAdSizeForCGSize(CGSizeMake(300, 100))));
    });
}

// A frame set while the view's ad is expanded takes the size at once; the
// view's next ad comes once, after the screen has gone.
TEST(NativeExpress, AFrameSetWhileItsAdIsExpandedReloadsOnlyAfterTheScreenGoes) {
    ExpressHost w;
    w.host.server.setAdResponse("express",
                                w.host.trackedAd(AdServer::mraidCreative(w.host.server.url(AdServer::kPicturePath))));
    ASSERT_TRUE(w.loadAndSettle());
    w.host.sim.advance(1);
    w.host.run([&] { ASSERT_TRUE(w.express->bannerView()->adView()->webView()->tap("expand")); });
    w.host.sim.advance(1);
    std::shared_ptr<GADViewController> screen;
    w.host.run([&] { screen = std::dynamic_pointer_cast<GADViewController>(w.host.controller->presentedViewController()); });
    ASSERT_TRUE(screen);
    w.host.run([&] {
        w.express->setFrame(CGRectMake(10, 200, 300, 100));
        w.express->layoutIfNeeded();
    });
    w.host.sim.advance(5);
    w.host.run([&] { EXPECT_TRUE(GADAdSizeIsEqual(w.express->adSize(), GADAdSizeForCGSize(CGSizeMake(300, 100)))); });
    const auto fetches = [&] { return w.host.server.requestsTo(w.host.server.adPath("express")).size(); };
    EXPECT_EQ(fetches(), 1u);
    w.host.run([&] { screen->relinquishScreenWithCompletion(nullptr); });
    w.host.sim.advance(30);
    EXPECT_EQ(fetches(), 2u);
    EXPECT_EQ(w.recorder->heard, (Strings{"received", "will present", "will dismiss", "did dismiss", "received"}));
    w.host.run([&] { screen.reset(); });
}

// The same, laid out as hosts do: the frame is only set, and the view lays
// out when the host's view comes back into the window as the screen goes.
// The new ad waits until the host has heard the screen go, however it goes;
// a layout forced at once (the size taken while the screen is up) is the
// control.
TEST(NativeExpress, AFrameSetWithoutLayoutWhileItsAdIsExpandedReloadsAfterTheHostHeardTheDismissal) {
    enum class Layout { WhenTheViewComesBack, ForcedAtOnce };
    enum class Close { CloseButton, HostDismisses, PageCloses };
    for (const CGFloat width : {300.0, 200.0}) {
        for (const Layout layout : {Layout::WhenTheViewComesBack, Layout::ForcedAtOnce}) {
            for (const Close close : {Close::CloseButton, Close::HostDismisses, Close::PageCloses}) {
                SCOPED_TRACE(std::to_string(static_cast<int>(width)) + "x100" +
                             (layout == Layout::ForcedAtOnce ? ", laid out at once" : ", not laid out") +
                             (close == Close::CloseButton     ? ", the close button"
                              : close == Close::HostDismisses ? ", the host's dismissal"
                                                              : ", the page's close"));
                ExpressHost w;
                w.host.server.setAdResponse(
                    "express", w.host.trackedAd(AdServer::mraidCreative(w.host.server.url(AdServer::kPicturePath))));
                ASSERT_TRUE(w.loadAndSettle());
                w.host.sim.advance(1);
                w.host.run([&] { ASSERT_TRUE(w.express->bannerView()->adView()->webView()->tap("expand")); });
                w.host.sim.advance(1);
                std::shared_ptr<GADAdAppViewController> screen;
                w.host.run([&] {
                    screen =
                        std::dynamic_pointer_cast<GADAdAppViewController>(w.host.controller->presentedViewController());
                });
                ASSERT_TRUE(screen);
                const CGSize asked = CGSizeMake(width, 100);
                w.host.run([&] {
                    w.express->setFrame(CGRectMake(10, 200, width, 100));
                    if (layout == Layout::ForcedAtOnce) w.express->layoutIfNeeded();
                });
                w.host.sim.advance(5);
                w.host.run([&] {
                    EXPECT_TRUE(GADAdSizeIsEqual(w.express->adSize(), layout == Layout::ForcedAtOnce
                                                                          ? GADAdSizeForCGSize(asked)
                                                                          : kGADAdSizeMediumRectangle));
                });
                const auto fetches = [&] { return w.host.server.requestsTo(w.host.server.adPath("express")).size(); };
                EXPECT_EQ(fetches(), 1u);
                w.host.run([&] {
                    switch (close) {
                        case Close::CloseButton:
                            screen->closeButtonPressed();
                            break;
                        case Close::HostDismisses:
                            w.host.controller->dismissViewControllerAnimated(true);
                            break;
                        case Close::PageCloses:
                            ASSERT_TRUE(w.express->bannerView()->adView()->webView()->tap("close"));
                            break;
                    }
                });
                w.host.sim.advance(30);
                w.host.run([&] {
                    EXPECT_EQ(w.host.controller->presentedViewController(), nullptr);
                    EXPECT_TRUE(GADAdSizeIsEqual(w.express->adSize(), GADAdSizeForCGSize(asked)));
                });
                EXPECT_EQ(fetches(), 2u);
                EXPECT_EQ(w.recorder->heard,
                          (Strings{"received", "will present", "will dismiss", "did dismiss", "received"}));
                w.host.run([&] { screen.reset(); });
            }
        }
    }
}

}  // namespace
