#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ads/display/GADAdView.h"
#include "ads/display/GADAdViewDelegate.h"
#include "ads/display/GADOpener.h"
#include "ads/loading/GADSlot.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/uikit/UIWindow.h"
#include "tests/ads/foundation/GADDeviceFixture.h"

namespace adstest {

// Writes down what the click actions are asked to do.
class RecordingOpener : public GADOpener {
public:
    // In call order, one string per call: the action first, then its arguments separated by
    // spaces.
    std::vector<std::string> calls;
    void openApp(const std::shared_ptr<NSURL>& url) override { calls.push_back("app " + text(url)); }
    void openBrowserToURLSupportedOrientations(const std::shared_ptr<NSURL>& url, long mask) override {
        calls.push_back("browser " + text(url) + " " + std::to_string(mask));
    }
    void openEmailComposer(const std::shared_ptr<NSURL>& url) override { calls.push_back("mail " + text(url)); }
    void openSmsComposer(const std::shared_ptr<NSURL>& url) override { calls.push_back("sms " + text(url)); }
    void fetchInAppStoreForProductID(const std::string& id) override { calls.push_back("fetch " + id); }
    void openInAppStoreWithProductIDFallbackURLShouldWaitForFetch(const std::optional<std::string>& id,
                                                                  const std::shared_ptr<NSURL>& url, bool wait) override {
        // A missing id is written as "-" and a missing URL as "nil", so absent arguments still
        // show: no id, no URL and no wait give "store - nil nowait".
        calls.push_back("store " + id.value_or("-") + " " + text(url) + (wait ? " wait" : " nowait"));
    }
    void openInAppPurchaseQuantityReportingURLStringFormats(const std::string& id, long quantity,
                                                            const std::vector<std::string>& formats) override {
        std::string all;
        // Each format brings its own leading space, so an empty list leaves nothing after the
        // quantity; id p1, quantity 2 and formats a and b give "purchase p1 2 a b".
        for (auto& f : formats) all += " " + f;
        calls.push_back("purchase " + id + " " + std::to_string(quantity) + all);
    }
    void openWebAppSupportedOrientationsUsingCustomClose(const std::shared_ptr<NSURL>& url, long mask, bool custom) override {
        calls.push_back("webapp " + text(url) + " " + std::to_string(mask) + (custom ? " custom" : ""));
    }
    void openWebAppWithHTMLSupportedOrientationsUsingCustomClose(const std::string& html, long mask, bool custom) override {
        calls.push_back("webapp-html " + html + " " + std::to_string(mask) + (custom ? " custom" : ""));
    }
    void expandToWebAppWithSupportedOrientationsUsingCustomClose(long mask, bool custom) override {
        calls.push_back("expand " + std::to_string(mask) + (custom ? " custom" : ""));
    }
    static std::string text(const std::shared_ptr<NSURL>& url) { return url ? url->absoluteString() : "nil"; }
};

// Writes down what the slot is told; its click URL marks the URL it was made from.
class RecordingSlot : public GADSlot {
public:
    using GADSlot::GADSlot;
    using GADSlot::setAdView;
    std::vector<std::string> calls;
    // Read at each isMRAIDEnabled call, so a test can switch it midway.
    bool mraid = false;
    bool isMRAIDEnabled() const override { return mraid; }
    std::shared_ptr<NSURL> gestureClickURLWithURL(const std::shared_ptr<NSURL>& url) override {
        return url ? NSURL::URLWithString("https://click.test/c?u=" + url->absoluteString()) : nullptr;
    }
    // The overrides from here on only record: none calls GADSlot's version, so nothing that
    // version does takes place.
    void adWasClicked() override { calls.push_back("clicked"); }
    void didReceiveValidAd() override { calls.push_back("valid"); }
    void didLoadAdHTMLInWebView() override { calls.push_back("loaded html"); }
    void didMakeAdImpression() override { calls.push_back("impression"); }
    void adFinishedLoadingContent() override { calls.push_back("finished content"); }
    void didFailToReceiveAdWithErrorShouldCancelPendingActions(const std::optional<NSError>& e, bool) override {
        // Only the error's code is kept, not the cancel flag: code 2 gives "fail 2", no error
        // gives "fail nil".
        calls.push_back("fail " + (e ? std::to_string(e->code) : std::string("nil")));
    }
    void pingClickURLs() override { calls.push_back("ping clicks"); }
    void enableSwipeToViewController() override { calls.push_back("swipe on"); }
    void disableSwipeToViewController() override { calls.push_back("swipe off"); }
};

// The page side of the bridge: ZIZE_ReceiveMessage keeps what it receives.
inline const char* kRecordingPage =
    "<html><body><script>var got = [];"
    "function ZIZE_ReceiveMessage(n, p){ got.push(p === undefined ? n : n + ' ' + JSON.stringify(p)); }"
    "</script></body></html>";

// One host device with a key window holding a 320×50 ad view.
class AdViewTest : public ::testing::Test {
protected:
    AdViewTest() : host(DeviceFacts{}) {
        run([&] {
            window = std::make_shared<UIWindow>(CGRectMake(0, 0, 320, 568));
            window->makeKeyAndVisible();
            adView = GADAdView::create(CGRectMake(0, 100, 320, 50));
            window->addSubview(adView);
        });
    }
    // Releases the views inside run while the host still exists; left to member destruction, they
    // would be released outside it.
    ~AdViewTest() override {
        run([&] {
            adView.reset();
            window.reset();
        });
    }
    // Callers such as eval read captured variables right after this returns, so f has to have
    // finished by then.
    template <class F>
    void run(F&& f) {
        host.device.run(f);
    }
    void idle() { host.sim.runUntilIdle(); }
    void load(const std::string& html, const std::string& base = "https://ad.test/page.html") {
        run([&] { adView->loadHTMLStringBaseURL(html, NSURL::URLWithString(base)); });
        idle();
    }
    // Does not drain the queue afterwards; a test that depends on work the script put off calls
    // idle itself.
    std::string eval(const std::string& script) {
        std::string out;
        run([&] { out = adView->stringByEvaluatingJavaScriptFromString(script); });
        return out;
    }
    std::vector<std::string> received() {
        std::vector<std::string> out;
        // The doubled backslash hands the page an escape, not a raw line break, which would cut
        // the script's string literal. JSON.stringify escapes line breaks inside parameters, so
        // those do not split an entry.
        std::string joined = eval("got.join('\\n')");
        std::size_t start = 0;
        // The condition only guards the empty case, which returns no entries; otherwise the break
        // ends the loop. For "a", a line break and "b", the first pass takes "a" and moves start
        // to 2, the second finds no break and takes the rest.
        while (!joined.empty()) {
            auto nl = joined.find('\n', start);
            out.push_back(joined.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
            if (nl == std::string::npos) break;
            start = nl + 1;
        }
        return out;
    }

    // Declared first, so it is built before the views and destroyed after them.
    HostDevice host;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<GADAdView> adView;
};

}  // namespace adstest
