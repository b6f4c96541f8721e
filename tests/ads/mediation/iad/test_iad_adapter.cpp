/*
 * The iAd adapter is driven against a simulated iAd framework, with a recording connector standing
 * where the ad library would be. A request enters through the facade, which passes it to a banner
 * or interstitial implementation chosen by system version and, for some sizes and formats, limited
 * by the idiom. ADDriver then plays the network's part by filling, failing, tapping or unloading
 * ads, and the callbacks come back as lines in the connector's transcript. Many of them are
 * queued, so tests advance the simulated clock between steps before they read it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ads/loading/GADAdSize.h"
#include "ads/mediation/iad/GADMAdapterIAd.h"
#include "ads/mediation/iad/GADMAdapterIAdInterstitial.h"
#include "platform/iad/ADError.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "tests/platform/iad/ADFrameworkWorld.h"
#include "tests/support/RecordingConnector.h"

namespace {

using Strings = std::vector<std::string>;
constexpr auto kPhone = UIUserInterfaceIdiom::Phone;
constexpr auto kPad = UIUserInterfaceIdiom::Pad;

// The adapter on a device of the given facts, answering a recording
// connector (the library itself is not loaded: these systems include ones it
// refuses).
struct IAdAdapterWorld : ADFrameworkWorld {
    // The base class builds the device from the system and idiom first; the connector and adapter
    // are then made on it. The connector gets its root view controller before the adapter is
    // created with it.
    explicit IAdAdapterWorld(const std::string& system, UIUserInterfaceIdiom idiom)
        : ADFrameworkWorld(adFrameworkFacts(system, idiom)) {
        run([&] {
            connector = std::make_shared<RecordingConnector>();
            connector->rootViewController = root;
            adapter = GADMAdapterIAd::create(connector);
        });
    }
    // The adapter is released on the device, and the work this leaves queued runs while the
    // connector and the base class's simulator still exist. Left to the member destructors, the
    // release would happen outside a device block.
    ~IAdAdapterWorld() {
        run([&] { adapter.reset(); });
        sim.runUntilIdle();
    }
    // The two implementations share no accessor used here, so each type is tried in turn. Null
    // means that no view was made, which the table test reads as a refused size.
    std::shared_ptr<ADBannerView> bannerView() {
        const auto& banner = adapter->bannerAdapter();
        if (auto pre = std::dynamic_pointer_cast<GADMAdapterIAdBannerPreIOS7>(banner)) return pre->bannerView();
        if (auto seven = std::dynamic_pointer_cast<GADMAdapterIAdBannerIOS7>(banner)) return seven->bannerView();
        return nullptr;
    }
    // Null when the adapter holds no interstitial implementation of this type.
    std::shared_ptr<GADMAdapterIAdInterstitial> interstitial() {
        return std::dynamic_pointer_cast<GADMAdapterIAdInterstitial>(adapter->interstitialAdapter());
    }

    std::shared_ptr<RecordingConnector> connector;
    std::shared_ptr<GADMAdapterIAd> adapter;
};

// Cuts fractions off, so 66.5 would read as 66.
std::string sizeText(CGSize s) { return std::to_string(int(s.width)) + "x" + std::to_string(int(s.height)); }

TEST(GADMAdapterIAdBanner, TheSystemIdiomAndSizeChooseTheImplementationAndTheView) {
    struct Case {
        const char* system;
        UIUserInterfaceIdiom idiom;
        CGSize size;
        const char* implementation;
        // "banner WxH <identifier>" / "rectangle WxH" / "frame WxH <identifier>", or the failure.
        std::string expected;
    };
    // Appended when a view lists two required content size identifiers, which in this table
    // happens on the systems below 6.
    const std::string both = " required=both";
    // Below 7 a size is either matched to one the network has or refused with error 10: on a 5.1
    // phone 480x32 gives the 568x32 landscape view, and on a 5.1 tablet 768x90 gives 768x66.
    // Medium rectangles pass on a 6.1 tablet but not on a 5.1 one. From 7 a phone's 300x250 turns
    // into a 300x50 banner, and a width of 1000 comes down to 320.
    const Case cases[] = {
        // 4.3 is below the older implementation's own range, yet it is chosen.
        {"4.3", kPhone, {320, 50}, "GADMAdapterIAdBannerPreIOS7", "frame 320x50 P" + both},
        {"5.1", kPhone, {480, 32}, "GADMAdapterIAdBannerPreIOS7", "frame 568x32 L" + both},
        {"5.1", kPhone, {300, 250}, "GADMAdapterIAdBannerPreIOS7",
         "fail 10 Invalid size (kGADAdSizeMediumRectangle) for iAd on phone."},
        {"5.1", kPad, {300, 250}, "GADMAdapterIAdBannerPreIOS7", "fail 10 Invalid size (kGADAdSizeMediumRectangle) for iAd on tablet."},
        {"5.1", kPad, {768, 90}, "GADMAdapterIAdBannerPreIOS7", "frame 768x66 P" + both},
        {"5.1", kPad, {1024, 90}, "GADMAdapterIAdBannerPreIOS7", "frame 1024x66 L" + both},
        {"6.1", kPhone, {300, 250}, "GADMAdapterIAdBannerPreIOS7",
         "fail 10 Invalid size (kGADAdSizeMediumRectangle) for iAd on phone."},
        {"6.1", kPhone, {320, 50}, "GADMAdapterIAdBannerPreIOS7", "banner 320x50 P flexible"},
        {"6.1", kPhone, {568, 32}, "GADMAdapterIAdBannerPreIOS7", "banner 568x32 L flexible"},
        {"6.1", kPad, {300, 250}, "GADMAdapterIAdBannerPreIOS7", "rectangle 300x250 L"},
        {"6.1", kPad, {728, 90}, "GADMAdapterIAdBannerPreIOS7", "fail 10 Invalid size (kGADAdSizeLeaderboard) for iAd on tablet."},
        // From 7 every size is taken and the network sizes the view.
        {"7.0", kPhone, {320, 50}, "GADMAdapterIAdBannerIOS7", "banner 320x50 P flexible"},
        {"7.0", kPhone, {300, 250}, "GADMAdapterIAdBannerIOS7", "banner 300x50 P flexible"},
        {"7.0", kPad, {300, 250}, "GADMAdapterIAdBannerIOS7", "rectangle 300x250 P"},
        {"8.1", kPad, {728, 90}, "GADMAdapterIAdBannerIOS7", "banner 728x66 P flexible"},
        {"8.1", kPhone, {1000, 50}, "GADMAdapterIAdBannerIOS7", "banner 320x50 P flexible"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.system) + (c.idiom == kPad ? " tablet " : " phone ") + sizeText(c.size));
        // System and idiom are fixed when the world is built, so each case needs a new one; this
        // also starts it with an empty transcript.
        IAdAdapterWorld world(c.system, c.idiom);
        std::string got;
        world.run([&] {
            EXPECT_EQ(std::dynamic_pointer_cast<NSObject>(world.adapter->bannerAdapter())->className(), c.implementation);
            world.adapter->getBannerWithSize(GADAdSizeForCGSize(c.size));
            auto view = world.bannerView();
            // A refusal is reported inside the call, so its line can be read at once. The prefix
            // up to the error domain is cut off, which leaves text such as "fail 10 Invalid size
            // ..." for the table.
            if (!view) {
                ASSERT_EQ(world.connector->transcript.size(), 1u);
                const std::string line = world.connector->transcript[0];
                EXPECT_EQ(line.rfind("didFailAd GADMAdapterIAd com.vozodo.ads ", 0), 0u) << line;
                got = "fail " + line.substr(std::string("didFailAd GADMAdapterIAd com.vozodo.ads ").size());
                // Leaves only the lambda; the comparison after the block still runs with the
                // failure text.
                return;
            }
            // Success is not reported inside the call, so a view exists here while the connector
            // has heard nothing yet.
            EXPECT_TRUE(world.connector->transcript.empty());
            const bool flexible = view->autoresizingMask() & UIViewAutoresizingFlexibleWidth;
            // Whether views can be created with an ad type is asked first, so adType is read only
            // where that initializer exists. Elsewhere the kind is frame.
            const char* kind = !ADBannerView::instancesRespondToInitWithAdType() ? "frame"
                               : view->adType() == ADAdType::MediumRectangle  ? "rectangle"
                                                                              : "banner";
            got = std::string(kind) + " " + sizeText(view->frame().size) + " " +
                  (view->currentContentSizeIdentifier() == ADBannerContentSizeIdentifierPortrait ? "P" : "L");
            if (view->requiredContentSizeIdentifiers().size() == 2) got += both;
            if (flexible) got += " flexible";
            // The view reports to a relay object of this type and not to the adapter directly; the
            // next test follows what the relay passes on.
            EXPECT_NE(std::dynamic_pointer_cast<GADMAdapterIAdBannerDelegate>(view->delegate()), nullptr);
        });
        EXPECT_EQ(got, c.expected);
    }
}

TEST(GADMAdapterIAdBanner, TheRelayReportsWithTheFacadeAndNothingAfterStopBeingDelegate) {
    IAdAdapterWorld world("6.1", kPhone);
    std::shared_ptr<ADBannerView> first;
    world.run([&] {
        world.adapter->getBannerWithSize(kGADAdSizeBanner);
        // Held by the test so that events can still be sent to the view after the adapter has
        // stopped being its delegate.
        first = world.bannerView();
    });
    world.sim.advance(1.0);
    world.run([&] {
        // The banner had already loaded during the advance above, so this is a failed refresh of a
        // view that was showing.
        ADDriver::failBanner(first, NSError::make(ADErrorDomain, ADErrorInventoryUnavailable, "none"));
    });
    world.sim.advance(1.0);
    world.run([&] {
        EXPECT_TRUE(first->isHidden());  // below 7 a failed banner hides
        ADDriver::refreshBanner(first);
    });
    world.sim.advance(1.0);
    world.run([&] {
        EXPECT_FALSE(first->isHidden());
        // The flag says whether the tap leaves the application. With false the ad opens its modal
        // action, which reports a click and a presentation, and finishAction then reports the
        // dismissal.
        EXPECT_TRUE(ADDriver::tapBanner(first, false));
    });
    world.sim.advance(1.0);
    world.run([&] { EXPECT_TRUE(ADDriver::finishAction(first)); });
    world.sim.advance(1.0);
    world.run([&] { EXPECT_TRUE(ADDriver::tapBanner(first, true)); });
    world.sim.advance(1.0);
    // Each line names the facade GADMAdapterIAd, although a different object received the event;
    // the connector is meant to see a single adapter.
    EXPECT_EQ(world.connector->transcript,
              (Strings{"didReceiveAdView GADMAdapterIAd ADBannerView",
                       "didFailAd GADMAdapterIAd ADErrorDomain 3 none",
                       "didReceiveAdView GADMAdapterIAd ADBannerView",
                       "clickDidOccurInBanner GADMAdapterIAd ADBannerView",
                       "willPresentFullScreenModal GADMAdapterIAd",
                       "didDismissFullScreenModal GADMAdapterIAd",
                       // leaving: a click only
                       "clickDidOccurInBanner GADMAdapterIAd ADBannerView"}));
    world.connector->transcript.clear();
    world.run([&] {
        world.adapter->stopBeingDelegate();
        // Refreshed only after the delegate was let go. The same call added a didReceiveAdView
        // line earlier, so the empty transcript shows that the relay is cut off.
        ADDriver::refreshBanner(first);
    });
    world.sim.advance(1.0);
    EXPECT_TRUE(world.connector->transcript.empty());
    world.run([&] {
        EXPECT_TRUE(world.adapter->isBannerAnimationOK(6));
        EXPECT_FALSE(world.adapter->isBannerAnimationOK(7));
    });
}

TEST(GADMAdapterIAdInterstitial, PhonesBelowSevenGetNoneAndASecondAskWhileLoadingChangesNothing) {
    {
        // The inner scope tears the phone's world down before the tablet's is built.
        IAdAdapterWorld phone("6.1", kPhone);
        phone.run([&] { phone.adapter->getInterstitial(); });
        phone.sim.advance(1.0);
        EXPECT_EQ(phone.connector->transcript,
                  Strings{"didFailInterstitial GADMAdapterIAd com.vozodo.ads 10 Only iPad interstitial ads are "
                          "available in pre-iOS 7."});
        // The refusal comes before any ad object is made.
        EXPECT_EQ(phone.interstitial()->iAdInterstitial(), nullptr);
    }
    IAdAdapterWorld tablet("6.1", kPad);
    std::shared_ptr<ADInterstitialAd> ad;
    tablet.run([&] {
        // Must be queued before the first ask. Holding the load keeps it pending, so that the
        // second ask really arrives while the first is still loading.
        ADDriver::queueLoadOutcomes(tablet.device, ADLoadOutcome::hold());
        tablet.adapter->getInterstitial();
        ad = tablet.interstitial()->iAdInterstitial();
        tablet.adapter->getInterstitial();
        // The same object as before: a second ask neither replaces the pending ad nor starts
        // another. The single received line below confirms it.
        EXPECT_EQ(tablet.interstitial()->iAdInterstitial(), ad);
        ADDriver::fillInterstitial(ad);
    });
    tablet.sim.advance(1.0);
    EXPECT_EQ(tablet.connector->transcript, Strings{"didReceiveInterstitialObject GADMAdapterIAd ADInterstitialAd"});
    // Below 7 the network presents it itself: no close button of ours.
    tablet.run([&] { tablet.adapter->presentInterstitialFromRootViewController(tablet.root); });
    tablet.sim.advance(1.0);
    tablet.run([&] {
        EXPECT_EQ(tablet.root->presentedViewController()->className(), "ADInterstitialViewController");
        EXPECT_TRUE(ADDriver::closeInterstitial(ad));
    });
    tablet.sim.advance(1.0);
    EXPECT_EQ(tablet.connector->transcript,
              (Strings{"didReceiveInterstitialObject GADMAdapterIAd ADInterstitialAd",
                       "willPresentInterstitial GADMAdapterIAd", "didDismissInterstitial GADMAdapterIAd"}));
    // The adapter lets go of the ad once it is dismissed, which leaves it ready for another ask.
    EXPECT_EQ(tablet.interstitial()->iAdInterstitial(), nullptr);
}

TEST(GADMAdapterIAdInterstitial, FromSevenOurControllerShowsTheAdUnderTheCloseButtonWhichEndsItOnce) {
    IAdAdapterWorld world("7.0", kPhone);
    std::shared_ptr<ADInterstitialAd> ad;
    world.run([&] {
        world.adapter->getInterstitial();
        ad = world.interstitial()->iAdInterstitial();
    });
    world.sim.advance(1.0);
    world.run([&] { world.adapter->presentInterstitialFromRootViewController(world.root); });
    world.sim.advance(1.0);
    // Keeping this pointer lets the test look into the controller's view after the dismissal has
    // taken it off the screen.
    auto controller = world.interstitial()->interstitialPresentationViewController();
    world.run([&] {
        ASSERT_EQ(world.root->presentedViewController(), controller);
        const auto& subviews = controller->view()->subviews();
        // Asserted, not just expected, because the next lines index both entries. Later subviews
        // are drawn over earlier ones, so the order puts the button on top.
        ASSERT_EQ(subviews.size(), 2u);
        EXPECT_EQ(subviews[0], controller->iAdInterstitialView());
        EXPECT_EQ(subviews[1], controller->closeButton());  // above the ad
        // The ad's content sits in a container view of the controller and not directly in its root
        // view.
        EXPECT_EQ(ad->contentView()->superview(), controller->iAdInterstitialView());
        const CGRect button = controller->closeButton()->frame();
        EXPECT_EQ(sizeText(button.size), "50x50");
        EXPECT_EQ(button.origin.x, 0);
        EXPECT_EQ(button.origin.y, 0);
        EXPECT_NE(controller->closeButton()->imageForState(UIControlStateNormal), nullptr);
        // Two taps in the same turn, before the queued dismissal can run. The transcript must
        // still end with a single didDismissInterstitial.
        controller->closeButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
        controller->closeButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
        // Queued, not inside the tap.
        EXPECT_EQ(world.connector->transcript.size(), 2u);
    });
    world.sim.advance(1.0);
    EXPECT_EQ(world.connector->transcript,
              (Strings{"didReceiveInterstitialObject GADMAdapterIAd ADInterstitialAd",
                       "willPresentInterstitial GADMAdapterIAd", "didDismissInterstitial GADMAdapterIAd"}));
    world.run([&] {
        EXPECT_EQ(world.root->presentedViewController(), nullptr);
        // The controller empties its view when it closes, so it keeps neither the ad's container
        // nor the button on display.
        EXPECT_TRUE(controller->view()->subviews().empty());
        EXPECT_EQ(world.interstitial()->iAdInterstitial(), nullptr);
    });
}

TEST(GADMAdapterIAdInterstitial, AnUnloadBeforePresentationIsAFailedLoadAndAfterItADismissal) {
    IAdAdapterWorld world("7.0", kPad);
    std::shared_ptr<ADInterstitialAd> ad;
    world.run([&] {
        world.adapter->getInterstitial();
        ad = world.interstitial()->iAdInterstitial();
    });
    world.sim.advance(1.0);
    // The ad has been received but not presented. The connector therefore sees a failure after a
    // success for the same ad, and must be able to take that order.
    world.run([&] { EXPECT_TRUE(ADDriver::unloadInterstitial(ad)); });
    world.sim.advance(1.0);
    EXPECT_EQ(world.connector->transcript,
              (Strings{"didReceiveInterstitialObject GADMAdapterIAd ADInterstitialAd",
                       "didFailInterstitial GADMAdapterIAd com.vozodo.ads 1 The ad network unloaded the ad before it "
                       "was shown."}));
    // Cleared so that the second round's lines can be compared on their own.
    world.connector->transcript.clear();
    // Idle again: the next ask loads a new ad, which is shown, then unloaded.
    world.run([&] {
        EXPECT_EQ(world.interstitial()->iAdInterstitial(), nullptr);
        world.adapter->getInterstitial();
        ad = world.interstitial()->iAdInterstitial();
    });
    world.sim.advance(1.0);
    world.run([&] { world.adapter->presentInterstitialFromRootViewController(world.root); });
    world.sim.advance(1.0);
    // The same call as before, now with the ad on screen: it has been shown, so the unload ends as
    // a dismissal and no failure is reported.
    world.run([&] { EXPECT_TRUE(ADDriver::unloadInterstitial(ad)); });
    world.sim.advance(1.0);
    EXPECT_EQ(world.connector->transcript,
              (Strings{"didReceiveInterstitialObject GADMAdapterIAd ADInterstitialAd",
                       "willPresentInterstitial GADMAdapterIAd", "didDismissInterstitial GADMAdapterIAd"}));
    // Our controller goes away with the ad; without this an unload would leave an empty screen
    // over the application.
    world.run([&] { EXPECT_EQ(world.root->presentedViewController(), nullptr); });
}

}  // namespace
