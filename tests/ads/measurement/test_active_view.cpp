/*
 * Checks how the visible part of an ad is sampled over time and where the samples go. The first
 * fixture puts a monitor on a plain view and reads its samples through a delegate. The second
 * shows real slots in a window: an impression starts the measuring, samples travel to the shared
 * SDK-core page or to the creative's own page, and the page's answers come back through the slot
 * to its MRAID side. Time is simulated, so samples arrive just when a test advances the clock, and
 * views are touched inside device.run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ads/display/GADAdView.h"
#include "ads/display/GADAdViewActiveViewReporter.h"
#include "ads/display/GADMRAIDEventHandling.h"
#include "ads/foundation/NSString+GADAdditions.h"
#include "ads/loading/GADAd.h"
#include "ads/loading/GADAdSize.h"
#include "ads/loading/GADAdType.h"
#include "ads/loading/GADSDKCoreController.h"
#include "ads/loading/GADSlot.h"
#include "ads/measurement/GADActiveViewMonitor.h"
#include "ads/measurement/GADCSI.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"
#include "platform/webkit/UIWebView.h"
#include "tools/adserver/AdServer.h"

namespace {

// Going through the background first makes the return to the foreground a real change. An
// application left in the background would give samples that are not visible, as a case below
// shows.
void activateApplication() {
    auto app = UIApplication::sharedApplication();
    app->simulateEnterBackground();
    app->simulateEnterForeground();
}

// Keeps the count of samples but the contents of the last one alone, so a test has to look after
// each sample it cares about.
class SampleLog : public GADActiveViewMonitorDelegate {
public:
    int samples = 0;
    CGRect bounds{};
    bool visible = false;
    void activeViewMonitorDidRefresh(const std::shared_ptr<GADActiveViewMonitor>& monitor) override {
        ++samples;
        bounds = monitor->monitoredViewVisibleBounds();
        visible = monitor->monitoredViewVisible();
    }
};

// A window with a clipping container at y 100 and, inside it, the measured
// view at (10, 20, 100, 50): its visible part is (10, 120, 100, 50).
class MonitorTest : public ::testing::Test {
protected:
    // Scene building is kept out of the constructor because the interval test has to tear the
    // scene down and build it again around a relaunch.
    MonitorTest() { makeScene(); }
    // The destructor body runs before the members go, so the simulator and the device are still
    // there to run the clean-up.
    ~MonitorTest() override { dropScene(); }
    void makeScene() {
        device.run([&] {
            activateApplication();
            window = std::make_shared<UIWindow>(UIScreen::mainScreen()->bounds());
            window->makeKeyAndVisible();
            container = std::make_shared<UIView>(CGRectMake(0, 100, 320, 200));
            // The container is 200 high and clips, so a subview placed below that has no visible
            // part even where the window itself still has room.
            container->setClipsToBounds(true);
            window->addSubview(container);
            view = std::make_shared<UIView>(CGRectMake(10, 20, 100, 50));
            view->setClipsToBounds(true);
            container->addSubview(view);
            monitor = GADActiveViewMonitor::initWithView(view);
            monitor->setDelegate(log);
        });
    }
    void dropScene() {
        device.run([&] {
            monitor.reset();
            view.reset();
            container.reset();
            window.reset();
        });
    }

    Simulator sim;
    // Bound to a device the simulator owns, so sim has to stay declared above it.
    Device& device = sim.addDevice(DeviceFacts{.screenWidth = 320, .screenHeight = 480});
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIView> container, view;
    std::shared_ptr<GADActiveViewMonitor> monitor;
    std::shared_ptr<SampleLog> log = std::make_shared<SampleLog>();
};

TEST_F(MonitorTest, ASampleIsTheVisiblePartOfTheViewInItsWindow) {
    device.run([&] { EXPECT_EQ(GADActiveViewMonitor::initWithView(nullptr), nullptr); });
    struct Case {
        const char* what;
        std::function<void()> change, undo;
        CGRect bounds;
        bool visible;
    };
    // Each change is paired with the undo that restores the scene for the next case. The expected
    // y of 120 is the container's 100 plus the view's 20. With no width the view still counts as
    // visible and keeps its origin. Moved to 300 in the container it lies at 400 in the window, on
    // screen but clipped away, and gives the zero rectangle.
    const std::vector<Case> cases = {
        {"as it is", [] {}, [] {}, CGRectMake(10, 120, 100, 50), true},
        {"no width", [&] { view->setFrame(CGRectMake(10, 20, 0, 50)); }, [&] { view->setFrame(CGRectMake(10, 20, 100, 50)); },
         CGRectMake(10, 120, 0, 50), true},
        {"scrolled out", [&] { view->setFrame(CGRectMake(10, 300, 100, 50)); },
         [&] { view->setFrame(CGRectMake(10, 20, 100, 50)); }, CGRectZero, false},
        {"hidden window", [&] { window->setHidden(true); }, [&] { window->setHidden(false); }, CGRectZero, false},
        {"in the background", [] { UIApplication::sharedApplication()->simulateEnterBackground(); },
         [] { UIApplication::sharedApplication()->simulateEnterForeground(); }, CGRectZero, false},
        {"out of its window", [&] { view->removeFromSuperview(); }, [&] { container->addSubview(view); }, CGRectZero, false},
    };
    int samples = 0;
    for (const Case& c : cases) {
        // The sample is taken inside the call, so undoing the change straight afterwards cannot
        // alter what was recorded.
        device.run([&] {
            c.change();
            monitor->sample();  // on the main thread: at once
            c.undo();
        });
        // The expected count goes up by exactly one per case, so a change or its undo that caused
        // a sample of its own would fail here.
        EXPECT_EQ(log->samples, ++samples) << c.what;
        EXPECT_EQ(log->bounds, c.bounds) << c.what;
        EXPECT_EQ(log->visible, c.visible) << c.what;
    }
    // The monitor does not keep its view.
    device.run([&] {
        // The container holds a reference to its subview, so the view has to leave it as well as
        // lose the fixture's pointer before it can die.
        view->removeFromSuperview();
        view.reset();
        monitor->sample();
    });
    EXPECT_EQ(log->bounds, CGRectZero);
    EXPECT_FALSE(log->visible);
}

TEST_F(MonitorTest, PeriodicSamplesRunOnlyWhileMonitoringAtTheControllersInterval) {
    device.run([&] {
        // Starting twice must not double the rate. With samples 0.4 seconds apart, one second
        // holds those at 0.4 and 0.8; a second scheduler would make it four.
        monitor->startMonitoring();
        monitor->startMonitoring();
    });
    sim.advance(1.0);
    EXPECT_EQ(log->samples, 2);  // one scheduler, first sample one interval after the start
    device.run([&] { monitor->stopMonitoring(); });
    sim.advance(2.0);
    EXPECT_EQ(log->samples, 2);
    // A stopped monitor can be started again, and its wait begins anew: the third sample comes 0.4
    // seconds after this start.
    device.run([&] { monitor->startMonitoring(); });
    sim.advance(0.4);
    EXPECT_EQ(log->samples, 3);
    // Letting go of a running monitor, without stopping it first, must end its samples too.
    device.run([&] { monitor.reset(); });
    sim.advance(2.0);
    EXPECT_EQ(log->samples, 3);

    // Only a finite interval above zero from the page's constants is taken.
    struct Case {
        std::string refreshIntervals;
        // 2.1 seconds leave a margin after the last expected sample, which falls at 2.0 for each
        // of the intervals: 8 times 0.25, 4 times 0.5 and 5 times 0.4.
        int samplesIn2100ms;
    };
    // A number and a numeric string are both taken. The rest fall back to the 0.4 second interval
    // and so give 5: text that is no number, values not finite (1e999 overflows a double), zero or
    // below, a boolean, which read as 1 would give 2 samples, and an array in place of the object.
    const Case cases[] = {
        {R"({"active_view_sampling_interval": 0.25})", 8}, {R"({"active_view_sampling_interval": "0.5"})", 4},
        {R"({"active_view_sampling_interval": "nan"})", 5}, {R"({"active_view_sampling_interval": "inf"})", 5},
        {R"({"active_view_sampling_interval": "1e999"})", 5}, {R"({"active_view_sampling_interval": -1})", 5},
        {R"({"active_view_sampling_interval": 0})", 5},       {R"({"active_view_sampling_interval": true})", 5},
        {R"({"active_view_sampling_interval": "soon"})", 5},  {R"(["0.25"])", 5},
    };
    for (const Case& c : cases) {
        // The scene goes before the relaunch and is rebuilt after it, so that no view or monitor
        // of the old process is carried into the new one. The relaunch also keeps one case's
        // interval from reaching the next.
        dropScene();
        device.relaunch();
        makeScene();
        // The log belongs to the fixture and outlives the relaunch, so its count has to be cleared
        // by hand.
        log->samples = 0;
        device.run([&] {
            auto controller = GADSDKCoreController::sharedInstance();
            // The constants are given to the controller directly, as if its page had just loaded
            // them. The intervals are a string with JSON inside, not a nested dictionary.
            controller->SDKCoreGMSGHandlerDidLoadSDKConstants(*controller->activeSDKCoreWebView()->SDKCoreGMSGHandler(),
                                                              Dictionary{{"refresh_intervals", c.refreshIntervals}});
        });
        sim.runUntilIdle();
        device.run([&] { monitor->startMonitoring(); });
        sim.advance(2.1);
        EXPECT_EQ(log->samples, c.samplesIn2100ms) << c.refreshIntervals;
    }
}

// Hears what a slot passes on to its ad's MRAID side.
class MRAIDEars : public GADMRAIDEventHandling {
public:
    // Entries stay in the order they were heard; the tests count them by their exact text.
    std::vector<std::string> log;
    void MRAIDAdDidLoad() override {}
    void MRAIDAdDidUnload() override {}
    void updateVisibility(bool visible) override { log.push_back(visible ? "visible" : "hidden"); }
    // A missing view gets a text of its own, so count("position") covers just the updates that
    // came with a view.
    void updatePositionFromView(const std::shared_ptr<UIView>& view) override {
        log.push_back(view ? "position" : "position of nothing");
    }
    void handleErrorAction(const std::string&, const std::string&) override {}
    long count(const std::string& entry) const { return std::count(log.begin(), log.end(), entry); }
};

// Slots showing ads in ad views of a key window, with the loopback ad server
// serving the SDK-core page.
class SlotActiveViewTest : public ::testing::Test {
protected:
    // The ears are made for every slot but attached only to an MRAID ad; for another ad their log
    // stays empty.
    struct Shown {
        std::shared_ptr<GADSlot> slot;
        std::shared_ptr<GADAdView> adView;
        std::shared_ptr<GADAd> ad;
        std::shared_ptr<MRAIDEars> mraid = std::make_shared<MRAIDEars>();
    };

    SlotActiveViewTest() {
        device.run([&] {
            // A probability of 1 takes chance out of the timing reports; a test below reads the
            // timing records. It is set before any slot exists.
            NSUserDefaults::standardUserDefaults()->setObject(Value(1), "/vozodo/ads/csi_reporting_probability");
            activateApplication();
            window = std::make_shared<UIWindow>(UIScreen::mainScreen()->bounds());
            window->makeKeyAndVisible();
        });
    }
    ~SlotActiveViewTest() override {
        device.run([&] {
            // The slots and their ad views go first, while the window they sit in is still there.
            shown.clear();
            window.reset();
        });
    }
    // A banner slot whose ad (an MRAID one when asked) made no impression yet.
    Shown& show(CGRect frame, bool mraid, std::optional<Dictionary> activeViewJSON = std::nullopt,
                std::uint32_t responseType = GADAd::Standard) {
        Shown s;
        device.run([&] {
            s.slot = GADSlot::create(frame);
            s.adView = s.slot->adView();
            s.adView->setClipsToBounds(true);
            window->addSubview(s.adView);
            s.slot->setAdType(GADAdType::bannerAdTypeForSize(kGADAdSizeBanner));
            s.ad = std::make_shared<GADAd>(responseType);
            // Without a configuration the units carry no "activeViewJSON" key at all, which a test
            // below relies on.
            s.ad->setActiveViewConfigurations(std::move(activeViewJSON));
            // The handler is put on the ad before the slot gets the ad, so the slot never holds an
            // MRAID ad that lacks its handler.
            if (mraid) s.ad->setMRAIDEventHandler(s.mraid);
            s.slot->setAd(s.ad);
        });
        shown.push_back(std::move(s));
        return shown.back();
    }
    // Measuring hangs on this call. A test that wants to see the state before the impression looks
    // between show() and here.
    void impression(Shown& s) {
        device.run([&] { s.slot->didMakeAdImpression(); });
    }
    // The units of every sample a page received, in order.
    std::vector<Dictionary> units(const std::shared_ptr<UIWebView>& page, const std::string& samples) {
        // The page's array crosses over as JSON text, since evaluating a script gives back a
        // string.
        std::string text;
        device.run([&] { text = page->stringByEvaluatingJavaScriptFromString("JSON.stringify(" + samples + ")"); });
        std::vector<Dictionary> out;
        auto decoded = gad_decodedJSONObjectError(text);
        // A page that is not ready, or has no such array, gives an empty list. That lets a test
        // poll with runUntil until the first unit arrives.
        if (!decoded || !decoded->array()) return out;
        for (const auto& sample : *decoded->array())
            for (const auto& unit : *sample["units"].array()) out.push_back(*unit.dictionary());
        return out;
    }
    // Works only while the slot holds its SDK-core page. Once a slot has finished measuring it
    // lets go of the page, so a test must keep the page itself and call units() on it.
    std::vector<Dictionary> pageUnits(const Shown& s) { return units(s.slot->SDKCoreWebView()->adView()->webView(), "ZIZE_samples"); }
    // Slots share one page, so the units of several slots lie mixed in its samples and are told
    // apart by their hash code.
    static std::vector<Dictionary> of(const std::vector<Dictionary>& units, std::uint64_t hashCode) {
        std::vector<Dictionary> out;
        for (const auto& u : units)
            if (u.at("hashCode") == Value(hashCode)) out.push_back(u);
        return out;
    }

    Simulator sim;
    Device& device = sim.addDevice(DeviceFacts{.screenWidth = 320, .screenHeight = 480});
    AdServer server{sim};
    std::shared_ptr<UIWindow> window;
    std::deque<Shown> shown;  // references to its entries stay valid
};

// The values are edges, not sizes: a frame of (0, 100, 320, 50) becomes top 100, bottom 150, left
// 0, right 320.
Dictionary box(double top, double bottom, double left, double right) {
    return Dictionary{{"top", top}, {"bottom", bottom}, {"left", left}, {"right", right}};
}

TEST_F(SlotActiveViewTest, SamplesReachTheSDKCorePageAndItsAnswersReachTheSlot) {
    Shown& a = show(CGRectMake(0, 100, 320, 50), true, Dictionary{{"unit", "a"}});
    device.run([&] { a.slot->startActiveViewReportingIfEnabled(); });
    EXPECT_FALSE(a.slot->activeViewMonitor());  // no impression yet
    impression(a);
    ASSERT_TRUE(a.slot->SDKCoreWebView());
    // The SDK-core page has to load before it can take a sample, hence the long limit of 30
    // simulated seconds.
    ASSERT_TRUE(sim.runUntil([&] { return !pageUnits(a).empty(); }, 30));
    // 0.9 seconds hold two more intervals of 0.4, which with the first sample makes the three
    // expected below.
    sim.advance(0.9);
    auto got = pageUnits(a);
    ASSERT_GE(got.size(), 3u);  // the first sample and one each interval
    // The whole key set is compared, so an added key fails as well as a lost one. "doneReasonCode"
    // is absent because the unit is still being measured.
    const std::set<std::string> keys = {"adBox", "globalVisibleBox", "viewBox", "screenDimension", "screenOrientation",
                                        "isSubViewOfVisibleWindow", "isVisible", "ad_type_mraid", "zizeVersion",
                                        "adFormat", "activeViewJSON", "timestamp", "hashCode"};
    for (const auto& unit : got) {
        std::set<std::string> present;
        for (const auto& [k, v] : unit) present.insert(k);
        EXPECT_EQ(present, keys);
    }
    const Dictionary& first = got.front();
    EXPECT_EQ(first.at("hashCode"), Value(1));
    EXPECT_EQ(first.at("adBox"), Value(box(100, 150, 0, 320)));
    EXPECT_EQ(first.at("globalVisibleBox"), Value(box(100, 150, 0, 320)));
    EXPECT_EQ(first.at("viewBox"), Value(box(0, 480, 0, 320)));
    EXPECT_EQ(first.at("screenDimension"), Value(box(20, 480, 0, 320)));
    EXPECT_EQ(first.at("screenOrientation"), Value(1));
    // These flags travel as the strings "1" and "0", not as booleans or numbers.
    EXPECT_EQ(first.at("isSubViewOfVisibleWindow"), Value("1"));
    EXPECT_EQ(first.at("isVisible"), Value("1"));
    EXPECT_EQ(first.at("ad_type_mraid"), Value("1"));
    EXPECT_EQ(first.at("zizeVersion"), Value("zize-sdk-i-v7.6.0"));
    EXPECT_EQ(first.at("adFormat"), Value("banner_mb"));
    EXPECT_EQ(first.at("activeViewJSON"), Value(Dictionary{{"unit", "a"}}));
    EXPECT_LT(first.at("timestamp").unsignedIntegerValue(), got.back().at("timestamp").unsignedIntegerValue());
    // The page tells a unit's visibility when it changes (here once: the
    // banner stays in view); the slot hands it, and the position after every
    // sample, to its MRAID side.
    EXPECT_EQ(a.mraid->count("visible"), 1);
    EXPECT_GE(a.mraid->count("position"), 3);

    // The page's timing messages reach the timing records.
    device.run([&] {
        a.slot->SDKCoreWebView()->adView()->stringByEvaluatingJavaScriptFromString(
            "ZIZE_instrument({action: 'experiment', value: 'from-the-page'});");
    });
    // The page's message is delivered later than the script that sends it, so the queue has to run
    // dry before the records are read.
    sim.runUntilIdle();
    device.run([&] {
        auto ids = GADCSI::sharedInstance()->timeRecorderForAction("make_wv")->experimentIDs();
        EXPECT_EQ(std::count(ids.begin(), ids.end(), "from-the-page"), 1);
    });

    // The creative asks to measure itself while the slot measures for the page: the samples stay there.
    device.run([&] { a.adView->activeViewReporter()->start(); });
    EXPECT_FALSE(a.adView->activeViewReporter()->reporting());
    EXPECT_FALSE(a.slot->sendActiveViewMessagesToAdView());

    // Out of sight: the page hears it and says so.
    device.run([&] { a.adView->setFrame(CGRectMake(0, 600, 320, 50)); });
    sim.advance(0.5);
    EXPECT_EQ(pageUnits(a).back().at("isVisible"), Value("0"));
    EXPECT_GE(a.mraid->count("hidden"), 1);
}

TEST_F(SlotActiveViewTest, EachSlotIsItsOwnUnitUntilItFinishesWithAnUnloadedSample) {
    // The two slots differ on purpose: A has a configuration and no MRAID side, B the reverse, so
    // a mix-up of their units would show.
    Shown& a = show(CGRectMake(0, 100, 320, 50), false, Dictionary{{"unit", "a"}});
    Shown& b = show(CGRectMake(0, 300, 320, 50), true);
    impression(a);
    impression(b);
    ASSERT_TRUE(a.slot->SDKCoreWebView());
    EXPECT_EQ(a.slot->SDKCoreWebView(), b.slot->SDKCoreWebView());  // one shared page
    // Kept here because A drops its page when it finishes, while its last sample still has to be
    // read from it.
    auto page = a.slot->SDKCoreWebView();
    ASSERT_TRUE(sim.runUntil([&] { return pageUnits(a).size() >= 2; }, 30));
    EXPECT_NE(a.slot->activeViewID(), b.slot->activeViewID());
    EXPECT_EQ(of(pageUnits(a), a.slot->activeViewID()).size(), 1u);
    EXPECT_EQ(of(pageUnits(a), b.slot->activeViewID()).size(), 1u);
    EXPECT_EQ(of(pageUnits(a), b.slot->activeViewID()).front().at("ad_type_mraid"), Value("1"));
    EXPECT_EQ(of(pageUnits(a), b.slot->activeViewID()).front().count("activeViewJSON"), 0u);

    // A new response comes for A: its measuring finishes, its last sample says so, and the page lets its unit go.
    std::uint32_t idA = a.slot->activeViewID();
    device.run([&] { a.slot->willProcessAd(); });
    EXPECT_FALSE(a.slot->activeViewMonitor());
    EXPECT_FALSE(a.slot->SDKCoreWebView());
    // The last sample reaches the page after the slot has already let go of its monitor, so time
    // has to pass before it can be seen.
    sim.advance(1.0);
    auto ofA = of(units(page->adView()->webView(), "ZIZE_samples"), idA);
    ASSERT_GE(ofA.size(), 2u);
    // Stops one short of the end: the units before the last must not carry a reason code.
    for (std::size_t i = 0; i + 1 < ofA.size(); ++i) EXPECT_EQ(ofA[i].count("doneReasonCode"), 0u);
    EXPECT_EQ(ofA.back().at("doneReasonCode"), Value("u"));
    sim.advance(1.0);
    EXPECT_EQ(of(units(page->adView()->webView(), "ZIZE_samples"), idA).size(), ofA.size());  // no more after the last
    device.run([&] { EXPECT_TRUE(page->isActiveViewRunning()); });  // B still runs there

    // The page stops B's unit itself: B finishes the same way.
    device.run([&] {
        page->adView()->stringByEvaluatingJavaScriptFromString("ZIZE_gmsg('untrackActiveViewUnit', {hashCode: '" +
                                                               std::to_string(b.slot->activeViewID()) + "'});");
    });
    sim.advance(1.0);
    EXPECT_FALSE(b.slot->activeViewMonitor());
    auto ofB = of(units(page->adView()->webView(), "ZIZE_samples"), b.slot->activeViewID());
    EXPECT_EQ(ofB.back().at("doneReasonCode"), Value("u"));
    // A finished unit must not go on hearing about visibility, so the count is taken now and
    // compared after another second.
    long visibleHeard = b.mraid->count("visible");
    sim.advance(1.0);
    EXPECT_EQ(b.mraid->count("visible"), visibleHeard);
    // With A and B both gone the page has no unit left, and its measuring ends.
    device.run([&] { EXPECT_FALSE(page->isActiveViewRunning()); });

    // The next impression measures again under a new ID.
    impression(a);
    EXPECT_TRUE(a.slot->activeViewMonitor());
    // IDs keep rising, so the new unit cannot be confused with samples the page still holds under
    // A's old one.
    EXPECT_GT(a.slot->activeViewID(), b.slot->activeViewID());
}

TEST_F(SlotActiveViewTest, ACreativeThatMeasuresItselfGetsTheSamplesInItsOwnPage) {
    Shown& s = show(CGRectMake(0, 100, 320, 50), false);
    // A creative talks to the SDK by navigating: a new iframe with a gmsg URL carries the message
    // name. Running until idle makes sure it was handled before the caller looks.
    auto message = [&](const std::string& name) {
        device.run([&] {
            s.adView->stringByEvaluatingJavaScriptFromString(
                "var f = document.createElement('iframe'); f.src = 'gmsg://x/" + name +
                "'; document.body.appendChild(f);");
        });
        sim.runUntilIdle();
    };
    device.run([&] {
        // The creative brings its own ZIZE_updateActiveView, which collects in got whatever
        // samples the SDK hands to it.
        s.adView->loadHTMLStringBaseURL(
            "<html><body><script>var got = []; function ZIZE_updateActiveView(s) { got.push(s); }</script></body></html>",
            NSURL::URLWithString("https://ad.test/"));
    });
    sim.runUntilIdle();
    // Before the impression the creative may ask; measuring waits for the impression.
    message("trackActiveViewUnit");
    EXPECT_TRUE(s.adView->activeViewReporter()->reporting());
    EXPECT_TRUE(s.slot->sendActiveViewMessagesToAdView());
    EXPECT_FALSE(s.slot->activeViewMonitor());
    impression(s);
    EXPECT_TRUE(s.slot->activeViewMonitor());
    // With the creative as receiver the slot takes no SDK-core page, so the server sees no page
    // load and samples begin without waiting for one.
    EXPECT_FALSE(s.slot->SDKCoreWebView());
    sim.advance(0.9);
    auto got = units(s.adView->webView(), "got");
    ASSERT_GE(got.size(), 3u);
    // A unit measured for its creative has hash code 0, while units on the shared page are
    // numbered from 1.
    EXPECT_EQ(got.front().at("hashCode"), Value(0));
    EXPECT_EQ(got.front().at("isVisible"), Value("1"));
    EXPECT_EQ(server.pageLoads(), 0u);

    // The creative stops: measuring ends, and the last sample has nowhere to go.
    message("untrackActiveViewUnit");
    EXPECT_FALSE(s.adView->activeViewReporter()->reporting());
    EXPECT_FALSE(s.slot->sendActiveViewMessagesToAdView());
    EXPECT_FALSE(s.slot->activeViewMonitor());
    sim.advance(0.9);
    auto after = units(s.adView->webView(), "got");
    // Equal sizes show that neither a periodic sample nor a closing one came in after the stop.
    EXPECT_EQ(after.size(), got.size());
    EXPECT_EQ(after.back().count("doneReasonCode"), 0u);

    // A mediated ad, or one without its impression, is never measured, asked or not.
    struct Case {
        const char* what;
        std::uint32_t responseType;
        bool impressed;
    };
    // Each case breaks one condition and meets the other: the mediated ad has its impression, and
    // the standard ad lacks only that.
    for (const Case& c : {Case{"mediated", GADAd::Mediation, true}, Case{"no impression", GADAd::Standard, false}}) {
        Shown& other = show(CGRectMake(0, 300, 320, 50), true, Dictionary{{"unit", "x"}}, c.responseType);
        device.run([&] {
            EXPECT_TRUE(other.slot->activeViewMonitoringStarted()) << c.what;
            // The flag is set directly instead of through impression(), so the start on the next
            // line is the attempt being tested.
            other.slot->setViewHasMadeImpression(c.impressed);
            other.slot->startActiveViewReportingIfEnabled();
            EXPECT_FALSE(other.slot->activeViewMonitor()) << c.what;
        });
    }
    EXPECT_EQ(server.pageLoads(), 0u);
}

}  // namespace
