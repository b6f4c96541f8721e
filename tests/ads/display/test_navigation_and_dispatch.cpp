/*
 * Puts navigations, gmsg messages and touches to an ad view's delegates on a simulated device and
 * compares the outcome with lists of expected strings. A recording opener and a recording slot
 * stand behind the delegate, so an empty list of calls means that nothing was opened or counted.
 * Work on the ad view goes through the fixture's run(), and simulated time is moved on by hand:
 * two seconds make a touch too old to count as a gesture. The table tests keep one delegate across
 * their rows, so each pass first clears the logs and sets its own state.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ads/display/GADGMSGHandlers.h"
#include "ads/foundation/GADAbsoluteTime.h"
#include "platform/avfoundation/SoundLog.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/UITouchDriver.h"
#include "tests/ads/display/AdViewFixture.h"

using namespace adstest;

namespace {

// A handler that knows one name and writes down what reaches it.
class NamedHandler : public GADGMSGHandler {
public:
    // The action captures this, so a copied handler would still write through the object it was
    // copied from; the tests share handlers by pointer. The log is borrowed and has to be alive
    // whenever a message is handled. With the tag first and i=0 the entry reads "first 0".
    NamedHandler(std::string tag, std::vector<std::string>* log) : tag_(std::move(tag)), log_(log) {
        table_["shared"] = [this](GADGMSGHandler&, const std::shared_ptr<GADAdView>&, const Dictionary& p) {
            log_->push_back(tag_ + " " + p.at("i").stringValue());
        };
    }
    // The pointer leads into the handler itself, so it is good only as long as the handler lives.
    const ActionTable* actionBlockDictionary() const override { return &table_; }

private:
    std::string tag_;
    std::vector<std::string>* log_;
    ActionTable table_;
};

// Puts a plain ad view delegate between the fixture's ad view and a recording opener, so tests can
// offer it navigations or let a page send messages.
class DelegateTest : public AdViewTest {
protected:
    // The opener gets its slot before the delegate is built on it, and the ad view gets its
    // delegate last, when everything behind it is in place.
    DelegateTest() {
        run([&] {
            opener = std::make_shared<RecordingOpener>();
            slot = std::make_shared<RecordingSlot>();
            opener->setSlot(slot);
            delegate = GADAdViewDelegate::create(opener);
            adView->setDelegate(delegate);
        });
    }
    // A derived destructor's body runs before its members and its base go, so the delegate is
    // released on the device while the fixture still stands.
    ~DelegateTest() override {
        run([&] { delegate.reset(); });
    }
    // Asks the delegate directly instead of letting the web view navigate, so a true answer loads
    // nothing by itself. The dereference counts on the delegate giving an answer.
    bool offer(const std::string& url, UIWebViewNavigationType type) {
        bool answer = false;
        run([&] {
            auto request = NSURLRequest::requestWithURL(NSURL::URLWithString(url));
            answer = *delegate->adViewShouldStartLoadWithRequestNavigationType(adView, request, type);
        });
        return answer;
    }
    // Marks a gesture at the current simulated time without sending a touch through the window.
    void gesture() {
        run([&] { adView->touchMeasured(); });
    }
    std::vector<std::string> posted;
    std::shared_ptr<RecordingOpener> opener;
    std::shared_ptr<RecordingSlot> slot;
    std::shared_ptr<GADAdViewDelegate> delegate;
};

// One navigation with the circumstances it arrives in, and the two results to check: the
// delegate's answer to the web view and the single call the opener should get.
struct PolicyCase {
    const char* url;
    UIWebViewNavigationType type;
    bool gesture;
    bool mraid;
    const char* deeplinkSetting;  // nullptr: absent
    bool answer;
    const char* effect;  // the opener's call, "" for none
};

TEST_F(DelegateTest, NavigationPolicy) {
    load("<html><body></body></html>", "https://ad.test/page.html");
    const std::vector<PolicyCase> cases = {
        {"https://ad.test/page.html#top", UIWebViewNavigationTypeLinkClicked, true, false, nullptr, false, ""},
        {"https://ad.test/page.html", UIWebViewNavigationTypeLinkClicked, true, false, nullptr, true, ""},
        {"https://ad.test/page.html#top", UIWebViewNavigationTypeOther, true, false, nullptr, true, ""},
        {"https://land.test/", UIWebViewNavigationTypeLinkClicked, false, true, nullptr, false, "browser https://land.test/ 30"},
        {"HTTP://land.test/", UIWebViewNavigationTypeOther, false, true, nullptr, true, ""},
        {"mailto:a@b.test", UIWebViewNavigationTypeOther, true, false, nullptr, false, "mail mailto:a@b.test"},
        {"mailto:a@b.test", UIWebViewNavigationTypeOther, false, false, nullptr, false, ""},
        {"SMS:123", UIWebViewNavigationTypeLinkClicked, true, false, nullptr, false, "sms SMS:123"},
        {"file:///etc/passwd", UIWebViewNavigationTypeLinkClicked, true, false, nullptr, false, ""},
        {"about:blank", UIWebViewNavigationTypeOther, false, false, nullptr, true, ""},
        {"deeplink+://navigate?primaryUrl=other%3A%2F%2Fx&fallbackUrl=https%3A%2F%2Ff.test%2F",
         UIWebViewNavigationTypeOther, true, false, nullptr, false, "app https://f.test/"},
        {"deeplink+://navigate?primaryUrl=other%3A%2F%2Fx", UIWebViewNavigationTypeOther, false, false, nullptr, false, ""},
        {"deeplink+://elsewhere?primaryUrl=other%3A%2F%2Fx", UIWebViewNavigationTypeOther, true, false, nullptr, false, ""},
        {"deeplink+://navigate?primaryUrl=x", UIWebViewNavigationTypeOther, true, false, "0", false,
         "app deeplink+://navigate?primaryUrl=x"},
        {"tel:123", UIWebViewNavigationTypeOther, true, false, nullptr, false, "app tel:123"},
        {"tel:123", UIWebViewNavigationTypeOther, false, false, nullptr, false, ""},
        {"itms-apps://x", UIWebViewNavigationTypeLinkClicked, false, false, nullptr, false, ""},
    };
    // The rows share one ad view, and an allowed web page becomes its registered URL, so that
    // state carries over from row to row. Keep the rows written against page.html ahead of those
    // that allow another page.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        run([&] {
            opener->calls.clear();
            slot->mraid = c.mraid;
            auto defaults = NSUserDefaults::standardUserDefaults();
            if (c.deeplinkSetting) {
                // Stored as a boolean, not as text: "1" becomes true and other strings false. With
                // false stored, the deeplink+ URL is not taken apart but goes to the opener whole.
                defaults->setObject(Value(std::string(c.deeplinkSetting) == "1"), "/vozodo/ads/deeplinkplus_enabled");
            } else {
                // Defaults outlast a single row, so without this the false stored by the "0" row
                // would still hold for the rows after it.
                defaults->removeObjectForKey("/vozodo/ads/deeplinkplus_enabled");
            }
        });
        host.sim.advance(2);  // no gesture left from the case before
        if (c.gesture) gesture();
        EXPECT_EQ(offer(c.url, c.type), c.answer);
        std::vector<std::string> expected;
        // An empty effect leaves the expected list empty, which demands that the opener was not
        // called, not merely that it got some other call.
        if (*c.effect) expected.push_back(c.effect);
        EXPECT_EQ(opener->calls, expected);
    }
    // An allowed web page becomes the ad view's registered URL.
    EXPECT_TRUE(offer("https://land.test/next", UIWebViewNavigationTypeOther));
    EXPECT_EQ(adView->URL()->absoluteString(), "https://land.test/next");
}

// What this can show: each message goes to the first handler that knows it,
// once, and messages of one turn leave the page in the order it sent them.
// What it cannot: that they are handled on a serial queue. The scheduler runs
// every queue's blocks one at a time in the order they came, a concurrent
// queue's too, so a concurrent message queue would pass here as well.
TEST_F(DelegateTest, MessagesGoToTheFirstHandlerThatKnowsThemInOrder) {
    std::vector<std::string> log;
    run([&] {
        // Both handlers know "shared", so only the order in which they are added decides who gets
        // it. A delegate that passed messages on to every handler would leave ten entries instead
        // of five.
        delegate->addGMSGHandler(std::make_shared<NamedHandler>("first", &log));
        delegate->addGMSGHandler(std::make_shared<NamedHandler>("second", &log));
    });
    // Each iframe's address carries its loop index, which makes the sending order visible in the
    // log. The check that follows relies on load() having let the page's messages through.
    load("<html><body><script>"
         "for (var i = 0; i < 5; i++) { var f = document.createElement('iframe');"
         "f.src = 'gmsg://x/shared?i=' + i; document.body.appendChild(f); }"
         "</script></body></html>");
    EXPECT_EQ(log, (std::vector<std::string>{"first 0", "first 1", "first 2", "first 3", "first 4"}));
}

// A page may send a message with any name, including that of a genuine system notification. Names
// no handler claims are posted only if the library listens for them, so of the four sent here two
// arrive and the application's own resign-active notification cannot be imitated.
TEST_F(DelegateTest, OnlyNamesTheLibraryListensForArePostedWhenUnclaimed) {
    std::vector<std::string> posted;
    std::vector<std::shared_ptr<NSObject>> tokens;
    run([&] {
        // Observing all four names matters: the two missing from the result were then really not
        // posted, rather than posted with nobody listening.
        for (const char* name : {"sendMessageToSdk", "UIApplicationWillResignActiveNotification", "gotDisconnected", "nativeAdCustomClick"}) {
            tokens.push_back(NSNotificationCenter::defaultCenter().addObserverForName(
                name, nullptr, nullptr, [&posted](const NSNotification& n) {
                    posted.push_back(n.name + " " + n.userInfo.at("k").stringValue());
                }));
        }
    });
    load("<html><body><script>"
         "['sendMessageToSdk','UIApplicationWillResignActiveNotification','gotDisconnected','nativeAdCustomClick']"
         ".forEach(function(n){ var f = document.createElement('iframe'); f.src = 'gmsg://x/' + n + '?k=v';"
         "document.body.appendChild(f); });</script></body></html>");
    EXPECT_EQ(posted, (std::vector<std::string>{"sendMessageToSdk v", "nativeAdCustomClick v"}));
    // The observers write into a local vector by reference, so they have to be removed before it
    // goes out of scope.
    run([&] {
        for (auto& t : tokens) NSNotificationCenter::defaultCenter().removeObserver(t);
    });
}

// Calls the opener's handler directly, without a delegate. A missing or unknown a opens u through
// the click URL, while a=app without u opens nothing. The orientation numbers are bit masks: o=p
// gives 6, o=l gives 24, and an unknown or absent o gives 30, which is both together. A purchase
// takes a quantity of 10 but not 0 or 11, and report_urls is split at white space, so "a \nb "
// becomes the two entries a and b.
TEST_F(DelegateTest, OpenSubActionsAndTheirParameters) {
    struct Case {
        const char* query;
        const char* effect;
    };
    const std::vector<Case> cases = {
        {"u=https%3A%2F%2Fa.test%2F", "app https://click.test/c?u=https://a.test/"},
        {"a=nonsense&u=tel%3A1", "app https://click.test/c?u=tel:1"},
        {"a=app", ""},
        {"a=video&u=https%3A%2F%2Fv.test%2F&o=p", "browser https://v.test/ 6"},
        {"a=browser&u=https%3A%2F%2Fv.test%2F&o=x", "browser https://v.test/ 30"},
        {"a=in_app_purchase&product_id=p&quantity=0", ""},
        {"a=in_app_purchase&product_id=p&quantity=11", ""},
        {"a=in_app_purchase&product_id=p&quantity=10&report_urls=a%20%0Ab%20", "purchase p 10 a b"},
        {"a=in_app_store&product_id=p&wait_for_fetch=1", "store p nil nowait"},
        {"a=in_app_store&product_id=p", "store p nil wait"},
        {"a=webapp&html=%3Cb%3E&o=l&custom_close=1", "webapp-html <b> 24 custom"},
        {"a=expand&o=c", "expand 6"},
    };
    std::shared_ptr<GADOpenerGMSGHandler> handler;
    run([&] { handler = std::make_shared<GADOpenerGMSGHandler>(opener); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        // Made anew for each query, so an empty effect comes from the query itself and not from a
        // touch that has grown too old.
        gesture();
        run([&] {
            opener->calls.clear();
            auto n = GADNotification::initWithNotificationURL(NSURL::URLWithString(std::string("gmsg://x/open?") + c.query));
            // True is expected for the refused queries too: the handler has dealt with the message
            // even when nothing opens.
            EXPECT_TRUE(handler->handleNotification(n, adView));
        });
        std::vector<std::string> expected;
        if (*c.effect) expected.push_back(c.effect);
        EXPECT_EQ(opener->calls, expected);
    }
}

// No gesture is made anywhere in this test, so each tel:, sms: and open request has to be dropped.
// The endless loop, the doubling string and the bottomless recursion each have to be cut short, or
// load() would not come back.
TEST_F(DelegateTest, HostilePagesAreRefusedWhileTheHostGoesOn) {
    load("<html><body><script>"
         // A flood of messages that need a person, with no person there.
         "for (var i = 0; i < 2000; i++) { location.href = 'tel:' + i; }"
         "for (var i = 0; i < 200; i++) { var f = document.createElement('iframe');"
         "f.src = 'gmsg://x/vibrate'; document.body.appendChild(f); }"
         "for (var i = 0; i < 50; i++) { var f = document.createElement('iframe');"
         "f.src = 'gmsg://x/open?a=app&u=tel%3A' + i; document.body.appendChild(f); }"
         "var a = document.createElement('a'); a.href = 'sms:1'; a.id = 'l'; document.body.appendChild(a); a.click();"
         "</script><script>while (true) {}</script><script>var s = 'x'; while (true) s += s;</script>"
         "<script>function r(){ return r() + 1; } r();</script></body></html>");
    host.sim.advance(1);
    EXPECT_EQ(opener->calls, std::vector<std::string>{});
    // Vibration at most once per 5 s however often a page asks.
    std::vector<std::string> vibrations;
    run([&] { vibrations = SoundLog::current()->lines(); });
    // The page asks 200 times, and all of it falls into one five-second window, so a single line
    // remains.
    EXPECT_EQ(vibrations.size(), 1u);
    // The page's later scripts still run, and the host is fine.
    EXPECT_EQ(eval("1 + 1"), "2");
}

// A touch the system takes away (a call comes in) is no person asking:
// the page may not dial or leave through its click URL on the strength of it.
TEST_F(DelegateTest, ACancelledTouchLetsThePageDoNothingAPersonMustAskFor) {
    load("<html><body><script>function act() { location.href = 'tel:5550100';"
         "var f = document.createElement('iframe'); f.src = 'gmsg://x/open?u=https%3A%2F%2Fland.test%2F';"
         "document.body.appendChild(f); }</script></body></html>");
    host.sim.advance(2);
    run([&] {
        UITouchDriver fingers(window);
        fingers.touchesDown({CGPointMake(10, 110)});
        // A finger that is down already counts as a gesture, before it lifts. That is why the
        // cancel has to take the gesture back rather than merely not add one.
        EXPECT_TRUE(adView->hasRecentGesture());
        fingers.touchesCancel();
        EXPECT_FALSE(adView->hasRecentGesture());
    });
    host.sim.advance(3600);
    eval("act()");
    idle();
    run([&] { EXPECT_FALSE(adView->hasRecentGesture()); });
    EXPECT_EQ(opener->calls, std::vector<std::string>{});

    // A tap lets the same page do both.
    run([&] { UITouchDriver(window).tap(CGPointMake(10, 110)); });
    eval("act()");
    idle();
    EXPECT_EQ(opener->calls, (std::vector<std::string>{"app tel:5550100", "app https://click.test/c?u=https://land.test/"}));
}

// Like the fixture above, but with the banner delegate, which also decides whether a navigation is
// a click and reports load steps to the slot.
class BannerDelegateTest : public AdViewTest {
protected:
    // The slot knows its ad type and its view before the banner delegate is built on it. The page
    // loads only once the delegate is in place, and its address is the referring URL that the
    // click test looks for.
    BannerDelegateTest() {
        run([&] {
            opener = std::make_shared<RecordingOpener>();
            slot = std::make_shared<RecordingSlot>();
            slot->setAdType(GADAdType::initWithAdSize(kGADAdSizeBanner));
            slot->setAdView(adView);
            banner = GADBannerAdViewDelegate::initWithSlot(slot, opener);
            adView->setDelegate(banner);
        });
        load("<html><body></body></html>", "https://ad.test/page.html");
    }
    ~BannerDelegateTest() override {
        run([&] { banner.reset(); });
    }
    // Reads the library's own millisecond clock, so that load times set by a test can be compared
    // exactly with what the delegate measures.
    std::uint64_t now() {
        std::uint64_t ms = 0;
        run([&] { ms = GADAbsoluteTime::absoluteTimeInMilliseconds().unsignedIntegerValue(); });
        return ms;
    }
    std::shared_ptr<RecordingOpener> opener;
    std::shared_ptr<RecordingSlot> slot;
    std::shared_ptr<GADBannerAdViewDelegate> banner;
};

// A click needs a slot in state 0 or 6, a load at least 150 ms old, a navigation of type
// LinkClicked or Other, and a touched view with a recent gesture. Each refused row breaks one of
// these and keeps the rest, so 149 ms fails where 150 ms passes.
TEST_F(BannerDelegateTest, ClickMatrix) {
    struct Case {
        int state;
        std::uint64_t msSinceLoad;
        UIWebViewNavigationType type;
        bool touched;
        bool click;
    };
    const std::vector<Case> cases = {
        {6, 150, UIWebViewNavigationTypeLinkClicked, true, true},
        {0, 1000, UIWebViewNavigationTypeOther, true, true},
        {6, 149, UIWebViewNavigationTypeLinkClicked, true, false},
        {1, 1000, UIWebViewNavigationTypeLinkClicked, true, false},
        {5, 1000, UIWebViewNavigationTypeLinkClicked, true, false},
        {6, 1000, UIWebViewNavigationTypeBackForward, true, false},
        {6, 1000, UIWebViewNavigationTypeReload, true, false},
        {6, 1000, UIWebViewNavigationTypeLinkClicked, false, false},
        // Last: an invalidated slot never leaves state 8.
        {8, 1000, UIWebViewNavigationTypeLinkClicked, true, false},
    };
    // A touch long past is no gesture: touched alone does not click.
    host.sim.advance(2);
    run([&] {
        slot->setState(6);
        // Puts the load far in the past, so its age cannot be the reason for the refusal; only the
        // missing gesture is left.
        slot->setTimeLastLoaded(0);
        adView->setTouched(true);
        EXPECT_FALSE(banner->isClick(UIWebViewNavigationTypeLinkClicked));
    });
    // A click the page may load itself opens nothing: the delegate counts it.
    host.sim.advance(2);
    // Still relies on the state, load time and touched flag set in the block before; only the
    // gesture is new.
    run([&] {
        slot->calls.clear();
        adView->touchMeasured();
        auto request = NSURLRequest::requestWithURL(NSURL::URLWithString("about:blank"));
        EXPECT_FALSE(*banner->adViewShouldStartLoadWithRequestNavigationType(adView, request,
                                                                             UIWebViewNavigationTypeLinkClicked));
        EXPECT_EQ(slot->calls, (std::vector<std::string>{"clicked"}));
        EXPECT_TRUE(opener->calls.empty());
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.state << " " << c.msSinceLoad << " " << c.type << " " << c.touched);
        host.sim.advance(2);
        // Read after the advance and outside the block below, since now() enters run() itself. No
        // simulated time passes before isClick(), so the load is exactly msSinceLoad old.
        std::uint64_t t = now();
        run([&] {
            slot->calls.clear();
            opener->calls.clear();
            slot->setState(c.state);
            // The subtraction is unsigned, so t must not be smaller than msSinceLoad. The seconds
            // advanced before the first row see to that.
            slot->setTimeLastLoaded(t - c.msSinceLoad);
            adView->setTouched(c.touched);
            if (c.touched) adView->touchMeasured();
            EXPECT_EQ(banner->isClick(c.type), c.click);
            auto request = NSURLRequest::requestWithURL(NSURL::URLWithString("https://land.test/"));
            bool answer = *banner->adViewShouldStartLoadWithRequestNavigationType(adView, request, c.type);
            // The answer is the reverse of the click: a click goes out through the opener and the
            // web view must not load it as well, while anything else stays with the web view.
            EXPECT_EQ(answer, !c.click);
            if (c.click) {
                EXPECT_TRUE(slot->calls.empty()) << "opening the click URL counts the click, once";
                EXPECT_EQ(opener->calls, (std::vector<std::string>{"app https://click.test/c?u=https://land.test/"}));
                EXPECT_EQ(opener->referringURL()->absoluteString(), "https://ad.test/page.html");
            } else {
                EXPECT_TRUE(slot->calls.empty());
            }
        });
    }
}

// Holds are counted: two starts give 2, the first stop leaves 1 and does nothing, and the second
// reaches 0 and runs the four slot steps. A further stop neither takes the count below zero nor
// runs the steps again.
TEST_F(BannerDelegateTest, DelayedFinishRunsTheSlotStepsOnceWhenTheLastHoldEnds) {
    std::shared_ptr<GADDelayPageLoadGMSGHandler> delay;
    run([&] {
        // Expects the delay handler to be the last in the banner's list. If another handler is
        // added behind it, the cast gives null and the assertion below stops the test.
        delay = std::dynamic_pointer_cast<GADDelayPageLoadGMSGHandler>(banner->gmsgHandlers().back());
        slot->setState(5);
        slot->calls.clear();
    });
    ASSERT_TRUE(delay);
    auto send = [&](const Dictionary& p) { run([&] { delay->handleDelayLoadWithParameters(p); }); };
    send({{"start", "1"}});
    // When start and cancel come together, start wins: the count rises to 2 and the load does not
    // fail.
    send({{"start", "1"}, {"cancel", "1"}});
    EXPECT_EQ(delay->delayCount(), 2);
    EXPECT_TRUE(banner->isLoadDelayed());
    send({{"stop", "1"}});
    EXPECT_TRUE(slot->calls.empty());
    send({{"stop", "1"}});
    EXPECT_EQ(slot->calls, (std::vector<std::string>{"valid", "loaded html", "impression", "finished content"}));
    send({{"stop", "1"}});
    EXPECT_EQ(delay->delayCount(), 0);
    EXPECT_EQ(slot->calls.size(), 4u);
    // Cancel fails the load, and the handler still hears the page after it.
    send({{"start", "1"}});
    // One cancel ends the delay whatever is still held, taking the count straight to 0.
    send({{"cancel", "1"}});
    EXPECT_EQ(slot->calls.back(), "fail 2");
    EXPECT_EQ(delay->delayCount(), 0);
    EXPECT_FALSE(banner->isLoadDelayed());
    send({{"start", "1"}});
    EXPECT_TRUE(banner->isLoadDelayed());
}

}  // namespace
