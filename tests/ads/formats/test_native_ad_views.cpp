/*
 * Tests how native ads are shown: the rotating push view, the attribution badge, the policy that
 * finds the asset under a tap and records impressions, and the two public container views built
 * around that policy. Simulated devices supply the clock, screen and touches, so timed pushes and
 * visibility samples happen only when a test advances the simulator. View work runs inside
 * device.run or host.run, and results are read back from recorded clicks, adapter logs or server
 * requests. The later tests go through a whole load, with a scripted adapter or a served ad, and
 * count the pings.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ads/display/GADInteractionChecks.h"
#include "ads/display/GADOverlayView.h"
#include "ads/formats/GADNativeAdAttributionView.h"
#include "ads/formats/GADNativeAdViewPolicy.h"
#include "ads/formats/GADNativeAppInstallAd.h"
#include "ads/formats/GADNativeAppInstallAdView.h"
#include "ads/formats/GADNativeContentAd.h"
#include "ads/formats/GADNativeContentAdView.h"
#include "ads/formats/GADPushTransitionView.h"
#include "ads/loading/GADSDKCoreRect.h"
#include "ads/measurement/GADActiveViewMonitor.h"
#include "ads/mediation/GADMediatedAd.h"
#include "platform/foundation/NSLog.h"
#include "platform/quartzcore/CAAnimation.h"
#include "platform/quartzcore/CALayer.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITouchDriver.h"
#include "platform/uikit/UIWindow.h"
#include "tests/ads/formats/NativeViewSupport.h"
#include "tests/support/NativeHost.h"
#include "tests/support/RecordingAdapter.h"

namespace {

using adstest::loadedAttribution;
using adstest::ViewedNativeAd;

// --- The push view ---

class PushViewTest : public ::testing::Test {
protected:
    // The 10 x 10 views are smaller than the 20 x 20 push view that the cycling test builds, so
    // centring them gives an origin that differs from zero.
    std::vector<std::shared_ptr<UIView>> makeViews(int n) {
        std::vector<std::shared_ptr<UIView>> views;
        for (int i = 0; i < n; ++i) views.push_back(std::make_shared<UIView>(CGRectMake(0, 0, 10, 10)));
        return views;
    }
    // Index shown after each of the next `steps` periods of `seconds`.
    std::vector<std::uint32_t> shownEvery(double seconds, int steps) {
        std::vector<std::uint32_t> shown;
        for (int i = 0; i < steps; ++i) {
            // The index is read after the clock has moved, so a push due exactly at the end of a
            // step already counts. With a period of 2.5 s, a step that ends at 2.5 reads index 1,
            // not 0.
            sim.advance(seconds);
            device.run([&] { shown.push_back(push->currentViewIndex()); });
        }
        return shown;
    }

    // Declared first and so destroyed last: device is a reference into the simulator, and the push
    // view must be gone before the simulator is.
    Simulator sim;
    Device& device = sim.addDevice();
    std::shared_ptr<GADPushTransitionView> push;
};

// A period is the presentation time plus the animation time, here 2 + 0.5 = 2.5 s, so pushes fall
// at 2.5, 5, 7.5 and so on. The durations are set before setViews, and the first push then comes
// at 2.5 s rather than after the default 5.
TEST_F(PushViewTest, CyclesThroughItsViewsOnePeriodEachWithAPushFromTheTop) {
    std::vector<std::shared_ptr<UIView>> views;
    device.run([&] {
        push = GADPushTransitionView::initWithFrame(CGRectMake(0, 0, 20, 20));
        EXPECT_EQ(push->presentationDuration(), 4.0);
        EXPECT_EQ(push->animationDuration(), 1.0);
        EXPECT_TRUE(push->clipsToBounds());
        views = makeViews(3);
        push->setPresentationDuration(2);
        push->setAnimationDuration(0.5);
        push->setViews(views);
        EXPECT_EQ(push->currentView(), views[0]);
        EXPECT_EQ(views[0]->superview(), push->clippingView());
    });
    // Stops at 2.4 s, past the 2 s presentation time but short of the 2.5 s period. A push view
    // that left out the animation time would already show index 1 here.
    sim.advance(2.4);
    device.run([&] {
        EXPECT_EQ(push->currentViewIndex(), 0u) << "nothing before presentation plus animation";
        EXPECT_TRUE(push->clippingView()->layer()->animationKeys().empty());
    });
    EXPECT_EQ(shownEvery(0.1, 1), (std::vector<std::uint32_t>{1}));
    device.run([&] {
        EXPECT_EQ(push->currentView(), views[1]);
        EXPECT_EQ(views[0]->superview(), nullptr) << "the view pushed out leaves";
        auto transition =
            std::dynamic_pointer_cast<CATransition>(push->clippingView()->layer()->animationForKey("PushNewView"));
        // A failed ASSERT returns from this lambda only, which is enough to keep the null
        // transition from being dereferenced below. The steps after device.run would still go on.
        ASSERT_TRUE(transition);
        EXPECT_EQ(transition->type(), kCATransitionPush);
        EXPECT_EQ(transition->subtype(), kCATransitionFromTop);
        EXPECT_EQ(transition->duration(), 0.5);
        EXPECT_EQ(transition->timingFunction()->name(), kCAMediaTimingFunctionEaseInEaseOut);
        // The first push is due at 2 + 0.5 = 2.5 s on the simulator's clock, and the transition
        // begins at that same moment, so there is no added delay.
        EXPECT_DOUBLE_EQ(transition->beginTime(), 2.5);

        // The shown view sits in the middle of the clipping view.
        push->layoutIfNeeded();
        push->clippingView()->layoutIfNeeded();
        // A 10 x 10 view centred in 20 x 20 leaves (20 - 10) / 2 = 5 points on each side. Both
        // layout calls come first because the frame is only settled by a layout pass.
        EXPECT_EQ(views[1]->frame(), CGRectMake(5, 5, 10, 10));
    });
    // The four reads fall at 5, 7.5, 10 and 12.5 s. Starting from index 1 they give 2, then wrap
    // to 0 because there are three views, then 1 and 2.
    EXPECT_EQ(shownEvery(2.5, 4), (std::vector<std::uint32_t>{2, 0, 1, 2}));

    // New views restart at the first one, and the push due under the old
    // ones never comes.
    sim.advance(1.0);
    auto fresh = makeViews(2);
    // The clock stands at 13.5 s here, one second into a period. The old schedule had its next
    // push at 15 s, while the new views get a full period of their own and push at 16 s.
    device.run([&] {
        push->setViews(fresh);
        EXPECT_EQ(push->currentView(), fresh[0]);
    });
    // Reads at 15 s, when the replaced schedule would have pushed, and still finds index 0. The
    // next read, at 16 s, finds the first push of the new schedule.
    EXPECT_EQ(shownEvery(1.5, 1), (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(shownEvery(1.0, 1), (std::vector<std::uint32_t>{1}));
}

// Covers the two ways a schedule could outstay its use: moving when there is nothing to move to,
// and keeping its push view alive. The second push view has two views, so it does have a push to
// schedule, and its last strong reference ends with the lambda.
TEST_F(PushViewTest, OneViewNeverMovesAndAPushViewThatGoesIsNotKeptByItsSchedule) {
    std::weak_ptr<GADPushTransitionView> gone;
    device.run([&] {
        push = GADPushTransitionView::initWithFrame(CGRectMake(0, 0, 20, 20));
        push->setViews(makeViews(1));
        auto other = GADPushTransitionView::initWithFrame(CGRectZero);
        other->setViews(makeViews(2));
        gone = other;
    });
    EXPECT_TRUE(gone.expired());
    // Sixty seconds hold twelve default periods of 4 + 1 s, so a single view that was being pushed
    // onto itself would have left a transition behind by now.
    sim.advance(60);
    device.run([&] {
        EXPECT_EQ(push->currentViewIndex(), 0u);
        EXPECT_EQ(push->clippingView()->layer()->animationForKey("PushNewView"), nullptr);
    });
}

// NaN and negative durations fall back to 4 and 1, but zero is accepted as a value of its own.
// With both at zero the period is zero, and a repeating push at that interval would keep the
// simulator busy without time ever advancing.
TEST_F(PushViewTest, DurationsThatAreNoTimeTakeTheDefaultsAndZeroNeverSpins) {
    device.run([&] {
        push = GADPushTransitionView::initWithFrame(CGRectZero);
        push->setPresentationDuration(std::numeric_limits<double>::quiet_NaN());
        push->setAnimationDuration(-3);
        EXPECT_EQ(push->presentationDuration(), 4.0);
        EXPECT_EQ(push->animationDuration(), 1.0);
        push->setPresentationDuration(0);
        push->setAnimationDuration(0);
        // Two views are needed here: with one view nothing would be pushed whatever the durations,
        // and the zero period would go untested.
        push->setViews(makeViews(2));
    });
    sim.runUntilIdle();  // returns: no push is scheduled at no interval
    device.run([&] { EXPECT_EQ(push->currentViewIndex(), 0u); });
}

// --- The attribution badge ---

TEST(NativeAdAttributionView, ReadsTextThenIconFlushRightAsTallAsTheTallerWithRoundedCorners) {
    Simulator sim;
    sim.addDevice().run([] {
        auto badge = GADNativeAdAttributionView::initWithFrame(CGRectZero);
        auto attribution = loadedAttribution("Ad", {CGSizeMake(20, 30), CGSizeMake(14, 8)});
        badge->setAttribution(attribution);
        EXPECT_EQ(badge->textView()->text(), "Ad");
        EXPECT_EQ(badge->textView()->font(), attribution->font());
        EXPECT_EQ(badge->textView()->textColor(), attribution->textColor());
        EXPECT_EQ(badge->backgroundColor(), attribution->backgroundColor());
        ASSERT_EQ(badge->iconView()->views().size(), 2u);
        EXPECT_EQ(badge->iconView()->presentationDuration(), attribution->iconPresentationDuration());

        const CGSize fitted = badge->systemLayoutSizeFittingSize(UILayoutFittingCompressedSize);
        badge->setFrame(CGRectMake(0, 0, fitted.width, fitted.height));
        badge->layoutIfNeeded();
        const CGSize text = badge->textView()->intrinsicContentSize();
        const CGFloat margin = 0.37 * text.height;
        // The margin is 0.37 of the text height and stands on both sides of the text, while the
        // icon adds none after itself. For a text 10 high and 15 wide that makes 3.7 + 15 + 3.7 +
        // 20 = 42.4.
        EXPECT_NEAR(fitted.width, margin + text.width + margin + 20, 1e-6);
        EXPECT_NEAR(fitted.height, std::max<CGFloat>(text.height, 30), 1e-6);
        const CGRect icon = badge->iconView()->frame();
        // The icon area takes the larger width and the larger height separately, max(20, 14) by
        // max(30, 8), so that its size need not change as the icons rotate.
        EXPECT_EQ(icon.size, CGSizeMake(20, 30)) << "the widest and the tallest icon";
        EXPECT_NEAR(CGRectGetMaxX(icon), fitted.width, 1e-6);
        EXPECT_NEAR(badge->textView()->frame().origin.x, margin, 1e-6);
        EXPECT_NEAR(CGRectGetMidY(badge->textView()->frame()), CGRectGetMidY(icon), 1e-6);
        EXPECT_EQ(badge->layer()->cornerRadius(), 3.0);
        EXPECT_TRUE(badge->layer()->masksToBounds());

        // A later attribution's icon sizes replace the earlier ones.
        const auto constraintCount = badge->constraints().size();
        // One icon of 10 x 10 is smaller than the earlier 20 x 30 area. If the old size
        // constraints stayed in force, the icon frame could not shrink to the new size, and the
        // constraint count would grow with every attribution set.
        badge->setAttribution(loadedAttribution("Ad", {CGSizeMake(10, 10)}));
        EXPECT_EQ(badge->constraints().size(), constraintCount) << "no sizes pile up";
        const CGSize refitted = badge->systemLayoutSizeFittingSize(UILayoutFittingCompressedSize);
        badge->setFrame(CGRectMake(0, 0, refitted.width, refitted.height));
        badge->layoutIfNeeded();
        EXPECT_EQ(badge->iconView()->frame().size, CGSizeMake(10, 10));
    });
}

// --- The policy in a container ---

// A container as the public ones are: its layout and moves go to the policy.
class PolicyContainer : public UIView {
public:
    using UIView::UIView;
    // A strong reference, so the container keeps its policy alive. It is null until the fixture
    // assigns it and again after a test resets it, which is why both overrides check it before the
    // call.
    std::shared_ptr<GADNativeAdViewPolicy> policy;
    void layoutSubviews() override {
        // The policy goes first so that changes it makes to the subviews during the pass are in
        // place before the base class lays them out.
        if (policy) policy->adViewDidLayoutSubviews();
        UIView::layoutSubviews();
    }
    void didMoveToSuperview() override {
        // Here the base class goes first, so the policy sees the container after the move is
        // complete. Adding the container to a shown window can therefore record an impression
        // before addSubview returns.
        UIView::didMoveToSuperview();
        if (policy) policy->adViewDidMoveToSuperview();
    }
};

// A key window with the container at (10, 100), 300 x 250, not yet shown.
class NativeViewPolicyTest : public ::testing::Test {
protected:
    NativeViewPolicyTest() {
        device.run([&] {
            auto app = UIApplication::sharedApplication();
            // The round trip through the background ends with the app in the foreground, the state
            // in which the taps and impressions are to be counted.
            app->simulateEnterBackground();
            app->simulateEnterForeground();
            window = std::make_shared<UIWindow>(UIScreen::mainScreen()->bounds());
            window->makeKeyAndVisible();
            container = std::make_shared<PolicyContainer>(CGRectMake(10, 100, 300, 250));
            // The container and the fixture share one policy. The container is left out of the
            // window here, so each test decides when the first move, and with it the first
            // visibility check, takes place.
            container->policy = policy = GADNativeAdViewPolicy::initWithAdView(container, "2009", "2010", "2099");
            ad = std::make_shared<ViewedNativeAd>();
        });
    }
    ~NativeViewPolicyTest() override {
        // The references are dropped inside device.run, while the simulator still exists. The
        // policy may already be null, since a test may reset it to watch what goes with it.
        device.run([&] {
            // The ad's click records hold the container, which holds the policy and its ad.
            if (policy) policy->setNativeAd(nullptr);
            ad.reset();
            policy.reset();
            container.reset();
            window.reset();
        });
    }
    std::shared_ptr<UIView> addAsset(const std::shared_ptr<UIView>& parent, CGRect frame, const std::string& name,
                                     std::weak_ptr<UIView>& storage) {
        // The parent is what keeps the view alive, because the slot passed in is weak. Interaction
        // is switched off before registering: the container's recognizers are to get the touches,
        // and a view that takes touches itself causes a logged warning.
        auto view = std::make_shared<UIView>(frame);
        view->setUserInteractionEnabled(false);
        parent->addSubview(view);
        policy->replaceAssetWithNameWithAssetView(name, view, storage);
        return view;
    }
    // What the containers do with an ad.
    void show(const std::shared_ptr<ViewedNativeAd>& shown) {
        policy->setNativeAd(shown);
        policy->setDelegate(shown);
    }
    // A person taps the container at the point (the container's coordinates).
    void tap(CGPoint point) {
        // Converting to a null view gives window coordinates, which the touch driver works in.
        // With the container at (10, 100), the point (20, 40) is touched at (30, 140) in the
        // window.
        device.run([&] { UITouchDriver(window).tap(container->convertPointToView(point, nullptr)); });
    }

    Simulator sim;
    Device& device = sim.addDevice(DeviceFacts{.screenWidth = 320, .screenHeight = 480});
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<PolicyContainer> container;
    std::shared_ptr<GADNativeAdViewPolicy> policy;
    std::shared_ptr<ViewedNativeAd> ad;
};

// A missing container or any one missing identifier gives no policy at all, so a caller has to
// check for null. The second half looks at what the fixture's own policy already did to its
// container when it was made.
TEST_F(NativeViewPolicyTest, APolicyNeedsItsContainerAndAllThreeIdentifiers) {
    device.run([&] {
        auto view = std::make_shared<UIView>(CGRectZero);
        EXPECT_EQ(GADNativeAdViewPolicy::initWithAdView(nullptr, "1", "2", "3"), nullptr);
        EXPECT_EQ(GADNativeAdViewPolicy::initWithAdView(view, std::nullopt, "2", "3"), nullptr);
        EXPECT_EQ(GADNativeAdViewPolicy::initWithAdView(view, "1", std::nullopt, "3"), nullptr);
        EXPECT_EQ(GADNativeAdViewPolicy::initWithAdView(view, "1", "2", std::nullopt), nullptr);

        // The container takes touches and carries the badge, hidden until an ad
        // brings an attribution, and the two recognizers.
        EXPECT_TRUE(container->isUserInteractionEnabled());
        EXPECT_EQ(policy->attributionView()->superview(), container);
        EXPECT_TRUE(policy->attributionView()->isHidden());
        ASSERT_EQ(container->gestureRecognizers().size(), 2u);
        EXPECT_TRUE(std::dynamic_pointer_cast<UITapGestureRecognizer>(container->gestureRecognizers()[0]));
        EXPECT_TRUE(std::dynamic_pointer_cast<GADAdViewTouchGestureRecognizer>(container->gestureRecognizers()[1]));
        for (const auto& recognizer : container->gestureRecognizers()) {
            EXPECT_EQ(recognizer->delegate(), policy);
        }
    });
}

// The views are laid out so that most points lie in more than one of them, and the winner is
// decided by front-to-back order, by hidden state, or by a frame nested in a group. The order of
// registration must not matter. The last part takes away the badge, one registration and one view
// in turn, and checks that the table follows.
TEST_F(NativeViewPolicyTest, EveryTapIsOneClickOnTheAssetItLandsOnWithItsEnvironment) {
    std::weak_ptr<UIView> headlineSlot, iconSlot, bodySlot, imageSlot, nestedSlot, storeSlot;
    std::shared_ptr<UIView> headline, icon, body, image, nested, group, store;
    device.run([&] {
        window->addSubview(container);
        ad->attributionValue = loadedAttribution("Ad", {CGSizeMake(20, 20)});
        show(ad);
        headline = addAsset(container, CGRectMake(0, 30, 200, 40), "2001", headlineSlot);
        icon = addAsset(container, CGRectMake(0, 80, 60, 60), "2003", iconSlot);
        // The body lies over the icon's lower half but is hidden.
        body = addAsset(container, CGRectMake(0, 110, 300, 40), "2004", bodySlot);
        body->setHidden(true);
        // The image overlaps the headline's right part, in front of it.
        image = addAsset(container, CGRectMake(150, 50, 150, 100), "2007", imageSlot);
        // Registered after the icon but lying behind it.
        store = addAsset(container, CGRectMake(0, 80, 100, 20), "2005", storeSlot);
        // Puts the store, registered last, behind the icon, registered second. Point (10, 90) lies
        // in both and must go to the icon, while (80, 90) is past the icon's right edge at 60 and
        // falls to the store.
        container->sendSubviewToBack(store);
        // A view inside a host group: its frame counts from the group.
        group = std::make_shared<UIView>(CGRectMake(0, 180, 300, 70));
        group->setUserInteractionEnabled(false);
        container->addSubview(group);
        nested = addAsset(group, CGRectMake(100, 10, 50, 30), "2008", nestedSlot);
        // The badge gets its place and size from layout, so this pass has to run before the badge
        // frames are read for the tap points below.
        window->layoutIfNeeded();
    });
    CGRect badge{}, badgeIcon{};
    device.run([&] {
        badge = policy->attributionView()->frame();
        badgeIcon = policy->attributionView()->iconView()->frame();
    });
    ASSERT_FALSE(CGRectIsEmpty(badge));
    EXPECT_EQ(CGRectGetMaxX(badge), 300) << "the badge sits in the top right corner";
    EXPECT_EQ(badge.origin.y, 0);

    struct Case {
        const char* what;
        CGPoint point;
        std::string asset;
        std::shared_ptr<UIView> view;  // null: checked separately
    };
    {  // the table holds its views only while it runs
        // Each point is in the container's coordinates. For example, (100, 145) lies in the hidden
        // body only, since the icon ends at x 60 and the image starts at x 150, so it counts as
        // background. The group's origin (0, 180) moves the nested view to (100, 190), which
        // contains (120, 200).
        const std::vector<Case> cases{
            {"headline", {20, 40}, "2001", headline},
            {"icon in front of the store", {10, 90}, "2003", icon},
            {"store beside the icon", {80, 90}, "2005", store},
            {"hidden body over the icon", {10, 120}, "2003", icon},
            {"hidden body alone", {100, 145}, "2099", container},
            {"image in front of the headline", {160, 60}, "2007", image},
            {"nested asset", {120, 200}, "2008", nested},
            {"host group around it", {10, 200}, "2099", container},
            {"badge icon",
             {badge.origin.x + CGRectGetMidX(badgeIcon), badge.origin.y + CGRectGetMidY(badgeIcon)},
             "2009",
             nullptr},
            {"badge text", {badge.origin.x + 2, badge.origin.y + 2}, "2010", nullptr},
        };
        for (const auto& c : cases) {
            tap(c.point);
            // Exactly one click per tap: the container has two recognizers, and a tap must not be
            // counted by both. The click is copied before the list is cleared, so each case starts
            // from an empty list.
            ASSERT_EQ(ad->clicks.size(), 1u) << c.what;
            const auto click = ad->clicks.front();
            ad->clicks.clear();
            EXPECT_EQ(click.asset, c.asset) << c.what;
            if (c.view) {
                EXPECT_EQ(click.view, c.view) << c.what;
            }
            // The points are compared as floats, so the expected coordinates are narrowed from
            // CGFloat in the same way. The badge points are computed and may not be whole numbers.
            const Dictionary expectedPoint{{"x", Value(static_cast<float>(c.point.x))},
                                           {"y", Value(static_cast<float>(c.point.y))}};
            EXPECT_EQ(Value(click.environment.at("click_point")), Value(expectedPoint)) << c.what;
        }
    }

    // The environment of the last tap: the container's frame taken in its own
    // coordinates into the window's, and every registered view (the hidden
    // one too) with the badge's two parts, in the container's coordinates.
    tap({20, 40});
    const Dictionary& environment = ad->clicks.back().environment;
    // The container's origin counts twice because its frame, not its bounds, is converted from its
    // own coordinates: 10 + 10 = 20 and 100 + 100 = 200. The size stays 300 x 250.
    EXPECT_EQ(Value(environment.at("native_view_rectangle")),
              Value(GADSDKCoreDictionaryFromRect(CGRectMake(20, 200, 300, 250))));
    const Value& rectangles = environment.at("view_rectangles");
    EXPECT_EQ(rectangles["2004"], Value(GADSDKCoreDictionaryFromRect(CGRectMake(0, 110, 300, 40))));
    // The nested view's own frame is (100, 10), and the group lies at y 180, so its rectangle in
    // the container is (100, 190). Its parent's coordinates must not leak into the environment.
    EXPECT_EQ(rectangles["2008"], Value(GADSDKCoreDictionaryFromRect(CGRectMake(100, 190, 50, 30))));
    EXPECT_EQ(rectangles["2009"],
              Value(GADSDKCoreDictionaryFromRect(CGRectOffset(badgeIcon, badge.origin.x, badge.origin.y))));
    EXPECT_TRUE(rectangles["2010"].isDictionary());
    // Six registered assets, the hidden body among them, plus the badge's icon and text make eight
    // entries.
    EXPECT_EQ(rectangles.dictionary()->size(), 8u);

    // Without a shown badge, its place belongs to what lies beneath, and the
    // environment leaves the badge out.
    device.run([&] {
        auto plain = std::make_shared<ViewedNativeAd>();
        show(plain);
        ad = plain;
    });
    // Two points inside the badge's former right top corner. The headline starts at y 30 and the
    // image at y 50, so nothing registered lies here and the tap belongs to the background.
    tap({CGRectGetMaxX(badge) - 2, 2});
    ASSERT_EQ(ad->clicks.size(), 1u);
    EXPECT_EQ(ad->clicks.front().asset, "2099");
    EXPECT_EQ(ad->clicks.front().environment.at("view_rectangles").dictionary()->size(), 6u);

    // An unregistered view no longer takes taps; one that goes leaves the table.
    device.run([&] {
        policy->replaceAssetWithNameWithAssetView("2001", nullptr, headlineSlot);
        nested->removeFromSuperview();
        // This is the last strong reference, as the case table has ended and its clicks were
        // cleared. Six assets less the unregistered headline and this expired view leave four,
        // without any call to unregister the nested one.
        nested.reset();
        EXPECT_EQ(policy->assetViewCount(), 4u);
    });
    tap({20, 40});
    EXPECT_EQ(ad->clicks.back().asset, "2099");
}

// A plain UIView has user interaction enabled, so it meets the condition for the warning.
// Registration still goes ahead, and repeating it with the same view adds neither a second table
// entry nor a second log line.
TEST_F(NativeViewPolicyTest, AViewThatTakesTouchesIsRegisteredWithAWarning) {
    std::weak_ptr<UIView> slot;
    device.run([&] {
        auto button = std::make_shared<UIView>(CGRectMake(0, 0, 10, 10));
        container->addSubview(button);
        policy->replaceAssetWithNameWithAssetView("2002", button, slot);
        policy->replaceAssetWithNameWithAssetView("2002", button, slot);  // the same view again: nothing
        EXPECT_EQ(slot.lock(), button);
        EXPECT_EQ(policy->assetViewCount(), 1u);
    });
    sim.runUntilIdle();
    device.run([&] {
        const auto lines = NSLogConsole::current()->lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("<Vozodo> Assigned view prevents Vozodo Mobiles Ads SDK user interaction.\n"
                                "Set view.userInteractionEnabled = NO to enable Vozodo Mobile Ads SDK click "
                                "handling.\nView: <UIView: 0x"),
                  std::string::npos)
            << lines[0];
    });
}

// Follows both ways to an impression: an immediate check when the container moves or is laid out,
// and a monitor that samples over time when that check finds nothing in sight. Once the impression
// is recorded the monitor is gone and layout passes no longer report to the ad.
TEST_F(NativeViewPolicyTest, AContainerOnScreenRecordsAtOnceAndOneOffScreenAtTheFirstVisibleSample) {
    // On screen at its first layout pass.
    device.run([&] {
        show(ad);
        window->addSubview(container);  // moved into a shown window: visible at once
        EXPECT_EQ(ad->impressions, 1);
        EXPECT_EQ(ad->trackingStarts, 1);
        EXPECT_EQ(policy->impressionMonitor(), nullptr);
        window->layoutIfNeeded();  // recorded: layout passes stop checking
        EXPECT_EQ(ad->trackingStarts, 1);
    });

    // Off screen: in a clipping holder below the window.
    std::shared_ptr<UIView> holder;
    std::shared_ptr<ViewedNativeAd> other;
    device.run([&] {
        other = std::make_shared<ViewedNativeAd>();
        // The container leaves the window before the new ad is set, so this move is not counted
        // among the new ad's two tracking starts.
        container->removeFromSuperview();
        show(other);
        holder = std::make_shared<UIView>(CGRectMake(0, 500, 320, 250));
        holder->setClipsToBounds(true);
        window->addSubview(holder);
        // The frame now counts from the holder. At (0, 0) the container's top edge follows the
        // holder exactly, which the one-point scroll below depends on.
        container->setFrame(CGRectMake(0, 0, 300, 250));
        holder->addSubview(container);
        window->layoutIfNeeded();
        EXPECT_EQ(other->impressions, 0);
        EXPECT_EQ(other->trackingStarts, 2) << "told at the move and at the layout pass";
        EXPECT_TRUE(policy->impressionMonitor());
    });
    sim.advance(3);
    device.run([&] {
        EXPECT_EQ(other->impressions, 0);
        // The screen is 480 points high, so a holder at y 479 shows 480 - 479 = 1 row. Only the
        // holder moves; the container gets no move or layout call of its own, which leaves the
        // impression to the monitor's next sample.
        holder->setFrame(CGRectMake(0, 479, 320, 250));  // one row of points scrolls in
    });
    sim.advance(1);
    device.run([&] {
        EXPECT_EQ(other->impressions, 1);
        EXPECT_EQ(policy->impressionMonitor(), nullptr) << "stopped once recorded";
        EXPECT_EQ(other->trackingStarts, 2);
    });
}

TEST_F(NativeViewPolicyTest, TheBadgeShowsOnlyWhatAnAttributionBringsAndTheOverlayLiesOverAll) {
    auto hostView = std::make_shared<UIView>(CGRectMake(0, 0, 300, 250));
    device.run([&] {
        window->addSubview(container);
        struct Case {
            const char* what;
            std::shared_ptr<GADNativeAdAttribution> attribution;
            bool shown;
        };
        // Either a text or an icon is enough to show the badge. An attribution object that holds
        // neither counts the same as none.
        for (const auto& c : std::vector<Case>{{"no attribution", nullptr, false},
                                               {"neither text nor icons", loadedAttribution("", {}), false},
                                               {"text only", loadedAttribution("Ad", {}), true},
                                               {"icon only", loadedAttribution("", {CGSizeMake(8, 8)}), true}}) {
            auto next = std::make_shared<ViewedNativeAd>();
            next->attributionValue = c.attribution;
            show(next);
            EXPECT_EQ(policy->attributionView()->isHidden(), !c.shown) << c.what;
        }

        ad->attributionValue = loadedAttribution("Ad", {});
        ad->overlay = GADOverlayView::create(CGRectZero);
        show(ad);
        container->addSubview(hostView);  // the host adds over them
        // Marks the container itself for layout, so that the pass reaches layoutSubviews and the
        // policy. Adding the host's view has put it in front, and it is in this pass that the
        // badge and then the overlay must come back above it.
        container->setNeedsLayout();
        window->layoutIfNeeded();
        const auto& subviews = container->subviews();
        ASSERT_GE(subviews.size(), 3u);
        EXPECT_EQ(subviews.back(), ad->overlay);
        EXPECT_EQ(subviews[subviews.size() - 2], policy->attributionView());
        EXPECT_EQ(ad->overlay->frame(), CGRectMake(0, 0, 300, 250)) << "pinned to the four edges";

        // An ad without an overlay takes the placed one away.
        show(std::make_shared<ViewedNativeAd>());
        // The overlay can still be asked for its superview because the earlier ad holds it; the
        // policy has only taken it out of the container.
        EXPECT_EQ(ad->overlay->superview(), nullptr);
        EXPECT_EQ(policy->overlayView(), nullptr);
    });
}

// A policy without an ad must stand up to moves and taps, and it still starts a monitor when the
// container is not in a window. The monitor is watched through a weak reference, so anything that
// kept it alive past the policy would show.
TEST_F(NativeViewPolicyTest, TapsAndChecksBeforeAnAdDoNothingAndTheMonitorEndsWithThePolicy) {
    std::weak_ptr<GADActiveViewMonitor> monitor;
    device.run([&] {
        policy->adViewDidMoveToSuperview();  // not in a window: monitoring, nothing to record
        monitor = policy->impressionMonitor();
        EXPECT_FALSE(monitor.expired());
        window->addSubview(container);
    });
    tap({5, 5});
    EXPECT_TRUE(ad->clicks.empty());
    device.run([&] {
        // Both strong references have to go, the container's and the fixture's, or the policy
        // would live on and keep its monitor.
        container->policy.reset();
        policy.reset();
    });
    EXPECT_TRUE(monitor.expired());
}

// --- The two public containers with their kinds ---

// An adapter's ad of both kinds that logs what the library reports to it.
class ContainerAdapterAd : public NSObject,
                           public GADMediatedNativeAppInstallAd,
                           public GADMediatedNativeContentAd,
                           public GADMediatedNativeAdDelegate {
public:
    std::vector<std::string> log;
    // One image serves as icon, logo and main image, since only the reports to the adapter are
    // checked and not the pictures.
    std::shared_ptr<GADNativeAdImage> image = GADNativeAdImage::initWithImage(adstest::solidImage(4, 4));

    std::shared_ptr<GADMediatedNativeAdDelegate> mediatedNativeAdDelegate() const override {
        // The ad is its own delegate, so reports from the library land in its log. The accessor is
        // const while the delegate is not, hence the const cast. shared_from_this needs an owning
        // shared_ptr, so instances have to be made with make_shared.
        return std::const_pointer_cast<ContainerAdapterAd>(
            std::static_pointer_cast<const ContainerAdapterAd>(shared_from_this()));
    }
    Dictionary extraAssets() const override { return {}; }
    std::optional<std::string> headline() const override { return "Headline"; }
    std::vector<std::shared_ptr<GADNativeAdImage>> images() const override { return {image}; }
    std::optional<std::string> body() const override { return "Body"; }
    std::shared_ptr<GADNativeAdImage> icon() const override { return image; }
    std::shared_ptr<GADNativeAdImage> logo() const override { return image; }
    std::optional<std::string> callToAction() const override { return "Install"; }
    // There is no rating, yet the app install kind registers a star rating view and expects its
    // click. A click depends on the view that was registered, not on whether the ad has a value
    // for it.
    std::shared_ptr<NSDecimalNumber> starRating() const override { return nullptr; }
    std::optional<std::string> store() const override { return "Store"; }
    std::optional<std::string> price() const override { return "Free"; }
    std::optional<std::string> advertiser() const override { return "Advertiser"; }

    bool mediatedNativeAdDidRecordImpression(const std::shared_ptr<GADMediatedNativeAdInterface>&) override {
        log.push_back("impression");
        return true;
    }
    bool mediatedNativeAdDidRecordClickOnAssetWithNameViewViewController(
        const std::shared_ptr<GADMediatedNativeAdInterface>&, const std::string& asset, const std::shared_ptr<UIView>&,
        const std::shared_ptr<UIViewController>&) override {
        log.push_back("click " + asset);
        return true;
    }
    bool mediatedNativeAdDidRenderInView(const std::shared_ptr<GADMediatedNativeAdInterface>&,
                                         const std::shared_ptr<UIView>&) override {
        log.push_back("rendered");
        return true;
    }
};

// One container kind: how to make it, show an adapter's ad in it, and its
// asset setters with the identifiers they register under.
struct ContainerKind {
    // The two container classes take different ad types and have different asset setters. Wrapping
    // those in std::function behind the common base lets one test body run for both.
    const char* name;
    std::function<std::shared_ptr<GADNativeAdContainerView>(CGRect)> make;
    std::function<bool(const std::shared_ptr<GADNativeAdContainerView>&, const std::shared_ptr<GADMediatedNativeAd>&)>
        show;
    std::vector<std::pair<std::function<void(GADNativeAdContainerView&, const std::shared_ptr<UIView>&)>, std::string>>
        assets;
    std::string background;
};

template <class View>
std::function<void(GADNativeAdContainerView&, const std::shared_ptr<UIView>&)> setter(
    void (View::*set)(const std::shared_ptr<UIView>&)) {
    // The downcast is unchecked, so a setter must only be used on a container made by the same
    // ContainerKind entry.
    return [set](GADNativeAdContainerView& view, const std::shared_ptr<UIView>& asset) {
        (static_cast<View&>(view).*set)(asset);
    };
}

// Makes the kind's ad from the adapter's, shows it in the container and
// checks that the container gives it back.
template <class View, class Ad>
std::function<bool(const std::shared_ptr<GADNativeAdContainerView>&, const std::shared_ptr<GADMediatedNativeAd>&)>
shower(void (View::*set)(const std::shared_ptr<Ad>&), std::shared_ptr<Ad> (View::*get)() const) {
    return [set, get](const auto& view, const auto& mediated) {
        auto ad = Ad::initWithMediatedNativeAd(mediated, {});
        auto& container = static_cast<View&>(*view);
        (container.*set)(ad);
        // The ad is tested for null first, because a failed creation would otherwise compare equal
        // to a container that returns null.
        return ad && (container.*get)() == ad;
    };
}

std::vector<ContainerKind> containerKinds() {
    using App = GADNativeAppInstallAdView;
    using Content = GADNativeContentAdView;
    // The identifiers belong to the kind and not to the asset's name: the body is 2004 for app
    // install and 1002 for content. The order of each asset list also sets the rows in the test
    // below, and so the order of the expected clicks.
    return {
        {"app install",
         [](CGRect frame) { return App::initWithFrame(frame); },
         shower(&App::setNativeAppInstallAd, &App::nativeAppInstallAd),
         {{setter(&App::setHeadlineView), "2001"},
          {setter(&App::setCallToActionView), "2002"},
          {setter(&App::setIconView), "2003"},
          {setter(&App::setBodyView), "2004"},
          {setter(&App::setStoreView), "2005"},
          {setter(&App::setPriceView), "2006"},
          {setter(&App::setImageView), "2007"},
          {setter(&App::setStarRatingView), "2008"}},
         "2099"},
        {"content",
         [](CGRect frame) { return Content::initWithFrame(frame); },
         shower(&Content::setNativeContentAd, &Content::nativeContentAd),
         {{setter(&Content::setHeadlineView), "1001"},
          {setter(&Content::setBodyView), "1002"},
          {setter(&Content::setCallToActionView), "1003"},
          {setter(&Content::setAdvertiserView), "1004"},
          {setter(&Content::setImageView), "1005"},
          {setter(&Content::setLogoView), "1006"}},
         "1099"},
    };
}

// The assets are registered and the ad is set before the container enters the window, so the
// impression and the rendering report both come from that one step, in that order. After that a
// tap per row, and one beside the rows, must reach the adapter in tap order. Each kind gets a
// simulator of its own.
TEST(NativeAdContainers, EachAssetViewClicksUnderItsIdentifierAndTheShownAdReportsToItsAdapter) {
    for (const auto& kind : containerKinds()) {
        SCOPED_TRACE(kind.name);
        Simulator sim;
        Device& device = sim.addDevice(DeviceFacts{.screenWidth = 320, .screenHeight = 480});
        std::shared_ptr<UIWindow> window;
        std::shared_ptr<GADNativeAdContainerView> container;
        std::shared_ptr<ContainerAdapterAd> adapterAd;
        std::vector<std::shared_ptr<UIView>> assetViews;
        device.run([&] {
            auto app = UIApplication::sharedApplication();
            app->simulateEnterBackground();
            app->simulateEnterForeground();
            window = std::make_shared<UIWindow>(UIScreen::mainScreen()->bounds());
            window->makeKeyAndVisible();
            container = kind.make(CGRectMake(0, 0, 320, 400));
            // One 40-point row per asset, from the top.
            for (std::size_t i = 0; i < kind.assets.size(); ++i) {
                // Labels need no extra setting, as a UILabel has user interaction disabled by
                // default. Eight rows of 40 points take 320 of the container's 400, so every row
                // can be tapped.
                auto label = std::make_shared<UILabel>(CGRectMake(0, 40.0 * i, 200, 40));
                container->addSubview(label);
                kind.assets[i].first(*container, label);
                assetViews.push_back(label);
            }
            adapterAd = std::make_shared<ContainerAdapterAd>();
            auto mediated = std::make_shared<GADMediatedNativeAd>();
            mediated->setAd(adapterAd);
            EXPECT_TRUE(kind.show(container, mediated));
            EXPECT_TRUE(container->nativeAdViewPolicy()->attributionView()->isHidden()) << "no attribution";
            window->addSubview(container);  // visible at once
            window->layoutIfNeeded();
        });
        EXPECT_EQ(adapterAd->log, (std::vector<std::string>{"impression", "rendered"}));
        adapterAd->log.clear();

        std::vector<std::string> expected;
        for (std::size_t i = 0; i < kind.assets.size(); ++i) {
            // Row i covers 40i to 40i + 40, and the tap goes to its middle: 20 for the first row,
            // 60 for the second. The labels are 200 wide, so x 100 is inside and the later tap at
            // x 300 is beside them.
            device.run([&] { UITouchDriver(window).tap(CGPointMake(100, 40.0 * i + 20)); });
            expected.push_back("click " + kind.assets[i].second);
        }
        device.run([&] { UITouchDriver(window).tap(CGPointMake(300, 20)); });
        expected.push_back("click " + kind.background);
        EXPECT_EQ(adapterAd->log, expected);
        // The views are released inside device.run before the simulator, which is local to this
        // round of the loop, is destroyed.
        device.run([&] {
            container.reset();
            window.reset();
        });
    }
}

// The same ad object is given to up to two container views, which come into sight in different
// orders. In the fourth case both are seen, one after the other, so the count has to be kept for
// the ad and not for each view. It is checked at two ends: the ping to the server and the report
// to the adapter.
TEST(NativeAdContainers, AMediatedAdCountsOneImpressionHoweverManyViewsItIsRegisteredTo) {
    struct Case {
        const char* name;
        bool firstOutOfSight;  // the first container starts below the window's edge
        bool secondInSight;    // then a second container shows the ad in sight
        bool scrollFirstIn;    // then the first container scrolls into sight
    };
    const std::vector<Case> cases{
        {"one view in sight", false, false, false},
        {"one view out of sight, then scrolled in", true, false, true},
        {"out of sight, then another view in sight", true, true, false},
        {"out of sight, then another view in sight, then the first scrolled in", true, true, true},
        {"two views in sight", false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        adstest::NativeHost host;
        auto script = std::make_shared<RecordingAdapterScript>();
        script->answer = RecordingAdapterScript::Answer::NativeAd;
        std::shared_ptr<ContainerAdapterAd> network;
        host.run([&] {
            // The class name must match the one in the served mediation response, and the
            // registration has to come before the load that looks it up.
            RecordingAdapter::registerAs(host.device.classRegistry(), "NetAdapter", RecordingAdapter::Kind::Current,
                                         script);
            network = std::make_shared<ContainerAdapterAd>();
            script->nativeAd = network;
        });
        host.serve(AdServer::mediationAd(R"({"ad_type":"native","ad_networks":[{"id":"7","adapters":["NetAdapter"]}]})"));
        ASSERT_TRUE(host.loadAndSettle());
        auto ad = host.publisher->last<GADNativeAppInstallAd>();
        ASSERT_TRUE(ad);
        // Loading alone must not ping. This also makes the count at the end belong entirely to the
        // views shown below.
        ASSERT_EQ(host.server.requestsTo("/imp").size(), 0u);

        std::shared_ptr<UIView> holder;
        std::shared_ptr<GADNativeAppInstallAdView> first, second;
        host.run([&] {
            // A clipping holder the host scrolls; it starts below the window.
            holder = std::make_shared<UIView>(CGRectMake(0, c.firstOutOfSight ? 600 : 0, 320, 250));
            holder->setClipsToBounds(true);
            host.controller->view()->addSubview(holder);
            first = GADNativeAppInstallAdView::initWithFrame(CGRectMake(0, 0, 320, 250));
            first->setNativeAppInstallAd(ad);
            holder->addSubview(first);
            host.window->layoutIfNeeded();
        });
        // Lets simulated time pass so that a monitor, where one is running, takes samples between
        // the steps rather than only after the last one.
        host.sim.advance(2);
        if (c.secondInSight) {
            host.run([&] {
                second = GADNativeAppInstallAdView::initWithFrame(CGRectMake(0, 300, 320, 200));
                second->setNativeAppInstallAd(ad);
                host.controller->view()->addSubview(second);
                host.window->layoutIfNeeded();
            });
            host.sim.advance(2);
        }
        if (c.scrollFirstIn) {
            // The holder moves to y 20 to 270, clear of the second view, which starts at y 300.
            // Where both are shown, neither covers the other.
            host.run([&] { holder->setFrame(CGRectMake(0, 20, 320, 250)); });
            host.sim.advance(2);
        }
        host.sim.runUntilIdle();
        const auto pings = host.server.requestsTo("/imp");
        EXPECT_EQ(pings.size(), 1u) << "the mediation impression ping";
        // Looping over the pings rather than indexing the first keeps a failed count from turning
        // into an access past the end.
        for (const auto& ping : pings) EXPECT_NE(ping.target.find("ad_network_id=7"), std::string::npos) << ping.target;
        EXPECT_EQ(std::count(network->log.begin(), network->log.end(), "impression"), 1);
        host.run([&] {
            first.reset();
            second.reset();
            holder.reset();
        });
    }
}

// Runs an app install ad from the served JSON to the clicks recorded in the support page. One tap
// goes to the headline and one to the badge icon, and each has to appear in the page's list, cause
// its tracking requests and open a URL.
TEST(NativeAdContainers, AnAppInstallAdFromTheServerShowsRecordsItsImpressionAndClicksThroughThePage) {
    adstest::NativeHost host;
    nlohmann::json served = host.appInstallAd();
    // The braces build an array with one object in it: the inner list of key and value pairs
    // becomes the object, and the outer braces make the array.
    served["tracking_urls_and_actions"]["click_actions"] = {{{"url", "https://harbour.test/app"}, {"a", "app"}}};
    host.serveNative(served);
    ASSERT_TRUE(host.loadAndSettle());
    auto ad = host.publisher->last<GADNativeAppInstallAd>();
    ASSERT_TRUE(ad);
    std::shared_ptr<GADNativeAppInstallAdView> view;
    std::shared_ptr<UILabel> headline;
    CGPoint badgeIcon{}, onHeadline{};
    host.run([&] {
        auto app = UIApplication::sharedApplication();  // the host's app is in front
        app->simulateEnterBackground();
        app->simulateEnterForeground();
        view = GADNativeAppInstallAdView::initWithFrame(CGRectMake(0, 100, 320, 200));
        headline = std::make_shared<UILabel>(CGRectMake(10, 10, 200, 30));
        headline->setText(*ad->headline());
        view->addSubview(headline);
        view->setHeadlineView(headline);
        view->setNativeAppInstallAd(ad);
        host.controller->view()->addSubview(view);
        host.window->layoutIfNeeded();
        auto badge = view->nativeAdViewPolicy()->attributionView();
        EXPECT_FALSE(badge->isHidden());
        EXPECT_EQ(badge->textView()->text(), "Ad");
        EXPECT_EQ(badge->iconView()->views().size(), 1u);
        // The point (20, 20) is inside the headline, which covers x 10 to 210 and y 10 to 40 of
        // the view. It is converted to the window for the touch, and the page must report it as
        // (20, 20) again, in the view's own coordinates.
        onHeadline = view->convertPointToView(CGPointMake(20, 20), nullptr);
        // The icon view's frame is in the badge's coordinates, so the conversion has to start from
        // the badge and not from the ad view.
        badgeIcon = badge->convertPointToView(
            CGPointMake(CGRectGetMidX(badge->iconView()->frame()), CGRectGetMidY(badge->iconView()->frame())), nullptr);
    });
    host.sim.runUntilIdle();
    EXPECT_EQ(host.server.requestsTo("/imp").size(), 1u) << "the impression ping";

    // A baseline, so that the final check counts only the requests these two taps cause: two for
    // each tap, four together.
    const std::size_t clicksBefore = host.server.requestsTo("/click").size();
    host.run([&] { UITouchDriver(host.window).tap(onHeadline); });
    // The first click is allowed to finish before the second tap, so the page's list keeps the
    // order of the taps and can be read by index.
    host.sim.runUntilIdle();
    host.run([&] { UITouchDriver(host.window).tap(badgeIcon); });
    host.sim.runUntilIdle();
    nlohmann::json clicks = nlohmann::json::parse(host.inSupportPage(ad, "JSON.stringify(ZIZE_clicks)"));
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(clicks[0]["click"]["asset"], "2001");
    EXPECT_EQ(clicks[0]["click_point"], (nlohmann::json{{"x", 20}, {"y", 20}}));
    EXPECT_EQ(clicks[0]["view_rectangles"]["2001"],
              (nlohmann::json{{"x", 10}, {"y", 10}, {"width", 200}, {"height", 30}}));
    EXPECT_EQ(clicks[1]["click"]["asset"], "2009");
    // Each tap is a click the page tracks and carries out, as a person's.
    EXPECT_EQ(host.server.requestsTo("/click").size(), clicksBefore + 4);
    host.run([&] { EXPECT_EQ(UIApplication::sharedApplication()->openedURLs().size(), 2u); });
    host.run([&] { view.reset(); });
}

}  // namespace
