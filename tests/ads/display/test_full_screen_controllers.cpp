/*
 * Takes interstitial, expanded-banner and supplemental screens up and down on a simulated device
 * and compares the events heard with an expected sequence. The usual path is to build a world,
 * present its controller, act inside run, and advance the clock by a second so that the transition
 * and its callbacks land before the checks. The page in the slot's ad view records what it is told
 * in a script array, which lets a test check the page's side as well as the native events. A
 * controller holds itself while it is up, so it must give the screen back before dropping the last
 * reference can free it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ads/display/GADAdAppViewController.h"
#include "ads/display/GADAdView.h"
#include "ads/display/GADAdViewDelegate.h"
#include "ads/display/GADIntrinsicImages.h"
#include "ads/display/GADOpener.h"
#include "ads/display/GADOverlayPresenters.h"
#include "ads/loading/GADAd.h"
#include "ads/measurement/GADStatisticDictionary.h"
#include "platform/avfoundation/AVAudioSession.h"
#include "platform/foundation/NSURL.h"
#include "platform/messageui/MFMailComposeViewController.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImageView.h"
#include "tests/ads/display/AdViewFixture.h"
#include "tests/ads/display/FullScreenWorld.h"
#include "tests/support/Finger.h"

namespace adstest {
namespace {

using Log = std::vector<std::string>;
// One whole takeover, in order. Tests compare the log for equality, so a repeated, missing or
// misplaced event fails as surely as a wrong one.
const Log kShownAndGone = {"full screen", "will present", "will dismiss", "full screen over", "did dismiss"};

// An interstitial of the world's slot, its page recording what it hears.
struct InterstitialWorld : FullScreenWorld {
    // Swaps the world's slot for a recording one. The old slot is cancelled before it is replaced,
    // and the new one needs both its owner and its placement, since presentation is refused
    // without a placement. The controller is made only after the page has loaded, so the page's
    // script is ready to record when the screen comes up.
    explicit InterstitialWorld(bool mraid = false) {
        run([&] {
            auto recording = GADSlot::create<RecordingSlot>();
            recording->mraid = mraid;
            slot->cancelPendingAndFutureActions();
            slot = recording;
            owner->own(slot);
            slot->setPlacement(owner);
            slot->adView()->loadHTMLStringBaseURL(kRecordingPage, NSURL::URLWithString("https://ad.test/i.html"));
        });
        host.sim.runUntilIdle();
        run([&] { controller = GADInterstitialViewController::initWithSlot(slot); });
        // Whatever was heard during setup is dropped here, so each test's log starts with its own
        // presentation.
        heard().clear();
    }
    // A screen still up holds itself until it is given back.
    ~InterstitialWorld() {
        run([&] {
            // A null retainCycle means the screen is not up, either closed by the test or never
            // shown, and then there is nothing to relinquish. Otherwise the dismissal gets a
            // second to finish before the last reference goes.
            if (controller && controller->retainCycle()) controller->relinquishScreenWithCompletion(nullptr);
        });
        advance(1);
        run([&] { controller.reset(); });
    }
    // For presentations that must succeed. Tests of a refused presentation call the controller
    // directly, because this helper fails when the call returns false.
    void present() {
        run([&] { EXPECT_TRUE(controller->presentFromViewControllerCompletion(root, nullptr)); });
        advance(1);
    }
    // Joins the recorded messages with "|" in the order they arrived, so a test can look for a
    // message by substring and compare two positions to learn which came first.
    std::string page() {
        std::string out;
        run([&] { out = slot->adView()->stringByEvaluatingJavaScriptFromString("got.join('|')"); });
        return out;
    }
    std::shared_ptr<GADInterstitialViewController> controller;
};

TEST(GADFullScreenControllerTest, AnInterstitialComesUpAndGoesOnceWhicheverWayItIsClosed) {
    enum class Way { CloseButton, PageClose, Foreground };
    for (Way way : {Way::CloseButton, Way::PageClose, Way::Foreground}) {
        SCOPED_TRACE(static_cast<int>(way));
        InterstitialWorld w;
        w.present();
        w.run([&] {
            EXPECT_EQ(w.root->presentedViewController(), w.controller);
            EXPECT_EQ(w.slot->adView()->superview(), w.controller->view());
            EXPECT_EQ(w.controller->placement(), w.owner);
            EXPECT_TRUE(w.controller->view()->isUserInteractionEnabled());
        });
        EXPECT_NE(w.page().find("onshow"), std::string::npos);
        // Weak references are taken while the screen is up, because the controller may let go of
        // its parts as it closes. Strong ones would keep the objects alive and defeat the expiry
        // checks at the end.
        std::weak_ptr<GADViewController> controller = w.controller;
        std::weak_ptr<GADIntermission> intermission = w.controller->intermission();
        std::weak_ptr<GADOverlayPresenting> presenter = w.controller->presenter();
        if (way == Way::CloseButton) {
            // A finger on the close button under another view presses nothing.
            w.run([&] { tapWhereSeenUnderACover(w.controller->closeButton()); });
            w.advance(1);
            EXPECT_EQ(w.heard(), (Log{"full screen", "will present"}));
        }
        w.run([&] {
            switch (way) {
                case Way::CloseButton: tapWhereSeen(w.controller->closeButton()); break;
                // The page asks to be closed by adding an iframe with a gmsg address: the request
                // travels as a navigation of the page, with no call on the controller.
                case Way::PageClose: w.slot->adView()->stringByEvaluatingJavaScriptFromString(
                                         "var f = document.createElement('iframe'); f.src = 'gmsg://x/close';"
                                         "document.body.appendChild(f);");
                    break;
                case Way::Foreground:
                    UIApplication::sharedApplication()->simulateEnterBackground();
                    break;
            }
        });
        w.advance(1);
        // This way takes two steps with time between them. The switch above only sends the
        // application to the background; the return to the foreground has to follow before the log
        // is checked.
        if (way == Way::Foreground) {
            w.run([&] { UIApplication::sharedApplication()->simulateEnterForeground(); });
            w.advance(1);
        }
        EXPECT_EQ(w.heard(), kShownAndGone);
        EXPECT_NE(w.page().find("onhide"), std::string::npos);
        EXPECT_EQ(w.root->presentedViewController(), nullptr);
        // The test's own reference is the last one expected to remain, so resetting it must free
        // the controller at once. The world's destructor then finds a null controller and skips
        // its cleanup.
        w.run([&] {
            EXPECT_EQ(w.controller->adView(), nullptr) << "the slot keeps its ad view";
            w.controller.reset();
        });
        EXPECT_TRUE(controller.expired()) << "nothing of a closed takeover stays alive";
        EXPECT_TRUE(intermission.expired());
        EXPECT_TRUE(presenter.expired());
    }
}

// The opener is pointed at the interstitial's controller, so the mail sheet comes up on top of the
// ad and not on the root. Neither its arrival nor its end may add an event: the log stays at two
// entries until the ad itself is closed, and only then grows to the five of kShownAndGone.
TEST(GADFullScreenControllerTest, ASheetOpenedFromTheAdIsPartOfTheSameTakeover) {
    InterstitialWorld w;
    w.present();
    std::shared_ptr<MFMailComposeViewController> sheet;
    w.run([&] {
        auto opener = w.controller->adViewDelegate()->opener();
        opener->setViewController(w.controller);
        opener->openEmailComposer(NSURL::URLWithString("mailto:ann@x.test"));
        sheet = std::dynamic_pointer_cast<MFMailComposeViewController>(w.controller->presentedViewController());
    });
    ASSERT_NE(sheet, nullptr);
    w.advance(1);
    w.run([&] { EXPECT_TRUE(sheet->simulateFinish(MFMailComposeResultCancelled)); });
    w.advance(1);
    EXPECT_EQ(w.heard(), (Log{"full screen", "will present"})) << "the ad is still up";
    w.run([&] {
        sheet.reset();
        w.controller->closeButtonPressed();
    });
    w.advance(1);
    EXPECT_EQ(w.heard(), kShownAndGone);
}

// The close request is delivered a full second before presentation, when there is no screen to
// dismiss. It must not be remembered and applied to the screen that comes later, nor make the
// controller drop its ad view.
TEST(GADFullScreenControllerTest, APageThatClosesBeforeItsInterstitialIsShownIsStillShownWhole) {
    InterstitialWorld w;
    w.run([&] {
        w.slot->adView()->stringByEvaluatingJavaScriptFromString(
            "var f = document.createElement('iframe'); f.src = 'gmsg://x/close'; document.body.appendChild(f);");
    });
    w.advance(1);
    w.present();
    w.run([&] {
        EXPECT_EQ(w.root->presentedViewController(), w.controller);
        EXPECT_EQ(w.controller->adView().get(), w.slot->adView().get()) << "nothing was given back, so the ad stays";
        EXPECT_EQ(w.slot->adView()->superview().get(), w.controller->view().get());
    });
}

TEST(GADFullScreenControllerTest, WithoutARootOrAPlacementNothingHappens) {
    InterstitialWorld w;
    w.run([&] {
        EXPECT_FALSE(w.controller->presentFromViewControllerCompletion(nullptr, nullptr));
        // The placement owns the screen: a refused screen must not hold it.
        EXPECT_EQ(w.controller->placement(), nullptr);
        // From here the root is valid and just the placement is missing, so the second refusal can
        // come from the placement alone.
        w.slot->setPlacement(nullptr);
        EXPECT_FALSE(w.controller->presentFromViewControllerCompletion(w.root, nullptr));
        // A refusal must leave no trace of a started presentation. If retainCycle were set, the
        // controller would hold itself with no dismissal to end it.
        EXPECT_TRUE(w.controller->view()->isUserInteractionEnabled());
        EXPECT_EQ(w.controller->retainCycle(), nullptr);
        EXPECT_EQ(w.root->presentedViewController(), nullptr);
        EXPECT_EQ(GADInterstitialViewController::initWithSlot(nullptr), nullptr);
        EXPECT_EQ(GADExpandedAdAppViewController::initWithAdView(nullptr), nullptr);
    });
    w.advance(1);
    EXPECT_TRUE(w.heard().empty());
}

TEST(GADFullScreenControllerTest, TheCloseButtonFollowsCustomCloseAndMRAID) {
    struct Case {
        const char* name;
        bool mraid;
        bool custom;
        bool visible;
        CGRect frame;
    };
    // The plain button sits in the left corner at 32 by 32. The MRAID one is 50 wide and starts at
    // x = 270, so it ends at 320. Custom close changes the image and not the frame: rows with the
    // same mraid value share one frame.
    const std::vector<Case> cases = {
        {"plain", false, false, true, CGRectMake(0, 0, 32, 32)},
        {"MRAID", true, false, true, CGRectMake(270, 0, 50, 50)},
        {"MRAID drawing its own", true, true, false, CGRectMake(270, 0, 50, 50)},
        // A creative that never closes itself must not trap the person.
        {"drawing its own without MRAID", false, true, false, CGRectMake(0, 0, 32, 32)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InterstitialWorld w(c.mraid);
        w.run([&] { w.controller->setUseCustomClose(c.custom); });
        w.present();
        w.run([&] {
            auto button = w.controller->closeButton();
            auto images = GADIntrinsicImages::sharedInstance();
            ASSERT_EQ(button->superview(), w.controller->view());
            EXPECT_EQ(button->superview()->subviews().back(), button) << "in front of the ad";
            EXPECT_EQ(button->imageForState(UIControlStateNormal), c.visible ? images->closeButton() : images->transparentImage());
            EXPECT_TRUE(CGRectEqualToRect(button->frame(), c.frame));
            EXPECT_EQ(button->accessibilityLabel(), "Close Advertisement");
            // For the plain frame the middle is (16, 16), for the MRAID one (295, 25). The hit
            // test must find the button there even when its image is transparent, because custom
            // close hides the picture and leaves the button working.
            const CGPoint middle = CGPointMake(CGRectGetMidX(c.frame), CGRectGetMidY(c.frame));
            EXPECT_EQ(w.controller->view()->hitTestWithEvent(middle, nullptr), button) << "tappable";
            // Switched back, the visible close image returns.
            w.controller->setUseCustomClose(c.custom);
            w.controller->setUseCustomClose(false);
            EXPECT_EQ(button->imageForState(UIControlStateNormal), images->closeButton());
        });
    }
}

TEST(GADFullScreenControllerTest, ReturningFromAClickThroughKeepsTheScreenOnceUnlessItDrawsItsOwnClose) {
    for (bool custom : {false, true}) {
        SCOPED_TRACE(custom ? "custom close" : "close button");
        InterstitialWorld w;
        w.run([&] {
            w.slot->setState(6);
            w.controller->setUseCustomClose(custom);
        });
        w.present();
        // One trip to another application and back. The opener's flag is set before the background
        // step, since it is what tells a click-through from the person simply leaving.
        auto away = [&] {
            w.run([&] {
                w.controller->adViewDelegate()->opener()->setDidOpenAnotherApplication(true);
                UIApplication::sharedApplication()->simulateEnterBackground();
            });
            w.advance(1);
            w.run([&] { UIApplication::sharedApplication()->simulateEnterForeground(); });
            w.advance(1);
        };
        w.run([&] { EXPECT_TRUE(w.controller->isLoaded()); });
        away();
        // With the standard close button the first return keeps the screen and clears the flag, so
        // a second trip without a click closes it like any other return. With custom close the
        // first return already closes it, and this block is skipped.
        if (!custom) {
            EXPECT_EQ(w.root->presentedViewController(), w.controller) << "kept once";
            EXPECT_FALSE(w.controller->adViewDelegate()->opener()->didOpenAnotherApplication());
            w.run([&] { UIApplication::sharedApplication()->simulateEnterBackground(); });
            w.advance(1);
            w.run([&] { UIApplication::sharedApplication()->simulateEnterForeground(); });
            w.advance(1);
        }
        EXPECT_EQ(w.root->presentedViewController(), nullptr);
        EXPECT_EQ(w.heard(), kShownAndGone);
    }
}

TEST(GADFullScreenControllerTest, ARecordingAudioSessionPlaysAlongWhileTheAdIsUpAndIsPutBack) {
    for (bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "the change fails" : "the change works");
        InterstitialWorld w;
        w.run([&] {
            AVAudioSession::sharedInstance()->setCategory(AVAudioSessionCategoryRecord);
            // Armed after the line above has set the recording category; armed earlier, the
            // failure would be used up by that setup call and not by the presentation.
            if (failing) AVAudioSessionDriver::failNextCategorySet(w.host.device, NSError::make("audio", 1));
        });
        w.present();
        w.run([&] {
            EXPECT_EQ(AVAudioSession::sharedInstance()->category(),
                      failing ? AVAudioSessionCategoryRecord : AVAudioSessionCategoryPlayAndRecord);
            // The original category is remembered only when the change succeeded, and its presence
            // decides whether there is anything to restore.
            EXPECT_EQ(w.controller->originalAudioSessionCategory().has_value(), !failing);
            // After a failed change the category is moved to a third value, so the check below can
            // tell "left alone" from "put back": restoring would show Record, while leaving it
            // alone shows Playback.
            if (failing) AVAudioSession::sharedInstance()->setCategory(AVAudioSessionCategoryPlayback);
            w.controller->relinquishScreenWithCompletion(nullptr);
            EXPECT_EQ(AVAudioSession::sharedInstance()->category(),
                      failing ? AVAudioSessionCategoryPlayback : AVAudioSessionCategoryRecord);
        });
        w.advance(1);
    }
}

// Expanding moves the banner itself into the new screen and leaves a rendered image in its old
// place, at the same frame of (0, 100, 320, 50). Closing must return the banner's superview, frame
// and view controller to what they were.
TEST(GADFullScreenControllerTest, AnExpandedBannerLeavesAStillImageAndComesBackWhereItWas) {
    FullScreenWorld w;
    std::shared_ptr<GADAdView> banner;
    std::shared_ptr<GADExpandedAdAppViewController> expanded;
    std::weak_ptr<UIImageView> still;
    w.run([&] {
        banner = GADAdView::create(CGRectMake(0, 100, 320, 50));
        w.root->view()->addSubview(banner);
        banner->setViewController(w.root);
        expanded = GADExpandedAdAppViewController::initWithAdView(banner);
        expanded->setSlot(w.slot);
        expanded->presentFromViewControllerCompletion(w.root, nullptr);
        EXPECT_EQ(banner->superview(), expanded->view());
        EXPECT_EQ(banner->viewController(), expanded);
        // Held weakly so that the test does not prolong the image's life: it has to outlast the
        // closing, yet go when the expanded controller is released.
        still = expanded->renderedBanner();
        ASSERT_FALSE(still.expired());
        EXPECT_EQ(still.lock()->superview(), w.root->view());
        EXPECT_TRUE(CGRectEqualToRect(still.lock()->frame(), CGRectMake(0, 100, 320, 50)));
        EXPECT_TRUE(expanded->isLoaded());
    });
    w.advance(1);
    w.run([&] { expanded->closeButtonPressed(); });
    w.advance(1);
    w.run([&] {
        EXPECT_EQ(banner->superview(), w.root->view());
        EXPECT_TRUE(CGRectEqualToRect(banner->frame(), CGRectMake(0, 100, 320, 50)));
        EXPECT_EQ(banner->viewController(), w.root);
        EXPECT_EQ(w.root->view()->subviews().back(), banner) << "over its still image";
        EXPECT_EQ(still.lock()->superview(), w.root->view()) << "the still image stays until the screen goes";
        expanded.reset();
        EXPECT_TRUE(still.expired());
        banner.reset();
    });
    EXPECT_EQ(w.heard(), kShownAndGone);
}

// Two pages listen here: the supplemental screen's own, loaded through loadHTMLBaseURL, and the
// banner's in the slot's ad view. Both are told of the expanded state, and the banner's page hears
// "default" once the screen is given back.
TEST(GADFullScreenControllerTest, ASupplementalScreenTellsItsOwnPageAndTheBannerItsStates) {
    InterstitialWorld w;
    std::shared_ptr<GADSupplementalAdAppViewController> supplemental;
    w.run([&] {
        supplemental = GADSupplementalAdAppViewController::init();
        supplemental->setSlot(w.slot);
        supplemental->loadHTMLBaseURL(std::string(kRecordingPage), nullptr);
        supplemental->presentFromViewControllerCompletion(w.root, nullptr);
    });
    w.advance(1);
    std::string own;
    w.run([&] { own = supplemental->adView()->stringByEvaluatingJavaScriptFromString("got.join('|')"); });
    EXPECT_NE(own.find("onReadyEventReceived"), std::string::npos);
    // Positions in the joined text follow arrival order, so the ready event has to reach the page
    // before the state change does.
    EXPECT_LT(own.find("onReadyEventReceived"), own.find("\"state\":\"expanded\""));
    EXPECT_NE(own.find("\"visible\":\"1\""), std::string::npos) << own;
    EXPECT_NE(w.page().find("\"state\":\"expanded\""), std::string::npos);
    w.run([&] { supplemental->relinquishScreenWithCompletion(nullptr); });
    w.advance(1);
    EXPECT_NE(w.page().find("\"state\":\"default\""), std::string::npos);
    // Unlike a closed interstitial, this screen keeps its ad view after relinquishing, so its page
    // can still be asked what it heard before the controller is released.
    w.run([&] {
        EXPECT_NE(supplemental->adView()->stringByEvaluatingJavaScriptFromString("got.join('|')").find("\"visible\":\"0\""),
                  std::string::npos);
        supplemental.reset();
    });
    EXPECT_EQ(w.heard(), kShownAndGone);
}

TEST(GADFullScreenControllerTest, ALandscapeInterstitialTurnsTheInterfaceAndItsPageHearsIt) {
    InterstitialWorld w;
    // The mask has one bit per interface orientation: 24 = 8 + 16 sets bits 3 and 4, the two
    // landscapes. The interface has to turn to one of them, LandscapeRight, whose value 3 is also
    // what the page's ad view reports.
    w.run([&] { w.controller->setSupportedOrientations(24); });
    w.present();
    w.run([&] {
        EXPECT_EQ(UIApplication::sharedApplication()->statusBarOrientation(), UIInterfaceOrientation::LandscapeRight);
        EXPECT_EQ(w.slot->adView()->orientation(), 3) << "the page is told the orientation it appeared in";
    });
}

TEST(GADFullScreenControllerTest, OrientationsAndTheDismissalRecord) {
    InterstitialWorld w;
    w.run([&] {
        auto c = w.controller;
        // The default of 30 = 2 + 4 + 8 + 16 allows all four orientations. The two setters treat
        // zero differently: setSupportedOrientations ignores it and keeps 24, while
        // setSupportedInterfaceOrientations stores it.
        EXPECT_EQ(c->supportedInterfaceOrientations(), 30u);
        c->setSupportedOrientations(24);
        c->setSupportedOrientations(0);
        EXPECT_EQ(c->supportedInterfaceOrientations(), 24u);
        c->setSupportedInterfaceOrientations(0);
        EXPECT_EQ(c->supportedInterfaceOrientations(), 0u);
    });
    std::shared_ptr<GADAd> ad;
    w.run([&] {
        ad = std::make_shared<GADAd>();
        w.slot->setAd(ad);
        // The controller was never presented, so it does not hold itself and this reset destroys
        // it. The dismissal time is recorded as it goes, which is why the ad is put into the slot
        // first and kept here to be read afterwards.
        w.controller.reset();
    });
    w.advance(1);
    w.run([&] {
        EXPECT_TRUE(ad->statistics()->objectForKeyedSubscript("tlanding_page_load_dismiss").isNumber());
        EXPECT_TRUE(ad->statistics()->objectForKeyedSubscript("tclick").isNull()) << "no click to pair it with";
        ad.reset();
    });
}

}  // namespace
}  // namespace adstest
