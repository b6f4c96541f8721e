/*
 * Drives an overlay view from both of the pages it joins: the ad's page commands it to load,
 * message, show and hide, and the overlay page answers back through it. OverlayWorld holds the
 * simulated device, the ad server and the views. Work on the views goes through run, and the
 * simulator then runs until idle so that messages arrive before anything is checked. Pages record
 * what they hear in the script array ZIZE_heard, which the tests read back as JSON, so an extra
 * message fails a test as surely as a missing one.
 */
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ads/display/GADAdView.h"
#include "ads/display/GADAdViewDelegate.h"
#include "ads/display/GADOverlayView.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSURLRequest.h"
#include "tests/ads/foundation/GADDeviceFixture.h"
#include "tools/adserver/AdServer.h"

namespace {

using adstest::HostDevice;
using json = nlohmann::json;

// An ad view showing our overlay creative from the ad server, with an
// overlay view over it.
class OverlayWorld {
public:
    // The overlay gets its ad view in the same run that starts the ad's load, before the simulator
    // runs idle to bring the page in.
    OverlayWorld() {
        run([&] {
            overlay = GADOverlayView::create(CGRectZero);
            adView = pageView();
            overlay->setAdView(adView);
        });
        host.sim.runUntilIdle();
    }
    // The views are released inside run, as they were made, and the delegates last, so they stay
    // while the views are let go.
    ~OverlayWorld() {
        run([&] {
            overlay.reset();
            adView.reset();
            delegates.clear();
        });
        host.sim.runUntilIdle();
    }
    // Callers capture locals by reference and read them straight afterwards, so f must have
    // finished when this returns.
    template <class F>
    void run(F&& f) {
        host.device.run(f);
    }
    // A new ad view of the overlay creative.
    std::shared_ptr<GADAdView> pageView() {
        // Callers are already inside run. This only starts the load; the simulator has to run
        // before the page can be used.
        auto view = GADAdView::create(CGRectMake(0, 0, 320, 250));
        auto delegate = GADAdViewDelegate::create();
        view->setDelegate(delegate);
        delegates.push_back(delegate);
        view->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(server.url(AdServer::kOverlayAdPath))));
        return view;
    }
    // Runs script in the ad view's page (or the overlay page), then lets the
    // messages it sent arrive.
    void ad(const std::string& script) { in(adView, script); }
    void page(const std::string& script) {
        // Looked up on each call, since the overlay page can be missing or dropped. A failed
        // assertion leaves only this helper, and the calling test goes on.
        std::shared_ptr<GADAdView> view;
        run([&] { view = overlay->overlayView(); });
        ASSERT_TRUE(view);
        in(view, script);
    }
    // What a page heard: name and parameters, in order.
    json heard(const std::shared_ptr<GADAdView>& view) {
        host.sim.runUntilIdle();
        std::string text;
        run([&] { text = view->stringByEvaluatingJavaScriptFromString("JSON.stringify(ZIZE_heard)"); });
        // With exceptions off, text that is not JSON parses to a discarded value, so the caller's
        // comparison fails instead of the parse throwing.
        return json::parse(text, nullptr, false);
    }
    json adHeard() { return heard(adView); }
    json pageHeard() { return heard(overlay->overlayView()); }
    bool hidden() {
        bool h = false;
        run([&] { h = overlay->isHidden(); });
        return h;
    }

    // Declaration order matters: the server is built from host.sim, and destruction in reverse
    // order keeps the host until last.
    HostDevice host{DeviceFacts{}};
    AdServer server{host.sim};
    std::shared_ptr<GADOverlayView> overlay;
    // The view that ad and adHeard act on. Giving the overlay another ad view does not change it;
    // the test must do so itself.
    std::shared_ptr<GADAdView> adView;
    std::vector<std::shared_ptr<GADAdViewDelegate>> delegates;

private:
    void in(const std::shared_ptr<GADAdView>& view, const std::string& script) {
        run([&] { view->stringByEvaluatingJavaScriptFromString(script); });
        host.sim.runUntilIdle();
    }
};

// The shape of one entry in ZIZE_heard. JSON objects compare by key, so the order of params does
// not matter.
json message(const std::string& name, json params) { return {{"name", name}, {"message", std::move(params)}}; }

