/*
 * Drives a GADOpener on a simulated phone and checks what it shows, what leaves the application
 * and in which order everyone concerned hears of it. OpenerWorld connects window, ad view, slot,
 * ad and opener; the slot, the page-error handler, the observer, the event delegate and the
 * resign-active notification all write to the slot's one list, so the order between them can be
 * compared. A test usually taps the ad, calls the opener inside run(), lets simulated time pass
 * and compares the list with kShownInApp, kGone or left(). The tap comes first because the ad's
 * auto-click protection refuses an untouched ad. The last tests work on overlay proxies without
 * the opener.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/display/GADAdView.h"
#include "ads/display/GADAdViewDelegate.h"
#include "ads/display/GADAutoClickProtection.h"
#include "ads/display/GADViewController.h"
#include "ads/display/GADComposeDelegateProxies.h"
#include "ads/display/GADMRAIDCalendarProperties.h"
#include "ads/display/GADMRAIDEventHandling.h"
#include "ads/display/GADOpener.h"
#include "ads/display/GADOverlayProxy.h"
#include "ads/foundation/GADAbsoluteTime.h"
#include "ads/loading/GADAd.h"
#include "ads/measurement/GADStatisticDictionary.h"
#include "platform/eventkit/EKEventEditViewController.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/sim/LoopbackServer.h"
#include "platform/storekit/SKStoreProductViewController.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UITouchDriver.h"
#include "tests/ads/display/AdViewFixture.h"

namespace adstest {
namespace {

using Log = std::vector<std::string>;

// Notes only the errors sent to the page, which is how a refused action shows itself there; the
// other callbacks are left empty so that they do not disturb the order being compared.
class RecordingMRAIDHandler : public GADMRAIDEventHandling {
public:
    explicit RecordingMRAIDHandler(Log& log) : log_(log) {}
    void MRAIDAdDidLoad() override {}
    void MRAIDAdDidUnload() override {}
    void updateVisibility(bool) override {}
    void updatePositionFromView(const std::shared_ptr<UIView>&) override {}
    // The entry puts the action before the message, the reverse of the parameters: "error expand:
    // Expanding an ad ...".
    void handleErrorAction(const std::string& message, const std::string& action) override {
        log_.push_back("error " + action + ": " + message);
    }

private:
    Log& log_;
};

// Marks in the shared log where the opener tells its delegate about a departure or a screen inside
// the application.
class RecordingObserver : public GADOpenerDelegate {
public:
    explicit RecordingObserver(Log& log) : log_(log) {}
    bool didLeaveApplication() override {
        log_.push_back("observer left");
        return true;
    }
    bool didOpenInApplication() override {
        log_.push_back("observer in app");
        return true;
    }

private:
    Log& log_;
};

// Hears the screens and the departure as the slot's owner would, and notes
// at the departure what the opener, the ad and the application show then.
class RecordingEvents : public GADSlotAdEventDelegate {
public:
    explicit RecordingEvents(Log& log) : log_(log) {}
    // Weak because OpenerWorld keeps this object to the end: a strong pointer would hold a
    // released opener and defeat the test that waits for it to expire.
    std::weak_ptr<GADOpener> opener;
    void slotWillPresentScreen(const std::shared_ptr<GADSlot>&) override { log_.push_back("will present"); }
    void slotWillDismissScreen(const std::shared_ptr<GADSlot>&) override { log_.push_back("will dismiss"); }
    void slotDidDismissScreen(const std::shared_ptr<GADSlot>&) override { log_.push_back("did dismiss"); }
    void slotWillLeaveApplication(const std::shared_ptr<GADSlot>& slot) override { log_.push_back("will leave: " + state(slot)); }
    // Flag set, the ad marked as left by a click, URLs opened.
    std::string state(const std::shared_ptr<GADSlot>& slot) const {
        auto o = opener.lock();
        const bool marked = slot && slot->ad() && slot->ad()->statistics()->objectForKeyedSubscript("pclb").boolValue();
        return std::string("flag ") + (o && o->didOpenAnotherApplication() ? "set" : "clear") + ", " +
               (marked ? "marked" : "unmarked") + ", " +
               std::to_string(UIApplication::sharedApplication()->openedURLs().size()) + " opened";
    }

private:
    Log& log_;
};

// The click is counted and its ping sent only after the screen has been announced, and the
// observer hears last. A refused or failed presentation therefore leaves no click behind.
const Log kShownInApp = {"will present", "clicked", "ping clicks", "observer in app"};
const Log kGone = {"will dismiss", "did dismiss"};
// A departure while the application had opened `openedBefore` URLs: the URL
// is handed to the system first (its answer alone tells whether anything
// opens it), then the click is counted, the owner hears, the opener and the
// ad are marked (they stay marked from an earlier departure), and only then
// does the application leave. A departure on a touch that already made a
// click (`counted` false) counts none.
Log left(std::size_t openedBefore = 0, bool counted = true) {
    const std::string before = openedBefore ? "flag set, marked, " : "flag clear, unmarked, ";
    // One more than before even in the "will leave" entry, because the URL is already with the
    // system when the owner hears of it.
    const std::string opened = std::to_string(openedBefore + 1) + " opened";
    Log out = {"observer left", "will leave: " + before + opened, "resigned active: flag set, marked, " + opened};
    if (counted) out.insert(out.begin(), {"clicked", "ping clicks"});
    return out;
}

// Takes its left side by value, so the shared constants stay as they are when a test joins them.
Log operator+(Log a, const Log& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One phone: a host controller in a key window showing a banner-sized ad
// view, the opener serving it for a recording slot whose ad has auto-click
// protection on (reports go to a loopback server), a recording page-error
// handler and a recording observer, all writing to the slot's log.
struct OpenerWorld {
    // The report server is built on host.sim, so host has to be initialized first; the order of
    // the member declarations decides that, not the order written here.
    explicit OpenerWorld(DeviceFacts facts = {}) : host(std::move(facts)), reports(host.sim, "report.test") {
        reports.route("/spam", LoopbackResponse{});
        // Makes product 42 known to the device, so that store pages for it can load and show a
        // name.
        SKStoreProductViewController::addProduct(host.device, 42, "Kivvel Pro");
        run([&] {
            window = std::make_shared<UIWindow>(CGRectMake(0, 0, 320, 568));
            root = std::make_shared<UIViewController>();
            window->setRootViewController(root);
            window->makeKeyAndVisible();
            adView = GADAdView::create(CGRectMake(0, 100, 320, 50));
            root->view()->addSubview(adView);
            slot = std::make_shared<RecordingSlot>();
            slot->setAdView(adView);
            // Events, page-error handler and observer all get a reference to the slot's own list,
            // which is what puts their entries into one order.
            events = std::make_shared<RecordingEvents>(slot->calls);
            slot->setAdEventDelegate(events);
            auto ad = std::make_shared<GADAd>();
            // The placeholder in the report address is filled with the opener's navigation URL,
            // percent-escaped; the first test checks the result.
            ad->setAutoClickProtection(
                std::make_shared<GADAutoClickProtection>(true, reports.url("/spam?u={NAVIGATION_URL}")));
            mraid = std::make_shared<RecordingMRAIDHandler>(slot->calls);
            ad->setMRAIDEventHandler(mraid);
            slot->setAd(ad);
            observer = std::make_shared<RecordingObserver>(slot->calls);
            opener = std::make_shared<GADOpener>();
            // Can only be set once the opener exists; until then the event delegate would report
            // its flag as clear.
            events->opener = opener;
            // The block captures this, so the observer has to be removed in the destructor and the
            // object must stay where it was built.
            resigned = NSNotificationCenter::defaultCenter().addObserverForName(
                UIApplicationWillResignActiveNotification, nullptr, nullptr,
                [this](const NSNotification&) { slot->calls.push_back("resigned active: " + events->state(slot)); });
            opener->setSlot(slot);
            opener->setAdView(adView);
            opener->setViewController(root);
            opener->setNavigationURL("https://ad.test/landing");
            opener->setDelegate(observer);
        });
    }
    // The opener goes first, while the views it works with still exist, and the notification
    // observer is removed before this object's members are gone. Whatever work is left then runs
    // to its end with the device still there.
    ~OpenerWorld() {
        run([&] {
            opener.reset();
            NSNotificationCenter::defaultCenter().removeObserver(resigned);
            adView.reset();
            root.reset();
            window.reset();
        });
        host.sim.runUntilIdle();
    }
    template <class F>
    void run(F&& f) {
        host.device.run(f);
    }
    void advance(double seconds) { host.sim.advance(seconds); }
    // A person's tap on the ad view.
    void touch() {
        // The ad view covers y 100 to 150 across a 320 wide window, so this is its centre. If its
        // frame changes, the point has to change with it.
        run([&] { UITouchDriver(window).tap(CGPointMake(160, 125)); });
    }
    Log& heard() { return slot->calls; }
    Log openedURLs() {
        Log out;
        run([&] {
            for (auto& url : UIApplication::sharedApplication()->openedURLs()) out.push_back(url->absoluteString());
        });
        return out;
    }
    // Waits for the reports the server should have by now, then checks that
    // no more arrive.
    std::size_t spamReports(std::size_t expected) {
        host.sim.runUntil([&] { return reports.requestCount() >= expected; }, 30);
        host.sim.runUntilIdle();
        return reports.requestCount();
    }
    // The person leaves a compose sheet without sending: the sheet gives the
    // screen back (and its proxies let go).
    void personCancels(const std::shared_ptr<UIViewController>& sheet) {
        // Handles mail and message sheets only; for anything else, null included, it records a
        // failure. The second that follows lets the dismissal finish, so callers can compare the
        // log at once.
        run([&] {
            if (auto mail = std::dynamic_pointer_cast<MFMailComposeViewController>(sheet)) {
                EXPECT_TRUE(mail->simulateFinish(MFMailComposeResultCancelled));
            } else if (auto text = std::dynamic_pointer_cast<MFMessageComposeViewController>(sheet)) {
                EXPECT_TRUE(text->simulateFinish(MessageComposeResultCancelled));
            } else {
                ADD_FAILURE() << "no compose sheet";
            }
        });
        advance(1);
    }
    // Has to come before pageReceived(), which reads the list that this page fills.
    void loadRecordingPage() {
        run([&] { adView->loadHTMLStringBaseURL(kRecordingPage, NSURL::URLWithString("https://ad.test/page.html")); });
        host.sim.runUntilIdle();
    }
    std::string pageReceived() {
        std::string out;
        // Joins what the page has received with "|", so an empty string means that it was told
        // nothing.
        run([&] { out = adView->stringByEvaluatingJavaScriptFromString("got.join('|')"); });
        return out;
    }

    // Members are destroyed in reverse order, so the objects holding a reference to the slot's log
    // go before the slot itself, and everything goes before the host. Keep that in mind when
    // adding or moving a member.
    HostDevice host;
    LoopbackServer reports;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIViewController> root;
    std::shared_ptr<GADAdView> adView;
    std::shared_ptr<RecordingSlot> slot;
    std::shared_ptr<RecordingEvents> events;
    std::shared_ptr<NSObject> resigned;
    std::shared_ptr<RecordingMRAIDHandler> mraid;
    std::shared_ptr<RecordingObserver> observer;
    std::shared_ptr<GADOpener> opener;
};

std::shared_ptr<NSURL> url(const std::string& text) { return NSURL::URLWithString(text); }

// The two dates use different zones on purpose: 21:00 at +02:00 is 19:00 UTC, one hour after the
// start, so ignoring the offset would give the wrong end.
const Dictionary kEvent = {{"description", "Launch"},
                           {"summary", "Doors at six"},
                           {"location", "Pier 3"},
                           {"start", "2015-06-01T18:00:00Z"},
                           {"end", "2015-06-01T21:00:00+02:00"}};

// Goes through thirteen actions on an ad nobody has touched. Each must stay without effect and
// send exactly one report; those a page can ask for by an MRAID call also send it an error, while
// the others are refused silently.
TEST(GADOpenerTest, WithProtectionOnAnUntouchedAdRefusesEveryActionWithOneSpamReportEach) {
    OpenerWorld w;
    const std::string expand = "error expand: Expanding an ad is not allowed until the user interacts with the ad.";
    struct Action {
        const char* name;
        std::function<void(GADOpener&)> act;
        Log heard;
    };
    const std::vector<Action> actions = {
        {"app", [](GADOpener& o) { o.openApp(url("https://land.test/")); }, {}},
        {"phone", [](GADOpener& o) { o.openApp(url("tel:5550100")); }, {}},
        {"store", [](GADOpener& o) { o.openInAppStoreWithProductIDFallbackURLShouldWaitForFetch("42", nullptr, true); }, {}},
        {"store now", [](GADOpener& o) { o.openInAppStoreWithProductIDFallbackURLShouldWaitForFetch("42", nullptr, false); }, {}},
        {"purchase", [](GADOpener& o) { o.openInAppPurchaseQuantityReportingURLStringFormats("42", 1, {}); }, {}},
        {"browser", [](GADOpener& o) { o.openBrowserToURLSupportedOrientations(url("https://land.test/"), 30); }, {}},
        {"web app", [](GADOpener& o) { o.openWebAppSupportedOrientationsUsingCustomClose(url("https://land.test/"), 30, false); }, {expand}},
        {"web app html", [](GADOpener& o) { o.openWebAppWithHTMLSupportedOrientationsUsingCustomClose("<p>", 6, true); }, {expand}},
        {"expand", [](GADOpener& o) { o.expandToWebAppWithSupportedOrientationsUsingCustomClose(30, false); }, {expand}},
        {"resize", [](GADOpener& o) { o.openWebAppWithResizeProperties(nullptr); },
         {"error resize: Resizing an ad is not allowed until the user interacts with the ad."}},
        {"mail", [](GADOpener& o) { o.openEmailComposer(url("mailto:ann@x.test")); }, {}},
        {"text", [](GADOpener& o) { o.openSmsComposer(url("sms:5550100")); }, {}},
        {"calendar", [](GADOpener& o) { o.openCalendarWithDictionary(kEvent); },
         {"error createCalendarEvent: Creating calendar events is not allowed until the user interacts with the ad."}},
    };
    // With access granted beforehand, the calendar action can be stopped only by the protection
    // and not by a missing permission.
    EKEventStore::setAuthorizationStatus(w.host.device, EKEntityTypeEvent, EKAuthorizationStatusAuthorized);
    // The index is needed because the server's count runs on: after the action at index i there
    // should be i + 1 reports in total.
    for (std::size_t i = 0; i < actions.size(); ++i) {
        SCOPED_TRACE(actions[i].name);
        w.heard().clear();
        w.run([&] { actions[i].act(*w.opener); });
        // Gives anything that was wrongly let through time to appear before the checks, including
        // a store page that waits for its product.
        w.advance(2);
        EXPECT_EQ(w.heard(), actions[i].heard);
        EXPECT_EQ(w.spamReports(i + 1), i + 1);
        EXPECT_EQ(w.root->presentedViewController(), nullptr);
    }
    EXPECT_EQ(w.reports.requests().at(0).target, "/spam?u=https%3A%2F%2Fad.test%2Flanding");
    EXPECT_TRUE(w.openedURLs().empty());
    w.run([&] { EXPECT_TRUE(UIAlertView::shownAlerts().empty()); });
    // Neither store action may even begin to load its product, whether it waits for the product or
    // not.
    EXPECT_TRUE(SKStoreProductViewController::loadsStarted(w.host.device).empty());
    // A prefetch is no action of the person's: it is not gated.
    w.run([&] { w.opener->fetchInAppStoreForProductID("42"); });
    w.advance(1);
    EXPECT_EQ(SKStoreProductViewController::loadsStarted(w.host.device).size(), 1u);
    // The prefetched page is kept under its product identifier, ready for a later open with the
    // same one.
    EXPECT_EQ(w.opener->cachedStoreProductViewController().count("42"), 1u);
    EXPECT_EQ(w.spamReports(actions.size()), actions.size());
}

// Takes the whole way from a tap on a link in the page, through the banner delegate, to the opener
// and out of the application. Both the delegate and the opener know of the click, yet it has to be
// counted once.
TEST(GADOpenerTest, ATapThenALinkClickCountsOneClickAndLeavesInOrder) {
    OpenerWorld w;
    std::shared_ptr<GADBannerAdViewDelegate> banner;
    w.run([&] {
        banner = GADBannerAdViewDelegate::initWithSlot(w.slot, w.opener);
        w.adView->setDelegate(banner);
        w.adView->loadHTMLStringBaseURL("<html><body><a id='go' href='https://land.test/x'>Go</a></body></html>",
                                        url("https://ad.test/page.html"));
    });
    // The load has to be over before the state and load time are set by hand, since finishing it
    // could change them again.
    w.host.sim.runUntilIdle();
    w.run([&] {
        w.slot->setState(6);
        w.slot->setTimeLastLoaded(GADAbsoluteTime::absoluteTimeInMilliseconds().unsignedIntegerValue());
    });
    // A second is well over the 150 ms that must pass after a load before a touch on a link counts
    // as a click.
    w.advance(1);
    w.run([&] { ASSERT_TRUE(w.adView->webView()->tap("go")); });
    w.host.sim.runUntilIdle();
    EXPECT_EQ(w.heard(), left());
    EXPECT_EQ(w.openedURLs(), Log{"https://click.test/c?u=https://land.test/x"});
    w.run([&] {
        EXPECT_EQ(UIApplication::sharedApplication()->applicationState(), UIApplicationState::Background);
        EXPECT_TRUE(w.opener->didOpenAnotherApplication());
        // The application has to be back in front before the next attempt; otherwise the departure
        // just checked would still be in force.
        UIApplication::sharedApplication()->simulateEnterForeground();
        // Nothing on the device opens this one: no click, no departure.
        w.heard().clear();
        w.opener->openApp(url("nothing-opens-this://x"));
    });
    w.host.sim.runUntilIdle();
    EXPECT_TRUE(w.heard().empty());
    EXPECT_EQ(w.openedURLs().size(), 1u);
    // Released on the device and before the world goes, because the banner still refers to the
    // slot and the opener in it.
    w.run([&] { banner.reset(); });
}

TEST(GADOpenerTest, PhoneLikeLinksAskFirstAndAConfirmedLinkOpensWithoutAskingAgain) {
    struct Case {
        Value stored;  // the stored scheme table; null: none stored
        std::string url;
        std::optional<std::string> verb;  // what the alert asks with; none: opens at once
        std::string message;
    };
    const std::vector<Case> cases = {
        {Value(), "tel:5550100", "Call", "5550100"},
        {Value(), "TEL:5550100", "Call", "5550100"},
        {Value(), "facetime://ann@x.test", "FaceTime", "//ann@x.test"},
        {Value(), "https://land.test/", std::nullopt, ""},
        {Value(Dictionary{{"sms", "Text"}}), "tel:5550100", std::nullopt, ""},
        {Value(Dictionary{{"SMS", "Text"}}), "sms:5550100", "Text", "5550100"},
        {Value("tel"), "tel:5550100", "Call", "5550100"},  // no table: the built-in one holds
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + " " + c.stored.description());
        // A new world for each row, because a confirmed link is remembered and would change what
        // the next row sees.
        OpenerWorld w;
        w.touch();
        w.run([&] {
            // Without a scheme installed for it the system would refuse the facetime link, and
            // confirming the alert would lead nowhere.
            UIApplication::sharedApplication()->installURLScheme("facetime");
            if (!c.stored.isNull()) {
                NSUserDefaults::standardUserDefaults()->setObject(c.stored, "/vozodo/ads/clickthrough_confirm_schemes");
            }
        });
        // The alert is read in the same block that opens the link, so it has to be up at once.
        // Null means that no question was asked.
        auto ask = [&] {
            std::shared_ptr<UIAlertView> alert;
            w.run([&] {
                w.opener->openApp(url(c.url));
                alert = UIAlertView::topAlert();
            });
            w.host.sim.runUntilIdle();
            return alert;
        };
        auto alert = ask();
        if (!c.verb) {
            EXPECT_EQ(alert, nullptr);
            EXPECT_EQ(w.heard(), left());
            EXPECT_EQ(w.openedURLs(), Log{c.url});
            continue;
        }
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->title(), "");
        EXPECT_EQ(alert->message(), c.message);
        EXPECT_EQ(alert->buttonTitles(), (Log{"Cancel", *c.verb}));
        EXPECT_TRUE(w.heard().empty());
        // Cancelling leaves no click, no departure and no opened URL, and the refusal is not
        // remembered either.
        w.run([&] { EXPECT_TRUE(alert->simulateTapButtonWithTitle("Cancel")); });
        w.host.sim.runUntilIdle();
        EXPECT_TRUE(w.heard().empty());
        EXPECT_TRUE(w.openedURLs().empty());

        alert = ask();
        ASSERT_NE(alert, nullptr) << "a cancelled link asks again";
        w.run([&] { EXPECT_TRUE(alert->simulateTapButtonWithTitle(*c.verb)); });
        w.host.sim.runUntilIdle();
        EXPECT_EQ(w.heard(), left());
        EXPECT_EQ(w.openedURLs(), Log{c.url});

        // Coming back to the foreground lets the next departure resign active again, which left()
        // expects to find in the log.
        w.run([&] { UIApplication::sharedApplication()->simulateEnterForeground(); });
        w.heard().clear();
        EXPECT_EQ(ask(), nullptr) << "a confirmed link opens at once from then on, a touch that made a click counts none";
        // One URL was opened before, and the touch has already paid for its click, so three
        // entries are expected here instead of five.
        EXPECT_EQ(w.heard(), left(1, false));
        EXPECT_EQ(w.openedURLs(), (Log{c.url, c.url}));

        w.run([&] { UIApplication::sharedApplication()->simulateEnterForeground(); });
        // The tap comes before the log is cleared, so that only what the opening causes is
        // compared.
        w.touch();
        w.heard().clear();
        EXPECT_EQ(ask(), nullptr);
        EXPECT_EQ(w.heard(), left(2)) << "a new touch, a new click";
    }
}

// A page already on screen that fails goes away and opens the fallback, while one that fails
// during the wait opens nothing and counts no click. In the first case the departure falls between
// "will dismiss" and "did dismiss": the fallback does not wait for the page to be gone.
TEST(GADOpenerTest, TheStorePageIsPrefetchedWaitedForOrShownAtOnceAndFallsBackWhenItFailsOnScreen) {
    const std::string fallback = "https://store.test/app42";
    struct Case {
        const char* name;
        bool prefetch;
        bool wait;
        bool fail;
        bool shownAtOnce;  // on screen before the product has loaded
        Log heard;         // once every load has ended
        bool shownAtEnd;
        std::size_t loads;
    };
    const std::vector<Case> cases = {
        {"prefetched", true, true, false, true, kShownInApp, true, 1},
        {"waited for", false, true, false, false, kShownInApp, true, 1},
        {"at once", false, false, false, true, kShownInApp, true, 1},
        // The fallback goes on from the click the page made: no second one.
        {"fails on screen", false, false, true, true,
         kShownInApp + Log{"will dismiss"} + left(0, false) + Log{"did dismiss"}, false, 1},
        {"fails while waited for", false, true, true, false, {}, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenerWorld w;
        w.touch();
        // Has to be set before any load starts, prefetch included, because it acts on the loads
        // still to come.
        if (c.fail) SKStoreProductViewController::failNextLoads(w.host.device, NSError::make("NSURLErrorDomain", -1009));
        if (c.prefetch) {
            w.run([&] { w.opener->fetchInAppStoreForProductID("42"); });
            // Lets the prefetch finish, so that the open call finds a loaded page and can show it
            // at once even though it was told to wait.
            w.advance(1);
        }
        w.run([&] { w.opener->openInAppStoreWithProductIDFallbackURLShouldWaitForFetch("42", url(fallback), c.wait); });
        // Looked at before any simulated time passes, which is what separates a page shown at once
        // from one that waits for its product.
        auto page = std::dynamic_pointer_cast<SKStoreProductViewController>(w.root->presentedViewController());
        EXPECT_EQ(page != nullptr, c.shownAtOnce);
        w.advance(2);
        EXPECT_EQ(w.heard(), c.heard);
        // One load in the prefetched row as well: the open call takes the page from the cache
        // instead of loading it a second time.
        EXPECT_EQ(SKStoreProductViewController::loadsStarted(w.host.device).size(), c.loads);
        EXPECT_EQ(w.openedURLs(), c.fail && c.shownAtOnce ? Log{fallback} : Log{});
        // Fetched again because the page may have appeared or gone in the two seconds since the
        // first look.
        page = std::dynamic_pointer_cast<SKStoreProductViewController>(w.root->presentedViewController());
        ASSERT_EQ(page != nullptr, c.shownAtEnd);
        // Holds for every row: a page leaves the cache when it is shown, and a failed one does not
        // stay there.
        EXPECT_TRUE(w.opener->cachedStoreProductViewController().empty());
        if (!page) continue;
        EXPECT_EQ(page->productName(), "Kivvel Pro");
        // The person is done: the page gives the screen back.
        w.heard().clear();
        w.run([&] { EXPECT_TRUE(page->simulateDone()); });
        w.advance(1);
        EXPECT_EQ(w.heard(), kGone);
        EXPECT_EQ(w.root->presentedViewController(), nullptr);
        if (!c.prefetch) continue;
        // Shown, the page left the cache: the next prefetch loads again.
        w.run([&] { w.opener->fetchInAppStoreForProductID("42"); });
        w.advance(1);
        EXPECT_EQ(SKStoreProductViewController::loadsStarted(w.host.device).size(), 2u);
    }
}

// What a compose sheet holds, as one line.
std::string describeSheet(const std::shared_ptr<UIViewController>& sheet) {
    auto join = [](const Log& items) {
        std::string out;
        for (auto& item : items) out += (out.empty() ? "" : "|") + item;
        return "[" + out + "]";
    };
    if (auto mail = std::dynamic_pointer_cast<MFMailComposeViewController>(sheet)) {
        return "to=" + join(mail->toRecipients()) + " cc=" + join(mail->ccRecipients()) + " bcc=" +
               join(mail->bccRecipients()) + " subject=" + mail->subject() + " body=" + mail->messageBody();
    }
    if (auto text = std::dynamic_pointer_cast<MFMessageComposeViewController>(sheet)) {
        return "to=" + join(text->recipients()) + " body=" + text->body() + " subject=" + text->subject().value_or("none");
    }
    return "none";
}

TEST(GADOpenerTest, MailAndTextLinksFillTheirSheets) {
    struct Case {
        std::string url;
        std::string systemVersion;
        std::string sheet;
    };
    const std::vector<Case> cases = {
        {"mailto:ann@x.test,bob@x.test?cc=cy@x.test,dee@x.test&subject=Hi%20there&body=See%20you", "6.1",
         "to=[ann@x.test,bob@x.test] cc=[cy@x.test|dee@x.test] bcc=[] subject=Hi there body=See you"},
        {"mailto:ann@x.test", "6.1", "to=[ann@x.test] cc=[] bcc=[] subject= body="},
        {"mailto:?BCC=eve@x.test&Subject=S", "6.1", "to=[] cc=[] bcc=[eve@x.test] subject=S body="},
        {"sms:5550100,5550101?body=Hello", "6.1", "to=[5550100|5550101] body=Hello subject=none"},
        {"sms:5550100?body=Hi&subject=Re", "6.1", "to=[5550100] body=Hi subject=none"},
        {"sms:5550100?body=Hi&subject=Re", "7.0", "to=[5550100] body=Hi subject=Re"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + " on " + c.systemVersion);
        DeviceFacts facts;
        // The system version has to be in the facts before the world is built from them.
        facts.systemVersion = c.systemVersion;
        OpenerWorld w(facts);
        w.touch();
        w.run([&] {
            auto link = url(c.url);
            *link->scheme() == "mailto" ? w.opener->openEmailComposer(link) : w.opener->openSmsComposer(link);
        });
        w.advance(1);
        ASSERT_NE(w.root->presentedViewController(), nullptr);
        // Compared only after a second has passed, since the sheet may still be coming up right
        // after the call.
        EXPECT_EQ(describeSheet(w.root->presentedViewController()), c.sheet);
        EXPECT_EQ(w.root->presentedViewController()->modalTransitionStyle(), UIModalTransitionStyle::CoverVertical);
        EXPECT_EQ(w.heard(), kShownInApp);
        w.personCancels(w.root->presentedViewController());
        EXPECT_EQ(w.heard(), kShownInApp + kGone);
    }
}

// The sheet's proxy keeps the opener alive while the person is still writing. Once the sheet is
// finished, sheet, proxy and opener must all be gone; one left over would mean that they hold each
// other in a cycle.
TEST(GADOpenerTest, ASheetOutlivesItsReleasedOpenerAndEverythingGoesOnceThePersonIsDone) {
    for (bool mail : {true, false}) {
        SCOPED_TRACE(mail ? "mail" : "text");
        OpenerWorld w;
        w.touch();
        // Only weak pointers are kept here, because a strong one would itself keep alive what the
        // test expects to vanish.
        std::weak_ptr<GADOpener> opener = w.opener;
        std::weak_ptr<UIViewController> sheet;
        std::weak_ptr<GADOverlayProxy> proxy;
        w.run([&] {
            mail ? w.opener->openEmailComposer(url("mailto:ann@x.test")) : w.opener->openSmsComposer(url("sms:5550100"));
            sheet = w.root->presentedViewController();
            proxy = GADOverlayProxy::overlayProxyForViewController(sheet.lock());
            // The ad goes away while the sheet is up.
            w.opener.reset();
        });
        w.advance(1);
        ASSERT_FALSE(opener.expired()) << "the sheet's proxy keeps the opener";
        w.run([&] {
            // The locked pointer lives only inside this branch and is dropped before the expiry
            // checks below.
            if (auto m = std::dynamic_pointer_cast<MFMailComposeViewController>(sheet.lock())) {
                EXPECT_TRUE(m->simulateFinish(MFMailComposeResultSent));
            } else if (auto t = std::dynamic_pointer_cast<MFMessageComposeViewController>(sheet.lock())) {
                EXPECT_TRUE(t->simulateFinish(MessageComposeResultSent));
            }
        });
        w.advance(1);
        EXPECT_EQ(w.heard(), kShownInApp + kGone);
        EXPECT_EQ(w.root->presentedViewController(), nullptr);
        EXPECT_EQ(mail ? MFMailComposeViewController::sentMessages(w.host.device).size()
                       : MFMessageComposeViewController::sentMessages(w.host.device).size(),
                  1u);
        EXPECT_TRUE(sheet.expired());
        EXPECT_TRUE(proxy.expired());
        EXPECT_TRUE(opener.expired());
    }
}

// Covers the proxy on its own: its delegate dies with the block below, so when the sheet finishes
// there is nobody to pass the result to and the proxy has to dismiss the sheet itself.
TEST(GADOpenerTest, AComposeProxyWhoseDelegateIsGoneTakesTheSheetAwayAndLetsGo) {
    OpenerWorld w;
    std::weak_ptr<GADMessageComposeDelegateProxy> proxy;
    std::shared_ptr<MFMessageComposeViewController> sheet;
    w.run([&] {
        sheet = std::make_shared<MFMessageComposeViewController>();
        // Held only by this block. The proxy does not keep it, so it is gone by the time the
        // person cancels.
        auto delegate = std::make_shared<GADOpener>();
        auto p = GADMessageComposeDelegateProxy::associatedDelegateProxyForController(sheet);
        p->setMessageComposeDelegate(delegate);
        EXPECT_EQ(sheet->messageComposeDelegate(), p);
        proxy = p;
        w.root->presentViewController(sheet, true);
    });
    w.advance(1);
    ASSERT_FALSE(proxy.expired()) << "attached to its sheet, the proxy holds itself";
    w.run([&] { EXPECT_TRUE(sheet->simulateFinish(MessageComposeResultCancelled)); });
    w.advance(1);
    EXPECT_EQ(w.root->presentedViewController(), nullptr);
    EXPECT_TRUE(proxy.expired());
    // The sheet itself is still held by the test, so a null delegate shows that the proxy let go
    // rather than that the sheet went away.
    EXPECT_EQ(sheet->messageComposeDelegate(), nullptr);
}

// A touched ad asks for a mail sheet from a full-screen ad on screen that
// takes no touches (yet).
std::shared_ptr<GADViewController> mailOverFullScreenTakingNoTouches(OpenerWorld& w) {
    // The tap has to come before the full-screen controller is presented, because afterwards that
    // controller covers the ad and would take the touch.
    w.touch();
    std::shared_ptr<GADViewController> fullScreen;
    w.run([&] {
        fullScreen = std::make_shared<GADViewController>();
        w.root->presentViewController(fullScreen, false);
        // This is the condition that makes the opener hold the sheet back; the caller decides
        // when, or whether, to lift it.
        fullScreen->view()->setUserInteractionEnabled(false);
        w.opener->setViewController(fullScreen);
        w.opener->openEmailComposer(url("mailto:ann@x.test"));
    });
    return fullScreen;
}

// Shows that the opener keeps trying: after three intervals nothing has appeared and no click is
// counted, and once the view takes touches a single further interval is enough.
TEST(GADOpenerTest, ASheetOverAFullScreenAdWaitsUntilTheAdTakesTouches) {
    OpenerWorld w;
    auto fullScreen = mailOverFullScreenTakingNoTouches(w);
    w.advance(GADOpener::kComposerRetrySeconds * 3);
    EXPECT_EQ(fullScreen->presentedViewController(), nullptr);
    EXPECT_TRUE(w.heard().empty());
    w.run([&] { fullScreen->view()->setUserInteractionEnabled(true); });
    w.advance(GADOpener::kComposerRetrySeconds);
    EXPECT_NE(std::dynamic_pointer_cast<MFMailComposeViewController>(fullScreen->presentedViewController()), nullptr);
    // The sheet is already presented by now; this second lets the presentation finish, so that the
    // click and the observer's entry are in the log.
    w.advance(1);
    EXPECT_EQ(w.heard(), kShownInApp);
    w.personCancels(fullScreen->presentedViewController());
    EXPECT_EQ(fullScreen->presentedViewController(), nullptr);
}

// Tries both sides of the time limit and the case where the full-screen ad goes away. Touches at
// 0.4 s before the limit still bring the sheet, so a retry has to fall into that rest; at 0.1 s
// after it the opener has stopped trying.
TEST(GADOpenerTest, ASheetWaitingForAFullScreenAdGivesUpWhenTheAdLeftOrAfterTheLimit) {
    struct Case {
        const char* name;
        double touchesAt;  // when the ad's view takes touches again
        bool leaves;       // the ad leaves the screen before that
        bool shown;
    };
    const double limit = GADOpener::kComposerRetryLimitSeconds;
    const std::vector<Case> cases{
        {"touches just before the limit", limit - 0.4, false, true},
        {"touches just after the limit", limit + 0.1, false, false},
        {"the ad left the screen", 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenerWorld w;
        auto fullScreen = mailOverFullScreenTakingNoTouches(w);
        if (c.leaves) {
            // The wait is split in two around the dismissal: with touchesAt 1, the ad leaves at
            // 0.5 s and its view takes touches at 1 s, well within the limit.
            w.advance(c.touchesAt / 2);
            w.run([&] { w.root->dismissViewControllerAnimated(false); });
        }
        w.advance(c.leaves ? c.touchesAt / 2 : c.touchesAt);
        w.run([&] { fullScreen->view()->setUserInteractionEnabled(true); });
        // A whole further limit passes before the check, so a late retry would still be noticed.
        w.advance(limit);
        EXPECT_EQ(std::dynamic_pointer_cast<MFMailComposeViewController>(fullScreen->presentedViewController()) != nullptr,
                  c.shown);
        EXPECT_EQ(w.heard(), c.shown ? kShownInApp : Log{});
        if (c.shown) w.personCancels(fullScreen->presentedViewController());
    }
}

// The system's prompt appears only while the authorization is undetermined, and nothing is shown
// or counted until it is answered. With a refusal, old or new, the page hears
// onCalendarEventCanceled; with access the editor opens and the page hears nothing.
TEST(GADOpenerTest, TheCalendarSheetFollowsTheCalendarAuthorization) {
    struct Case {
        EKAuthorizationStatus status;
        std::optional<bool> answer;  // the person's answer to the access prompt
        bool shown;
    };
    const std::vector<Case> cases = {
        {EKAuthorizationStatusNotDetermined, true, true},  {EKAuthorizationStatusNotDetermined, false, false},
        {EKAuthorizationStatusRestricted, std::nullopt, false}, {EKAuthorizationStatusDenied, std::nullopt, false},
        {EKAuthorizationStatusAuthorized, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + (c.answer ? (*c.answer ? " granted" : " refused") : ""));
        OpenerWorld w;
        // The page has to be there before the request, or a cancel event would find no list to be
        // written into.
        w.loadRecordingPage();
        w.touch();
        EKEventStore::setAuthorizationStatus(w.host.device, EKEntityTypeEvent, c.status);
        w.run([&] { w.opener->openCalendarWithDictionary(kEvent); });
        w.host.sim.runUntilIdle();
        EXPECT_EQ(EKEventStore::isAccessPromptShown(w.host.device), c.answer.has_value());
        if (c.answer) {
            EXPECT_EQ(w.root->presentedViewController(), nullptr) << "nothing before the answer";
            EXPECT_TRUE(EKEventStore::simulateAccessAnswer(w.host.device, *c.answer));
        }
        w.advance(1);
        EXPECT_EQ(w.pageReceived(), c.shown ? "" : "onCalendarEventCanceled");
        auto editor = std::dynamic_pointer_cast<EKEventEditViewController>(w.root->presentedViewController());
        // Stops the test on a mismatch; the rows in which no editor is expected end just below.
        ASSERT_EQ(editor != nullptr, c.shown);
        EXPECT_EQ(w.heard(), c.shown ? kShownInApp : Log{});
        if (!editor) continue;
        const auto& event = editor->event();
        // The names cross over here: the page's "description" becomes the event's title, and its
        // "summary" becomes the notes.
        EXPECT_EQ(event->title(), "Launch");
        EXPECT_EQ(event->notes(), "Doors at six");
        EXPECT_EQ(event->location(), "Pier 3");
        // This is 18:00 UTC on 1 June 2015. The end below is 3600 seconds later, which is 21:00 at
        // +02:00.
        EXPECT_EQ(event->startDate(), Date::fromUnix(1433181600));
        EXPECT_EQ(event->endDate(), Date::fromUnix(1433185200));
        // The person saves: the event lands in the calendar and the sheet goes.
        w.run([&] { EXPECT_TRUE(editor->simulateComplete(EKEventEditViewActionSaved)); });
        w.advance(1);
        EXPECT_EQ(EKEventStore::calendarEvents(w.host.device).size(), 1u);
        EXPECT_EQ(w.heard(), kShownInApp + kGone);
        EXPECT_EQ(w.root->presentedViewController(), nullptr);
        EXPECT_EQ(w.pageReceived(), "") << "nothing is reported to the page";
    }
}

// Values of the wrong kind are dropped one by one rather than failing the whole dictionary: the
// number 7 is not taken as a summary, nor an array as a location. "2015-06-01T18:00:00" is refused
// because it names no zone, so its moment would be ambiguous.
TEST(GADOpenerTest, CalendarPropertiesReadOnlyTextAndZonedDates) {
    struct Case {
        Dictionary parameters;
        std::optional<Date> start, end;
        std::optional<std::string> summary, description, location;
    };
    const std::vector<Case> cases = {
        {kEvent, Date::fromUnix(1433181600), Date::fromUnix(1433185200), "Doors at six", "Launch", "Pier 3"},
        {{}, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {{{"start", "2015-06-01 18:00"}, {"end", "2015-06-01T18:00:00"}, {"summary", 7}, {"location", Array{}}},
         std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    OpenerWorld w;
    for (const Case& c : cases) {
        SCOPED_TRACE(Value(c.parameters).description());
        w.run([&] {
            auto p = GADMRAIDCalendarProperties::initWithDictionary(c.parameters);
            // Even an empty dictionary must give an object, with all of its fields absent.
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->startTime(), c.start);
            EXPECT_EQ(p->endTime(), c.end);
            EXPECT_EQ(p->summary(), c.summary);
            EXPECT_EQ(p->eventDescription(), c.description);
            EXPECT_EQ(p->location(), c.location);
        });
    }
}

// Presents twice and gives the screen back twice, yet the slot may hear of each step only once.
// The first completion, "gone", runs between "will dismiss" and "did dismiss".
TEST(GADOpenerTest, AControllerHasOneProxyWhoseTakeoverIsToldOnce) {
    OpenerWorld w;
    std::shared_ptr<UIViewController> page;
    w.run([&] {
        page = std::make_shared<UIViewController>();
        EXPECT_EQ(GADOverlayProxy::initWithViewController(nullptr), nullptr);
        auto proxy = GADOverlayProxy::initWithViewController(page);
        ASSERT_NE(proxy, nullptr);
        // A second proxy for the same controller is refused with null; the one already attached is
        // found through overlayProxyForViewController() instead.
        EXPECT_EQ(GADOverlayProxy::initWithViewController(page), nullptr);
        EXPECT_EQ(GADOverlayProxy::overlayProxyForViewController(page), proxy);
        EXPECT_FALSE(proxy->shouldDismissOnApplicationEnteringForeground());
        proxy->setSlot(w.slot);
        proxy->presentFromViewControllerCompletion(w.root, nullptr);
        proxy->presentFromViewControllerCompletion(w.root, nullptr);
        ASSERT_NE(proxy->intermission(), nullptr);
        EXPECT_EQ(w.slot->intermission(), proxy->intermission()) << "the proxy takes part in the slot's takeover";
        // Given back while still coming up: it goes once it is up.
        proxy->relinquishScreenWithCompletion([&] { w.heard().push_back("gone"); });
        proxy->relinquishScreenWithCompletion(nullptr);
    });
    w.advance(2);
    EXPECT_EQ(w.heard(), (Log{"will present", "will dismiss", "gone", "did dismiss"}));
    EXPECT_EQ(w.root->presentedViewController(), nullptr);
    // Held weakly, so that releasing the page below is what decides whether the proxy lives on.
    std::weak_ptr<GADOverlayProxy> proxy = GADOverlayProxy::overlayProxyForViewController(page);
    w.run([&] { EXPECT_EQ(w.slot->intermission(), nullptr) << "the ended takeover is gone"; });
    w.run([&] { page.reset(); });
    EXPECT_TRUE(proxy.expired()) << "the controller owns its proxy";
}

// If the host application is already presenting something of its own, the proxy must fail before
// the slot hears "will present"; otherwise the owner would wait for a dismissal that does not
// come.
TEST(GADOpenerTest, AProxyWhoseRootAlreadyPresentsStartsNoTakeover) {
    OpenerWorld w;
    auto hostsOwn = std::make_shared<UIViewController>();
    std::shared_ptr<UIViewController> page;
    w.run([&] {
        w.root->presentViewController(hostsOwn, false, nullptr);
        page = std::make_shared<UIViewController>();
        auto proxy = GADOverlayProxy::initWithViewController(page);
        proxy->setSlot(w.slot);
        // False is the caller's only sign that nothing was shown; neither the proxy nor the slot
        // may be left with an intermission.
        EXPECT_FALSE(proxy->presentFromViewControllerCompletion(w.root, nullptr));
        EXPECT_EQ(proxy->intermission(), nullptr);
        EXPECT_EQ(w.slot->intermission(), nullptr);
    });
    w.advance(2);
    EXPECT_EQ(w.heard(), Log{}) << "nothing the page would have ended was begun";
    // The host's own controller has to stay on screen, untouched by the failed attempt.
    EXPECT_EQ(w.root->presentedViewController(), hostsOwn);
}

}  // namespace
}  // namespace adstest
