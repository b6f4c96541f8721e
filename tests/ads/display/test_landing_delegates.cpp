/*
 * Checks the delegates behind landing pages: what they count and stamp in the ad's statistics,
 * when they ping clicks, how they switch MRAID interception and which message handlers they
 * register. LandingTest gives a recording slot an ad with empty statistics, and navigate() hands a
 * navigation straight to a delegate without loading a page. Whole page loads go through load(),
 * after which the statistics or the slot's calls are read. One test covers the view itself, which
 * can save its place and return to it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ads/display/GADAdAppViewController.h"
#include "ads/display/GADBrowserViewController.h"
#include "ads/display/GADMRAIDInterceptor.h"
#include "ads/measurement/GADStatisticDictionary.h"
#include "platform/foundation/NSUserDefaults.h"
#include "tests/ads/display/AdViewFixture.h"

using namespace adstest;

namespace {

class RecordingBrowser : public GADBrowserViewController {
public:
    int refreshes = 0;
    // Counts the refreshes in place of the real toolbar work.
    void refreshToolbar() override { ++refreshes; }
};

// A landing page shown by a web app or the in-app browser, its slot's ad keeping statistics.
class LandingTest : public AdViewTest {
protected:
    LandingTest() {
        run([&] {
            slot = std::make_shared<RecordingSlot>();
            slot->setAdType(GADAdType::initWithAdSize(kGADAdSizeBanner));
            // The statistics belong to the ad, so the slot needs an ad before they can be set or
            // read through stat().
            slot->setAd(std::make_shared<GADAd>());
            slot->ad()->setStatistics(GADStatisticDictionary::create());
        });
    }
    Value stat(const std::string& key) {
        Value v;
        run([&] { v = slot->ad()->statistics()->objectForKeyedSubscript(key); });
        return v;
    }
    // Only asks the delegate whether the load may start. The answer is dropped, since the tests
    // look at the side effects.
    void navigate(const std::shared_ptr<GADAdViewDelegate>& d, const std::string& url, UIWebViewNavigationType type) {
        run([&] { d->adViewShouldStartLoadWithRequestNavigationType(adView, NSURLRequest::requestWithURL(NSURL::URLWithString(url)), type); });
    }
    std::shared_ptr<RecordingSlot> slot;
};

TEST_F(LandingTest, BrowserCountsLinkAndFormNavigationsAndStampsTheLandingPage) {
    std::shared_ptr<GADBrowserAdView> browserView;
    std::shared_ptr<RecordingBrowser> browser;
    std::shared_ptr<GADBrowserAdViewDelegate> delegate;
    run([&] {
        browserView = GADBrowserAdView::create(CGRectMake(0, 0, 320, 400));
        // A plain controller is not accepted and viewController() stays null. Only a browser
        // controller, as set below, is kept.
        browserView->setViewController(std::make_shared<UIViewController>());
        EXPECT_EQ(browserView->viewController(), nullptr);
        browser = std::make_shared<RecordingBrowser>();
        browser->setSlot(slot);
        browserView->setViewController(browser);
        delegate = GADBrowserAdViewDelegate::create();
        browserView->setDelegate(delegate);
        // Replaces the fixture's view, because navigate() passes adView to the delegate and the
        // last line clears the delegate through it.
        adView = browserView;
    });
    // The scheme picks the counter: the http link makes plpnc 1, and the https form and https link
    // make plpsnc 2. The other two navigations, of type Other and Reload, add to neither.
    navigate(delegate, "http://a.test/", UIWebViewNavigationTypeLinkClicked);
    navigate(delegate, "https://a.test/", UIWebViewNavigationTypeFormSubmitted);
    navigate(delegate, "https://a.test/", UIWebViewNavigationTypeLinkClicked);
    navigate(delegate, "https://a.test/", UIWebViewNavigationTypeOther);
    navigate(delegate, "http://a.test/", UIWebViewNavigationTypeReload);
    host.sim.runUntilIdle();
    EXPECT_EQ(stat("plpnc"), Value(1));
    EXPECT_EQ(stat("plpsnc"), Value(2));
    load("<html><body></body></html>");
    Value start = stat("tlanding_page_load_start");
    EXPECT_TRUE(start.isNumber());
    EXPECT_TRUE(stat("tlanding_page_load_end").isNumber());
    // One page load refreshes the toolbar twice, and the five navigations before it not at all.
    EXPECT_EQ(browser->refreshes, 2);
    // Without this second both loads could carry the same time, and a kept start could not be told
    // from a new one.
    host.sim.advance(1);
    load("<html><body></body></html>");
    EXPECT_EQ(stat("tlanding_page_load_start"), start);  // kept from the first page
    EXPECT_NE(stat("tlanding_page_load_end"), start);
    run([&] { adView->setDelegate(nullptr); });
}

TEST_F(LandingTest, WebAppPingsClicksAndPairsEveryInterceptionSwitch) {
    std::shared_ptr<GADAdAppViewController> controller;
    std::shared_ptr<GADAdAppAdViewDelegate> delegate;
    run([&] {
        controller = std::make_shared<GADAdAppViewController>();
        controller->setSlot(slot);
        delegate = GADAdAppAdViewDelegate::initWithAdAppViewController(controller);
        adView->setDelegate(delegate);
    });
    // Of these two navigations only the clicked link pings, so a single call is expected.
    navigate(delegate, "https://a.test/", UIWebViewNavigationTypeLinkClicked);
    navigate(delegate, "https://a.test/", UIWebViewNavigationTypeOther);
    idle();
    EXPECT_EQ(slot->calls, (std::vector<std::string>{"ping clicks"}));
    // With this default set to "1", the next clicked link adds no ping and the list keeps its
    // single entry.
    run([&] { NSUserDefaults::standardUserDefaults()->setObject(Value("1"), "/vozodo/ads/disable_interstitial_click_ping_on_click_navigation"); });
    navigate(delegate, "https://a.test/", UIWebViewNavigationTypeLinkClicked);
    idle();
    EXPECT_EQ(slot->calls.size(), 1u);

    // Starts without a finish (a load replaced midway), then a finish and a failure.
    run([&] {
        // A delegate holds at most one switch at a time, so two starts in a row still give a count
        // of 1.
        delegate->adViewDidStartLoad(adView);
        delegate->adViewDidStartLoad(adView);
        EXPECT_EQ(GADMRAIDInterceptor::enabledCount(), 1);
        delegate->adViewDidFinishLoad(adView);
        // The finish has already released the switch, so this failure must not release it again
        // and take the count below 0.
        delegate->adViewDidFailLoadWithError(adView, NSError{"NSURLErrorDomain", -999, {}});
        EXPECT_EQ(GADMRAIDInterceptor::enabledCount(), 0);
        delegate->adViewDidStartLoad(adView);
        EXPECT_EQ(GADMRAIDInterceptor::enabledCount(), 1);
        // The load is still open here. Once the view and the test have both let go of the
        // delegate, its end must release the switch, as the count is shared by the whole class.
        adView->setDelegate(nullptr);
        delegate.reset();
        EXPECT_EQ(GADMRAIDInterceptor::enabledCount(), 0);
    });
}

TEST_F(LandingTest, SavedPlaceIsRestored) {
    std::shared_ptr<UIView> elsewhere;
    run([&] {
        auto delegate = GADAdViewDelegate::create();
        adView->setDelegate(delegate);
        // Records the superview, frame and delegate, each of which is changed below before the
        // restore.
        adView->saveState();
        elsewhere = std::make_shared<UIView>(CGRectMake(0, 0, 10, 10));
        adView->removeFromSuperview();
        elsewhere->addSubview(adView);
        adView->setFrame(CGRectMake(0, 0, 320, 568));
        adView->setDelegate(nullptr);
        // By now the view sits in another parent at y 0 with no delegate. Had this call
        // overwritten the saved state, all three checks after the restore would fail.
        adView->saveState();  // already saved: kept
        adView->restoreState();
        EXPECT_EQ(adView->superview(), window);
        EXPECT_EQ(adView->frame().origin.y, 100);
        EXPECT_EQ(adView->delegate(), delegate);
        // Restoring uses up the saved state, so a later saveState() can record a new place.
        EXPECT_FALSE(adView->hasSavedState());
        adView->setDelegate(nullptr);
    });
}

}  // namespace

namespace {

std::vector<std::string> classes(const std::shared_ptr<GADAdViewDelegate>& d) {
    std::vector<std::string> out;
    for (auto& h : d->gmsgHandlers()) out.push_back(h->className());
    return out;
}

TEST_F(LandingTest, EachDelegateKindRegistersItsHandlersInOrder) {
    // Handlers that every delegate kind here starts with. The vectors are compared whole, so a
    // change of order fails as well as a missing or extra name.
    const std::vector<std::string> standard = {
        "GADActiveViewGMSGHandler", "GADOpenerGMSGHandler", "GADDefaultGMSGHandler", "GADMRAIDGMSGHandler",
        "GADVideoPlayerGMSGHandler", "GADPrecacheGMSGHandler", "GADCSIGMSGHandler", "GADRewardBasedVideoAdGMSGHandler"};
    // Appends to a copy, which leaves the standard list intact for the next comparison.
    auto with = [&](std::vector<std::string> more) {
        auto all = standard;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    run([&] {
        EXPECT_EQ(classes(GADAdViewDelegate::create()), standard);
        EXPECT_EQ(classes(GADBrowserAdViewDelegate::create()), standard);
        auto banner = GADBannerAdViewDelegate::initWithSlot(slot);
        EXPECT_EQ(classes(banner), with({"GADAppEventGMSGHandler", "GADAdAppGMSGHandler",
                                         "GADSwipeToViewControllerGMSGHandler", "GADDelayPageLoadGMSGHandler"}));
        EXPECT_EQ(banner->opener()->slot(), slot);
        auto controller = std::make_shared<GADAdAppViewController>();
        controller->setSlot(slot);
        EXPECT_EQ(classes(GADAdAppAdViewDelegate::initWithAdAppViewController(controller)), with({"GADAdAppGMSGHandler"}));
        // The same controller now gives a longer list: for an interstitial the app event handler
        // is added, and it comes after the GADAdAppGMSGHandler, the reverse of the banner's order.
        // The type is set before the new delegate is created.
        slot->setAdType(GADAdType::initForInterstitial());
        EXPECT_EQ(classes(GADAdAppAdViewDelegate::initWithAdAppViewController(controller)),
                  with({"GADAdAppGMSGHandler", "GADAppEventGMSGHandler"}));
    });
}

}  // namespace