TEST(GADOverlayViewTest, LoadHtmlTakesOnlyHTMLOnAWebOrBlankBase) {
    struct Case {
        const char* name;
        // Pasted between the parentheses as script, so strings bring their own quotes.
        const char* call;  // arguments of ZIZE_overlay.load
        const char* base;  // the overlay page's base; nullptr: nothing loaded
        json loaded;       // what the ad's page hears once it loaded
    };
    const std::vector<Case> cases = {
        {"html alone",
         "'<p>hi</p>'",
         "about:blank",
         json::array({message("sendMessageToNativeJs", {{"messageType", "htmlLoaded"}})})},
        {"web base and id",
         "'<p>hi</p>', 'https://overlay.test/x/', 'o1'",
         "https://overlay.test/x/",
         json::array({message("sendMessageToNativeJs", {{"messageType", "htmlLoaded"}, {"id", "o1"}})})},
        {"plain web base",
         "'<p>hi</p>', 'http://overlay.test/'",
         "http://overlay.test/",
         json::array({message("sendMessageToNativeJs", {{"messageType", "htmlLoaded"}})})},
        {"blank base named",
         "'<p>hi</p>', 'about:blank', 'b'",
         "about:blank",
         json::array({message("sendMessageToNativeJs", {{"messageType", "htmlLoaded"}, {"id", "b"}})})},
        {"no html", "undefined, 'https://overlay.test/', 'o2'", nullptr, json::array()},
        {"base that is no URL", "'<p>hi</p>', 'http://exa mple.test/%zz', 'o3'", nullptr, json::array()},
        {"local files", "'<p>hi</p>', 'file:///var/mobile/Library/', 'o4'", nullptr, json::array()},
        {"local files, capitals", "'<p>hi</p>', 'FILE:///etc/', 'o5'", nullptr, json::array()},
        {"script base", "'<p>hi</p>', 'javascript:alert(1)'", nullptr, json::array()},
        {"data base", "'<p>hi</p>', 'data:text/html,<p>x</p>'", nullptr, json::array()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh world for each case, so an overlay page left by one case cannot hide a load
        // wrongly ignored or accepted in the next.
        OverlayWorld w;
        w.ad(std::string("ZIZE_overlay.load(") + c.call + ")");
        w.run([&] {
            auto page = w.overlay->overlayView();
            if (!c.base) {
                EXPECT_FALSE(page) << "ignored: the overlay keeps what it showed";
                // Leaves only the lambda: the checks after it still run, and expect that the ad's
                // page heard nothing.
                return;
            }
            ASSERT_TRUE(page);
            ASSERT_TRUE(page->URL());
            EXPECT_EQ(page->URL()->absoluteString(), c.base);
            EXPECT_EQ(page->superview(), w.overlay);
            EXPECT_EQ(page->delegate(), w.overlay);
            EXPECT_FALSE(w.overlay->loadOverlayUserInfo()) << "kept only until its load ended";
        });
        EXPECT_EQ(w.adHeard(), c.loaded);
        // Loading alone does not show the overlay, whether the load was taken or ignored.
        EXPECT_TRUE(w.hidden());
    }
}

// One long conversation, in which the ad's page is not reloaded, so its list keeps growing: one
// entry after the first load, three after the two answers, five after the second load and its
// answer.
TEST(GADOverlayViewTest, TwoPagesTalkThroughTheOverlay) {
    OverlayWorld w;
    EXPECT_TRUE(w.hidden());
    // A message before any overlay makes an empty overlay page for it.
    w.ad("ZIZE_overlay.send({early: '1'})");
    std::shared_ptr<GADAdView> first;
    w.run([&] { first = w.overlay->overlayView(); });
    ASSERT_TRUE(first);

    // dump() turns the page's HTML into a quoted, escaped string that can stand in the script as
    // an argument.
    w.ad("ZIZE_overlay.load(" + json(AdServer::overlayPage()).dump() + ", 'https://overlay.test/', 'o7')");
    w.run([&] { EXPECT_EQ(w.overlay->overlayView(), first) << "one overlay page, loaded again"; });
    EXPECT_EQ(w.adHeard(),
              json::array({message("sendMessageToNativeJs", {{"messageType", "htmlLoaded"}, {"id", "o7"}})}));

    w.ad("ZIZE_overlay.send({k: 'v', n: '2'})");
    // Only the second message is here: the early one went to the empty page that the load
    // replaced, and the new page starts its own list.
    EXPECT_EQ(w.pageHeard(), json::array({message("sendMessageToSdk", {{"k", "v"}, {"n", "2"}})}));
    // The overlay's answers carry its identifier unless they bring their own.
    w.page("ZIZE_toAd({Answer: 'yes'}); ZIZE_toAd({answer: 'no', id: 'mine'})");
    // Entry 0 is the htmlLoaded checked above. The capital in Answer must survive the trip.
    json heard = w.adHeard();
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[1], message("sendMessageToNativeJs", {{"Answer", "yes"}, {"id", "o7"}}));
    EXPECT_EQ(heard[2], message("sendMessageToNativeJs", {{"answer", "no"}, {"id", "mine"}}));

    // Showing and hiding, from either page; hiding keeps the overlay page.
    w.ad("ZIZE_overlay.show()");
    EXPECT_FALSE(w.hidden());
    w.page("ZIZE_hide()");
    EXPECT_TRUE(w.hidden());
    // Shown again first, so that the ad's hide has something to change.
    w.ad("ZIZE_overlay.show()");
    w.ad("ZIZE_overlay.hide()");
    EXPECT_TRUE(w.hidden());
    w.run([&] { EXPECT_EQ(w.overlay->overlayView(), first); });

    // A load without an identifier reports none and forgets the old one.
    w.ad("ZIZE_overlay.load(" + json(AdServer::overlayPage()).dump() + ")");
    w.page("ZIZE_toAd({again: '1'})");
    heard = w.adHeard();
    ASSERT_EQ(heard.size(), 5u);
    EXPECT_EQ(heard[3], message("sendMessageToNativeJs", {{"messageType", "htmlLoaded"}}));
    EXPECT_EQ(heard[4], message("sendMessageToNativeJs", {{"again", "1"}}));
}

