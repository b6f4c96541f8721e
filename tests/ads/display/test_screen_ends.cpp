/*
 * Puts up the screens that ads take over (interstitials, reward ads, expanded or resized banners,
 * the in-app browser) on simulated hosts, takes them down in different ways and checks what is
 * left behind. Showing gives the formats one interface, used in the order load, show, close, so
 * that one table of cases can run over them; the later tests use one format directly or a plain
 * banner host. Simulated time has to be advanced between the steps for transitions and refresh
 * timers to move. The publisher's transcript is the shared record, compared entry by entry, so a
 * missing or doubled callback shows.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ads/display/GADAdAppViewController.h"
#include "ads/display/GADAdView.h"
#include "ads/display/GADBrowserViewController.h"
#include "ads/display/GADViewController.h"
#include "ads/formats/GADBannerView.h"
#include "ads/formats/GADInterstitial.h"
#include "ads/formats/GADRewardBasedVideoAd.h"
#include "ads/loading/GADAdSize.h"
#include "ads/loading/GADSlot.h"
#include "platform/coregraphics/CGGeometry.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/sim/LoopbackServer.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIKitState.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "platform/webkit/UIWebView.h"
#include "tests/support/BannerHost.h"
#include "tests/support/InterstitialHost.h"
#include "tests/support/RecordingPublisher.h"
#include "tests/support/RewardHost.h"
#include "tools/adserver/AdServer.h"

namespace screen_ends {

using adstest::BannerHost;
using adstest::InterstitialHost;
using adstest::RecordingPublisher;
using adstest::RewardHost;
using Strings = std::vector<std::string>;

// An MRAID banner whose page can expand, close, and open the in-app browser
// (from the banner or from its expanded screen).
std::string expandAndBrowseCreative() {
    // Both insertions replace zero characters in front of a marker in the browser page, so nothing
    // of that page is lost. If a marker were not there, find() would give npos and replace() would
    // throw, so a changed page stops the test and does not quietly lose its button.
    std::string html = AdServer::browserCreative();
    html.replace(html.find("<button id=\"browser\">"), 0, "<button id=\"expand\">More</button> ");
    html.replace(html.find("</script></body>"), 0,
                 "document.getElementById('expand').addEventListener('click', function () { mraid.expand(); });\n");
    return html;
}

// One format's showing on a host application of its own: how its ad loads,
// how its screen comes up, and how that screen closes itself.
class Showing {
public:
    virtual ~Showing() = default;
    virtual AdServerHost& host() = 0;
    virtual RecordingPublisher& publisher() = 0;
    // The host's controller the screen is presented from.
    virtual std::shared_ptr<UIViewController> root() = 0;
    // These steps return void because the ASSERT macros in the overrides return from the function
    // they stand in, which GoogleTest allows only in void functions.
    virtual void load() = 0;
    // The host's present, or the person's tap on the ad.
    virtual void show() = 0;
    // The screen's own close: the page's, or the browser's Done.
    virtual void close() = 0;
    // The page shows and closes in one turn of the main thread.
    virtual void showAndCloseInOneTurn() {
        // show() and close() each enter run() themselves; inside this outer run() both happen in
        // the same turn, with no simulated time between them.
        host().run([&] {
            show();
            close();
        });
    }
    virtual bool hostPresents() const { return true; }
    // The transcript entries a format's publisher hears as the screen opens and, in order, as it
    // ends. The last entry of ending() is the one that may come only after the screen has gone, so
    // its place in the list matters.
    virtual std::string opened() const { return "will present"; }
    virtual Strings ending() const { return {"will dismiss", "did dismiss"}; }
    // What else must hold once the screen has gone.
    virtual void expectPutBack() {}

    // Main thread.
    std::shared_ptr<UIViewController> up() { return root()->presentedViewController(); }
    // For callers outside the main thread. The result is a strong pointer, so a caller that keeps
    // it also keeps the screen alive.
    std::shared_ptr<UIViewController> upNow() {
        std::shared_ptr<UIViewController> c;
        host().run([&] { c = up(); });
        return c;
    }
};

class InterstitialShowing : public Showing {
public:
    AdServerHost& host() override { return h; }
    RecordingPublisher& publisher() override { return *h.publisher; }
    std::shared_ptr<UIViewController> root() override { return h.root; }
    void load() override {
        // The page has to carry the gmsg script, because close() calls the ZIZE_gmsg function it
        // defines.
        h.serve(h.trackedAd("<html><body>ad<script>" + AdServer::gmsgScript() + "</script></body></html>"));
        ASSERT_TRUE(h.loadAndSettle());
    }
    void show() override {
        h.run([&] { h.interstitial->presentFromRootViewController(h.root); });
    }
    void close() override {
        // The request comes from the ad's own page, not from the host, so the library has to start
        // the dismissal itself.
        h.run([&] { h.interstitial->slot()->adView()->webView()->stringByEvaluatingJavaScriptFromString("ZIZE_gmsg('close', {});"); });
    }
    InterstitialHost h;
};

class RewardShowing : public Showing {
public:
    AdServerHost& host() override { return h; }
    RecordingPublisher& publisher() override { return *h.publisher; }
    std::shared_ptr<UIViewController> root() override { return h.screen.root; }
    void load() override {
        h.serve(h.trackedAd(adstest::rewardCreative()));
        ASSERT_TRUE(h.loadAndSettle());
    }
    void show() override {
        h.run([&] { h.reward->presentFromRootViewController(h.screen.root); });
    }
    void close() override {
        h.run([&] {
            // A reward ad shows its page through an interstitial it holds, so the way to the web
            // view is one step longer than for a plain interstitial.
            auto i = h.reward->interstitial();
            i->slot()->adView()->webView()->stringByEvaluatingJavaScriptFromString("ZIZE_gmsg('close', {});");
        });
    }
    std::string opened() const override { return "open"; }
    // The reward publisher hears one entry for the whole end, where the other formats give a pair.
    Strings ending() const override { return {"close"}; }
    RewardHost h;
};

// A banner whose ad takes the screen at the person's tap.
class BannerShowing : public Showing {
public:
    // The page can be exchanged because the default one has no resize button, which the test of
    // root controllers taps.
    explicit BannerShowing(std::string creative = expandAndBrowseCreative()) : creative_(std::move(creative)) {}
    AdServerHost& host() override { return h; }
    RecordingPublisher& publisher() override { return *h.publisher; }
    std::shared_ptr<UIViewController> root() override { return h.controller; }
    bool hostPresents() const override { return false; }
    void load() override {
        h.serve(h.trackedAd(creative_, "30"));
        ASSERT_TRUE(h.loadAndSettle());
        // Kept apart from the banner because the ad view leaves the banner's view tree while it is
        // expanded or resized, and the tests go on talking to its page and checking where it sits.
        h.run([&] { adView = h.banner->adView(); });
        // A person taps a moment after the ad showed.
        h.sim.advance(1);
    }
    void tap(const std::string& id) {
        // The assertion makes a tap that hits nothing fail here, not later as a screen that never
        // came. It leaves the lambda alone, so the caller carries on.
        h.run([&] { ASSERT_TRUE(h.banner->adView()->webView()->tap(id)); });
    }
    std::string pageState() {
        // Asks the page, not the library, so it shows whether the ad was told of its change back.
        std::string state;
        h.run([&] { state = adView->stringByEvaluatingJavaScriptFromString("mraid.getState()"); });
        return state;
    }
    // The first fetch is the load itself: one fetch means no refresh, three mean two. It needs
    // load() to have run, since with no fetch the unsigned subtraction would wrap round.
    std::size_t refreshes() const { return h.adFetches() - 1; }

    BannerHost h;
    std::shared_ptr<GADAdView> adView;

private:
    std::string creative_;
};

class ExpandedShowing : public BannerShowing {
public:
    using BannerShowing::BannerShowing;
    void show() override { tap("expand"); }
    void close() override {
        h.run([&] { adView->stringByEvaluatingJavaScriptFromString("mraid.close()"); });
    }
    // The base version would leave the script between show and close. Here the page gets a second
    // click listener on the same button; listeners run in the order they were added, so one tap
    // expands and then closes within the same event. The listener has to be added before show()
    // taps.
    void showAndCloseInOneTurn() override {
        h.run([&] {
            adView->stringByEvaluatingJavaScriptFromString(
                "document.getElementById('expand').addEventListener('click', function () { mraid.close(); });");
        });
        show();
    }
    // Three places must agree once the screen has gone: the view tree, the ad view's saved state
    // and the page's own MRAID state. A check of one alone would miss a return that was only half
    // done.
    void expectPutBack() override {
        h.run([&] {
            EXPECT_EQ(adView->superview(), h.banner) << "the ad view is back in its banner";
            EXPECT_FALSE(adView->hasSavedState());
        });
        EXPECT_EQ(pageState(), "default");
    }
};

class BrowserShowing : public BannerShowing {
public:
    void show() override { tap("browser"); }
    void close() override {
        h.run([&] {
            // The browser is found as whatever the root presents. If something else is up, or
            // nothing, the cast gives null and the assertion stops the lambda before the button is
            // pressed.
            auto browser = std::dynamic_pointer_cast<GADBrowserViewController>(up());
            ASSERT_TRUE(browser);
            browser->doneButtonPressed(nullptr);
        });
    }
};

enum class Format { Interstitial, Reward, Expanded, Browser };

// Each call builds a showing with its own host, so no transcript, timer or screen carries over
// from one case to the next. The return after the switch is reached only by a value outside the
// enum.
std::unique_ptr<Showing> showingOf(Format format) {
    switch (format) {
        case Format::Interstitial: return std::make_unique<InterstitialShowing>();
        case Format::Reward: return std::make_unique<RewardShowing>();
        case Format::Expanded: return std::make_unique<ExpandedShowing>();
        case Format::Browser: return std::make_unique<BrowserShowing>();
    }
    return nullptr;
}

// Looks for UIKit's own complaint about a dismissal asked for while a transition is still running.
// UIKit only warns and drops such a request, so the callbacks alone might not tell that it
// happened. The warnings are those of the running device, hence the read inside run().
bool warnedOfADismissalUnderWay(AdServerHost& host) {
    bool warned = false;
    host.run([&] {
        for (const auto& w : UIKitState::current().warnings) {
            warned = warned || w.find("while a presentation or dismiss is in progress") != std::string::npos;
        }
    });
    return warned;
}

// However early the screen is given back (while it is still coming up, by
// the page, the person, or the application going away and coming back), it
// goes, and the host hears its end once, after it has gone. A screen that
// the host puts up as the application comes back (from an observer or from
// its own application delegate) was not up when it left: it stays.
TEST(ScreenEnds, AScreenGivenBackWhileItComesUpGoesOnceItIsUp) {
    // OneTurn closes before any time has passed, the two after it act while the screen is coming
    // up, and CloseWhenUp is the control with the transition over. The three Presented triggers
    // turn the question round: the screen appears during the return to the foreground and must not
    // be taken for one that was up before.
    enum class Trigger {
        OneTurn,
        CloseAtOneTenth,
        AwayAndBack,
        PresentedInForeground,
        PresentedByDelegateWillEnterForeground,
        PresentedByDelegateDidBecomeActive,
        CloseWhenUp
    };
    struct Case {
        const char* name;
        Format format;
        Trigger trigger;
    };
    // The Presented triggers appear only with the interstitial and the reward ad, which the host
    // can present by a call; the expanded ad and the browser come up at a tap. The browser has no
    // one-turn case.
    const std::vector<Case> cases{
        {"interstitial, closed in the present's turn", Format::Interstitial, Trigger::OneTurn},
        {"interstitial, closed at 0.1 s", Format::Interstitial, Trigger::CloseAtOneTenth},
        {"interstitial, the app away at 0.1 s and back at 0.2 s", Format::Interstitial, Trigger::AwayAndBack},
        {"interstitial, presented as the app comes back", Format::Interstitial, Trigger::PresentedInForeground},
        {"interstitial, presented by the app delegate as the app enters the foreground", Format::Interstitial,
         Trigger::PresentedByDelegateWillEnterForeground},
        {"interstitial, presented by the app delegate as the app becomes active", Format::Interstitial,
         Trigger::PresentedByDelegateDidBecomeActive},
        {"interstitial, closed once up", Format::Interstitial, Trigger::CloseWhenUp},
        {"reward ad, closed in the present's turn", Format::Reward, Trigger::OneTurn},
        {"reward ad, closed at 0.1 s", Format::Reward, Trigger::CloseAtOneTenth},
        {"reward ad, the app away at 0.1 s and back at 0.2 s", Format::Reward, Trigger::AwayAndBack},
        {"reward ad, presented as the app comes back", Format::Reward, Trigger::PresentedInForeground},
        {"reward ad, presented by the app delegate as the app enters the foreground", Format::Reward,
         Trigger::PresentedByDelegateWillEnterForeground},
        {"reward ad, presented by the app delegate as the app becomes active", Format::Reward,
         Trigger::PresentedByDelegateDidBecomeActive},
        {"reward ad, closed once up", Format::Reward, Trigger::CloseWhenUp},
        {"expanded ad, closed in the expanding script", Format::Expanded, Trigger::OneTurn},
        {"expanded ad, closed at 0.1 s", Format::Expanded, Trigger::CloseAtOneTenth},
        {"expanded ad, the app away at 0.1 s and back at 0.2 s", Format::Expanded, Trigger::AwayAndBack},
        {"expanded ad, closed once up", Format::Expanded, Trigger::CloseWhenUp},
        {"browser, Done at 0.1 s", Format::Browser, Trigger::CloseAtOneTenth},
        {"browser, the app away at 0.1 s and back at 0.2 s", Format::Browser, Trigger::AwayAndBack},
        {"browser, Done once up", Format::Browser, Trigger::CloseWhenUp},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = showingOf(c.format);
        s->load();
        auto& host = s->host();
        auto& heard = s->publisher().transcript;
        // Loading has already put entries in the transcript, so the later comparisons start from
        // this position.
        const std::size_t before = heard.size();
        // Whether the screen was still up as the host heard it go.
        bool upAtItsEnd = false;
        // Runs on the main thread as the publisher hears something, so the newest entry is the
        // current callback and up() is used without another run(). It notes whether the root still
        // presented a screen at the last entry of the ending.
        s->publisher().during = [&] {
            if (heard.back() == s->ending().back()) upAtItsEnd = s->up() != nullptr;
        };
        // The moments in the case names count from this callback, not from the tap or the present
        // call, so 0.1 s falls inside the transition whatever came before it.
        const auto untilOpened = [&] {
            ASSERT_TRUE(host.sim.runUntil([&] { return s->publisher().count(s->opened()) == 1; }, 2));
        };
        // Called 0.1 s after the opening and away for another 0.1 s, which gives the return at 0.2
        // s that the case names speak of.
        const auto goAwayAndBack = [&] {
            host.run([] { UIApplication::sharedApplication()->simulateEnterBackground(); });
            host.sim.advance(0.1);
            host.run([] { UIApplication::sharedApplication()->simulateEnterForeground(); });
        };
        switch (c.trigger) {
            case Trigger::OneTurn:
                s->showAndCloseInOneTurn();
                break;
            case Trigger::CloseAtOneTenth:
            case Trigger::AwayAndBack:
                s->show();
                untilOpened();
                host.sim.advance(0.1);
                if (c.trigger == Trigger::CloseAtOneTenth) {
                    s->close();
                } else {
                    goAwayAndBack();
                }
                break;
            case Trigger::PresentedInForeground: {
                std::shared_ptr<NSObject> observer;
                host.run([&] {
                    // The observer is added before the app leaves, so it hears the very
                    // notification of the return, and show() runs while that notification is still
                    // being delivered. It is removed in the same turn as the return, as its block
                    // refers to this case's showing.
                    observer = NSNotificationCenter::defaultCenter().addObserverForName(
                        UIApplicationWillEnterForegroundNotification, nullptr, nullptr,
                        [&](const NSNotification&) { s->show(); });
                    UIApplication::sharedApplication()->simulateEnterBackground();
                });
                host.sim.advance(1);
                host.run([&] {
                    UIApplication::sharedApplication()->simulateEnterForeground();
                    NSNotificationCenter::defaultCenter().removeObserver(observer);
                });
                break;
            }
            case Trigger::PresentedByDelegateWillEnterForeground:
            case Trigger::PresentedByDelegateDidBecomeActive: {
                auto& delegate = *host.appDelegate;
                // The two triggers differ only in which delegate hook presents the ad. The
                // reference lets one block set the hook and clear it again afterwards; left in
                // place, it would still refer to the showing of a case that is over.
                auto& method = c.trigger == Trigger::PresentedByDelegateWillEnterForeground ? delegate.willEnterForeground
                                                                                           : delegate.didBecomeActive;
                method = [&] { s->show(); };
                host.run([] { UIApplication::sharedApplication()->simulateEnterBackground(); });
                host.sim.advance(1);
                host.run([] { UIApplication::sharedApplication()->simulateEnterForeground(); });
                method = nullptr;
                break;
            }
            case Trigger::CloseWhenUp:
                s->show();
                untilOpened();
                // One second after the opening the transition is over, so this close meets a
                // screen at rest.
                host.sim.advance(1);
                s->close();
                break;
        }
        // Two seconds cover what is left of the screen's coming up and, where it was given back
        // early, the dismissal that had to wait for it.
        host.sim.advance(2);
        if (c.trigger == Trigger::PresentedInForeground || c.trigger == Trigger::PresentedByDelegateWillEnterForeground ||
            c.trigger == Trigger::PresentedByDelegateDidBecomeActive) {
            // Nothing gave this one back: it stays until closed.
            const bool stayed = s->upNow() != nullptr;
            // Staying up is one half of the rule and silence the other: nothing but the opening
            // entry may have been heard so far. The close that follows shows that the screen can
            // still end in the ordinary way, and it is skipped if the screen has already gone.
            EXPECT_TRUE(stayed);
            EXPECT_EQ(Strings(heard.begin() + static_cast<long>(before), heard.end()), Strings{s->opened()});
            if (stayed) s->close();
            host.sim.advance(2);
        }

        EXPECT_EQ(s->upNow(), nullptr) << "the screen has gone";
        // For an interstitial this is will present, will dismiss, did dismiss; for a reward ad
        // open, close. The whole tail of the transcript is compared, so a second end fails as
        // surely as a missing one.
        Strings expected{s->opened()};
        for (const auto& e : s->ending()) expected.push_back(e);
        EXPECT_EQ(Strings(heard.begin() + static_cast<long>(before), heard.end()), expected);
        EXPECT_FALSE(upAtItsEnd) << "the end is heard once the screen has gone";
        EXPECT_FALSE(warnedOfADismissalUnderWay(host));
        s->expectPutBack();
        // The hook refers to locals of this loop pass that are destroyed before the showing, so it
        // is cleared before they go.
        s->publisher().during = nullptr;
    }
}

// A second banner of the same application, on an ad unit of its own that
// refreshes every 30 s.
struct SecondBanner {
    explicit SecondBanner(BannerHost& host) : h(host) {
        LoopbackResponse ad = AdServer::standardAd();
        ad.headers.push_back({"X-Zize-Refresh-Rate", "30"});
        h.server.setAdResponse("second", ad);
        h.run([&] {
            banner = GADBannerView::initWithAdSizeOrigin(kGADAdSizeBanner, CGPointMake(0, 0));
            h.controller->view()->addSubview(banner);
            banner->setAdUnitID("second");
            banner->setRootViewController(h.controller);
            banner->loadRequest(nullptr);
        });
        // EXPECT and not ASSERT, because GoogleTest's fatal assertions cannot be used in a
        // constructor. The two seconds after the first fetch let the ad settle before a test takes
        // its counts.
        EXPECT_TRUE(h.sim.runUntil([&] { return fetches() == 1; }, 10));
        h.sim.advance(2);
    }
    // The host has to outlive this object, which holds a reference to it. Declaring the second
    // banner after the showing gives that, since locals are destroyed in reverse order. The view
    // leaves the tree inside run(), on the main thread.
    ~SecondBanner() {
        h.run([&] {
            banner->removeFromSuperview();
            banner.reset();
        });
    }
    // Counts requests for this ad unit's own path, so the two banners' refreshes can be told
    // apart.
    std::size_t fetches() const { return h.server.requestsTo(h.server.adPath("second")).size(); }

    BannerHost& h;
    std::shared_ptr<GADBannerView> banner;
};

// However a screen goes (its own close, or the host dismissing whatever its
// root presents, and with it what the screen presents), it ends what it
// held: the ad view is back in its banner, the host hears the pair once,
// nothing keeps the screen, and every banner of the app refreshes again
// within one interval.
TEST(ScreenEnds, AScreenDismissedByTheHostEndsWhatItHeld) {
    enum class Up { Expanded, Browser, BrowserOverExpanded };
    struct Case {
        const char* name;
        Up up;
        bool byHost;
    };
    const std::vector<Case> cases{
        {"expanded ad, its close button", Up::Expanded, false},
        {"expanded ad, the host's dismissal", Up::Expanded, true},
        {"browser, its Done", Up::Browser, false},
        {"browser, the host's dismissal", Up::Browser, true},
        {"browser over the expanded ad, the host's dismissal", Up::BrowserOverExpanded, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An expanded showing serves the browser cases as well, since its page has both buttons
        // and they are tapped by id.
        ExpandedShowing s;
        s.load();
        SecondBanner second(s.h);
        // Two separate conditions, not a choice: Expanded passes the first, Browser the second,
        // and BrowserOverExpanded both, so the browser then opens from the screen that is already
        // up.
        if (c.up != Up::Browser) {
            s.tap("expand");
            s.h.sim.advance(1);
        }
        if (c.up != Up::Expanded) {
            s.tap("browser");
            s.h.sim.advance(1);
        }
        // Weak, so that the test does not itself keep the screens it later expects to be gone. The
        // strong pointer used to walk up from the root ends with the lambda.
        std::weak_ptr<UIViewController> expanded, browser;
        s.h.run([&] {
            auto top = s.up();
            if (c.up != Up::Browser) {
                ASSERT_TRUE(std::dynamic_pointer_cast<GADExpandedAdAppViewController>(top));
                expanded = top;
                top = top->presentedViewController();
            }
            if (c.up != Up::Expanded) {
                ASSERT_TRUE(std::dynamic_pointer_cast<GADBrowserViewController>(top));
                browser = top;
            }
        });
        // One opening entry, even with the browser over the expanded ad: the host hears of the
        // takeover, not of each screen in it.
        EXPECT_EQ(s.h.publisher->transcript, (Strings{"received", "will present"}));
        const std::size_t refreshes = s.refreshes(), secondFetches = second.fetches();
        // 40 s is longer than the second banner's 30 s interval, so a timer still running under
        // the screen would show as another fetch.
        s.h.sim.advance(40);
        EXPECT_EQ(s.refreshes(), refreshes) << "nothing refreshes under the screen";
        EXPECT_EQ(second.fetches(), secondFetches);

        // The host's dismissal goes to the root and takes down what stands above it. Otherwise the
        // screen's own button is pressed: in the browser case the first weak pointer was never
        // set, locks to null and lets the next branch find the browser.
        s.h.run([&] {
            if (c.byHost) {
                s.h.controller->dismissViewControllerAnimated(true);
            } else if (auto screen = std::dynamic_pointer_cast<GADAdAppViewController>(expanded.lock())) {
                screen->closeButtonPressed();
            } else if (auto done = std::dynamic_pointer_cast<GADBrowserViewController>(browser.lock())) {
                done->doneButtonPressed(nullptr);
            }
        });
        s.h.sim.advance(1);
        EXPECT_EQ(s.upNow(), nullptr);
        EXPECT_EQ(s.h.publisher->transcript, (Strings{"received", "will present", "will dismiss", "did dismiss"}));
        if (c.up != Up::Browser) s.expectPutBack();
        EXPECT_TRUE(expanded.expired()) << "nothing keeps a screen that went";
        EXPECT_TRUE(browser.expired()) << "nothing keeps a screen that went";
        // With the second that has already passed, one interval fits and two do not, so each count
        // must rise by exactly one: a timer left paused adds nothing, and one started twice would
        // add too much.
        s.h.sim.advance(30);
        EXPECT_EQ(s.refreshes(), refreshes + 1);
        EXPECT_EQ(second.fetches(), secondFetches + 1);
    }
}

// The host dismisses the screen (directly, or its root inside the
// will-dismiss of the screen's own close) and still holds it: once gone, the
// screen no longer answers the app's return to the foreground by hiding the
// status bar the host had before the takeover.
TEST(ScreenEnds, AScreenTheHostDismissedLeavesTheStatusBarAloneAfterABackgroundAndReturn) {
    // ItsClose is the control. In HostInsideWillDismiss the host's dismissal arrives from within
    // the callback of a dismissal already begun, so two requests meet over one screen.
    enum class By { ItsClose, HostDirectly, HostInsideWillDismiss };
    struct Case {
        const char* name;
        By by;
    };
    const std::vector<Case> cases{
        {"its own close", By::ItsClose},
        {"the host dismissing it", By::HostDirectly},
        {"the host dismissing its root inside will-dismiss", By::HostInsideWillDismiss},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InterstitialShowing s;
        s.load();
        s.show();
        s.h.sim.advance(1);
        const auto statusBarHidden = [&] {
            bool hidden = false;
            s.h.run([&] { hidden = UIApplication::sharedApplication()->isStatusBarHidden(); });
            return hidden;
        };
        // A strong pointer on purpose: a screen already destroyed could not react to the app's
        // return, and the check after it would prove nothing.
        auto held = s.upNow();
        ASSERT_TRUE(held);
        // Shows that the takeover did hide the bar; without this the later checks that it is
        // visible would hold even if the screen never touched it.
        EXPECT_TRUE(statusBarHidden());
        // Also runs for the other callbacks and the other cases, where the condition does nothing.
        // The newest entry tells that the current callback is the will-dismiss.
        s.h.publisher->during = [&] {
            if (c.by == By::HostInsideWillDismiss && s.h.publisher->transcript.back() == "will dismiss")
                s.h.root->dismissViewControllerAnimated(true);
        };
        if (c.by == By::HostDirectly) {
            // The one case that does not begin with the page's close; the case inside will-dismiss
            // needs that close to reach its callback.
            s.h.run([&] { s.h.root->dismissViewControllerAnimated(true); });
        } else {
            s.close();
        }
        s.h.sim.advance(1);
        s.h.publisher->during = nullptr;
        EXPECT_EQ(s.upNow(), nullptr);
        // The same transcript for the three ways, so the host's extra dismissal inside the
        // callback must not add a second pair.
        EXPECT_EQ(s.h.publisher->transcript, (Strings{"received", "will present", "will dismiss", "did dismiss"}));
        EXPECT_FALSE(statusBarHidden());

        s.h.run([] { UIApplication::sharedApplication()->simulateEnterBackground(); });
        s.h.sim.advance(1);
        s.h.run([] { UIApplication::sharedApplication()->simulateEnterForeground(); });
        s.h.sim.advance(1);
        EXPECT_FALSE(statusBarHidden()) << "a screen that went hides nothing";
        s.h.run([&] { held.reset(); });
    }
}

// The banner's size changes while an interstitial of the same app is up:
// nothing loads under that screen, and the banner loads once as it goes.
TEST(ScreenEnds, ABannerResizedUnderAnotherAdsScreenReloadsOnceThatScreenGoes) {
    struct Case {
        const char* name;
        std::function<void(GADBannerView&)> change;
        // Fetches expected beyond the first load once the interstitial has gone; the case without
        // a change expects 0 and shows that the screen's going does not by itself cause a load.
        std::size_t loadsAfter;
    };
    const std::vector<Case> cases{
        {"no change", [](GADBannerView&) {}, 0},
        {"setAdSize 320x100", [](GADBannerView& b) { b.setAdSize(GADAdSizeForCGSize(CGSizeMake(320, 100))); }, 1},
        {"setFrame 300 wide", [](GADBannerView& b) { b.setFrame(CGRectMake(0, 518, 300, 50)); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BannerHost h;
        h.serve(h.trackedAd("<html><body>banner</body></html>"));
        ASSERT_TRUE(h.loadAndSettle());
        // The interstitial has an ad unit of its own, so its load does not enter the banner's
        // count, which is still 1 while the screen is up.
        h.server.setAdResponse("inter", h.trackedAd("<html><body>ad<script>" + AdServer::gmsgScript() + "</script></body></html>"));
        std::shared_ptr<GADInterstitial> interstitial;
        h.run([&] {
            interstitial = GADInterstitial::initWithAdUnitID(std::string("inter"));
            interstitial->loadRequest(nullptr);
        });
        ASSERT_TRUE(h.sim.runUntil([&] { return interstitial->isReady(); }, 30));
        h.run([&] { interstitial->presentFromRootViewController(h.controller); });
        h.sim.advance(1);
        const auto up = [&] {
            bool presents = false;
            h.run([&] { presents = h.controller->presentedViewController() != nullptr; });
            return presents;
        };
        // Without this the check that nothing loads under the screen could pass with no screen
        // there.
        ASSERT_TRUE(up());

        // The change is made while the screen covers the banner, and the 5 s after it would let a
        // load that was not held back reach the server.
        h.run([&] { c.change(*h.banner); });
        h.sim.advance(5);
        EXPECT_EQ(h.adFetches(), 1u) << "nothing loads under the screen";
        h.run([&] {
            interstitial->slot()->adView()->webView()->stringByEvaluatingJavaScriptFromString("ZIZE_gmsg('close', {});");
        });
        h.sim.advance(2);
        EXPECT_FALSE(up());
        EXPECT_EQ(h.adFetches(), 1u + c.loadsAfter);
        // A whole minute more catches a load that was put off twice, for instance by the change
        // itself and again by the screen's end.
        h.sim.advance(60);
        EXPECT_EQ(h.adFetches(), 1u + c.loadsAfter) << "one load for the change";
        h.run([&] { interstitial.reset(); });
    }
}

// A root controller given to the banner while a screen holds its ad view is
// the one the ad view answers to once the screen gives it back, and the
// banner goes on; the same root given again changes nothing.
TEST(ScreenEnds, ARootGivenWhileTheAdIsOutOfItsBannerIsItsRootOnceBack) {
    enum class Out { Expanded, Resized };
    // TheWindowsNew goes further than Another: the new controller also becomes the window's root
    // and the banner moves into its view, so the ad view has to come back to a banner that sits
    // elsewhere.
    enum class Root { Same, Another, TheWindowsNew };
    struct Case {
        const char* name;
        Out out;
        Root root;
    };
    const std::vector<Case> cases{
        {"expanded, the same root", Out::Expanded, Root::Same},
        {"expanded, another root", Out::Expanded, Root::Another},
        {"expanded, the window's new root, the banner moved there", Out::Expanded, Root::TheWindowsNew},
        {"resized, the same root", Out::Resized, Root::Same},
        {"resized, another root", Out::Resized, Root::Another},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpandedShowing s(AdServer::mraidCreative(AdServer::kPicturePath));
        s.load();
        std::shared_ptr<GADExpandedAdAppViewController> screen;
        if (c.out == Out::Expanded) {
            s.tap("expand");
            s.h.sim.advance(1);
            screen = std::dynamic_pointer_cast<GADExpandedAdAppViewController>(s.upNow());
        } else {
            s.h.run([&] {
                // The page has to set its resize properties before the tap that resizes. The size
                // is 300 by 100, and the negative vertical offset moves the ad up from the
                // banner's place.
                s.adView->stringByEvaluatingJavaScriptFromString(
                    "mraid.setResizeProperties({width: 300, height: 100, offsetX: 10, offsetY: -100})");
            });
            s.tap("resize");
            s.h.sim.advance(1);
            s.h.run([&] {
                // A resized ad is not reached through the root's presented controller. The view
                // around it leads to its controller instead, since in UIKit the next responder of
                // a controller's own view is that controller. The null check covers an ad view
                // that sits in no view.
                auto around = s.adView->superview();
                screen = std::dynamic_pointer_cast<GADExpandedAdAppViewController>(around ? around->nextResponder() : nullptr);
            });
        }
        ASSERT_TRUE(screen);
        std::shared_ptr<UIViewController> root = s.h.controller;
        s.h.run([&] {
            if (c.root != Root::Same) root = std::make_shared<UIViewController>();
            if (c.root == Root::TheWindowsNew) {
                s.h.window->setRootViewController(root);
                root->view()->addSubview(s.h.banner);
            }
            // Called in each case, also with the root the banner already has, and while the ad
            // view is still out of the banner.
            s.h.banner->setRootViewController(root);
        });
        s.h.sim.advance(1);
        s.h.run([&] {
            // Pressed and let go in the same turn, so the test does not hold the screen while it
            // goes.
            screen->closeButtonPressed();
            screen.reset();
        });
        s.h.sim.advance(1);
        // The view must answer to the root given last, not to the one in force when the ad left
        // its banner.
        s.h.run([&] { EXPECT_EQ(s.adView->viewController(), root); });
        s.expectPutBack();
        // Resized ads are held to the same transcript as expanded ones, and changing the root in
        // between adds no entry.
        EXPECT_EQ(s.h.publisher->transcript, (Strings{"received", "will present", "will dismiss", "did dismiss"}));
        s.h.sim.advance(30);
        EXPECT_EQ(s.refreshes(), 1u) << "the banner refreshes again";
    }
}

// A page that turns its screen and closes it in one script gets one end,
// heard once the screen has gone; a close a moment later is the control.
TEST(ScreenEnds, AScreenTurnedAndClosedInOneScriptEndsOnce) {
    const std::string turn = "mraid.setOrientationProperties({allowOrientationChange: false, forceOrientation: 'landscape'});";
    // Zero puts the turn and the close into one script, so the close arrives before the turn has
    // had any time to run. The 0.01 s case leaves a short gap between two scripts and must end the
    // same way.
    for (const double later : {0.0, 0.01}) {
        SCOPED_TRACE(later == 0 ? "close in the same script" : "close 0.01 s later");
        ExpandedShowing s;
        s.load();
        s.tap("expand");
        s.h.sim.advance(1);
        ASSERT_TRUE(s.upNow());
        auto& heard = s.h.publisher->transcript;
        bool upAtItsEnd = false;
        s.h.publisher->during = [&] {
            if (heard.back() == "did dismiss") upAtItsEnd = s.up() != nullptr;
        };
        const auto page = [&](const std::string& script) {
            s.h.run([&] { s.adView->stringByEvaluatingJavaScriptFromString(script); });
        };
        if (later == 0) {
            // Both requests go in one string and so in one evaluation, which lets no simulated
            // time pass between them.
            page(turn + " mraid.close();");
        } else {
            page(turn);
            s.h.sim.advance(later);
            page("mraid.close();");
        }
        s.h.sim.advance(2);
        EXPECT_EQ(s.upNow(), nullptr);
        // The turn alone must leave no trace: no second opening, and no extra end, should the
        // screen be put up anew to take its orientation.
        EXPECT_EQ(heard, (Strings{"received", "will present", "will dismiss", "did dismiss"}));
        EXPECT_FALSE(upAtItsEnd) << "the end is heard once the screen has gone";
        s.expectPutBack();
        s.h.publisher->during = nullptr;
    }
}

}  // namespace screen_ends