TEST(GADOverlayViewTest, AnotherAdViewDropsTheOverlayPageAndIsTheOnlyOneHeard) {
    OverlayWorld w;
    w.ad("ZIZE_overlay.load('<p>hi</p>'); ZIZE_overlay.show()");
    EXPECT_FALSE(w.hidden());
    std::shared_ptr<GADAdView> first, second;
    // first keeps the old overlay page alive after the overlay lets go of it, so its delegate and
    // superview can still be checked.
    w.run([&] {
        first = w.overlay->overlayView();
        w.overlay->setAdView(w.adView);
        EXPECT_EQ(w.overlay->overlayView(), first) << "the same ad view changes nothing";
    });
    EXPECT_FALSE(w.hidden());
    auto old = w.adView;
    w.run([&] {
        second = w.pageView();
        w.overlay->setAdView(second);
        EXPECT_FALSE(w.overlay->overlayView());
        EXPECT_EQ(first->delegate(), nullptr);
        EXPECT_EQ(first->superview(), nullptr);
    });
    // The overlay was on show until the change, so the switch itself must have hidden it.
    EXPECT_TRUE(w.hidden());
    w.host.sim.runUntilIdle();
    // The old ad's page no longer drives the overlay.
    w.ad("ZIZE_overlay.load('<p>old</p>'); ZIZE_overlay.show()");
    w.run([&] { EXPECT_FALSE(w.overlay->overlayView()); });
    EXPECT_TRUE(w.hidden());
    w.adView = second;
    // The undefined skips the base address, so 'n' lands in the identifier's place.
    w.ad("ZIZE_overlay.load('<p>new</p>', undefined, 'n'); ZIZE_overlay.show()");
    EXPECT_FALSE(w.hidden());
    EXPECT_EQ(w.adHeard(),
              json::array({message("sendMessageToNativeJs", {{"messageType", "htmlLoaded"}, {"id", "n"}})}));
    // The old page's one entry is from '<p>hi</p>'; its later load of '<p>old</p>' added none.
    EXPECT_EQ(w.heard(old), json::array({message("sendMessageToNativeJs", {{"messageType", "htmlLoaded"}})}))
        << "only its own overlay's load";
}

}  // namespace
