/*
 * Follows an in-app purchase offer from a button in a banner's creative to whoever handles it, and
 * on to the report the server receives. OfferBanner serves the creative and stocks the simulated
 * store, and the tests then tap, approve or report and count the requests that result. The
 * delegates must be set before the load, because the ad request carries iap_set. An offer goes to
 * the default purchase flow if that is enabled, otherwise to the banner's own delegate, and with
 * neither it is dropped.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ads/display/GADDefaultInAppPurchase.h"
#include "ads/display/GADInAppPurchase.h"
#include "ads/display/GADAdAppViewController.h"
#include "ads/display/GADAdView.h"
#include "platform/storekit/SKPaymentQueue.h"
#include "platform/storekit/SKProduct.h"
#include "platform/webkit/UIWebView.h"
#include "tests/support/BannerHost.h"
#include "tests/support/PurchaseDelegates.h"

namespace {

using adstest::BannerHost;
using adstest::RecordingDefaultPurchaseDelegate;
using adstest::RecordingPurchaseDelegate;

// A banner whose ad offers 3 "gems" with one report template.
struct OfferBanner : BannerHost {
    // Runs before any load, so the creative and the product are in place when a test asks for an
    // ad. The report template points at this host's own server, which is what lets the tests count
    // the reports.
    OfferBanner() {
        serve(trackedAd(AdServer::purchaseCreative("gems", "3", {server.reportTemplate("ad")})));
        SKProductsRequest::addProduct(device, "gems", "0.99");
    }
    // A person's tap on a button of the creative, a moment after it showed.
    void tap(const std::string& id) {
        sim.advance(1);
        // A failing ASSERT inside the lambda leaves the lambda only, so the test goes on and its
        // later checks fail as well.
        run([&] { ASSERT_TRUE(banner->adView()->webView()->tap(id)); });
        sim.runUntilIdle();
    }
    // The page sends the offer on its own, with no person's tap.
    void offerWithoutTap() {
        sim.advance(1);
        run([&] {
            auto view = banner->adView();
            // Makes sure the creative really defines the function. Otherwise the missing offer
            // could come from a missing function instead of the missing gesture.
            ASSERT_EQ(view->stringByEvaluatingJavaScriptFromString("typeof ZIZE_offer"), "function");
            view->stringByEvaluatingJavaScriptFromString("ZIZE_offer()");
        });
        sim.runUntilIdle();
    }
    std::size_t clicks() {
        // Lets requests still under way arrive first, so a late click is not left out of the
        // count.
        sim.runUntilIdle();
        return server.requestsTo("/click").size();
    }
};

TEST(BannerPurchases, TheHostsDelegateGetsTheOfferOfATapOnTheMainThread) {
    OfferBanner host;
    auto purchases = std::make_shared<RecordingPurchaseDelegate>();
    host.run([&] { host.banner->setInAppPurchaseDelegate(purchases); });
    ASSERT_TRUE(host.loadAndSettle());
    EXPECT_EQ(host.adQuery()["iap_set"], Value("1"));

    host.offerWithoutTap();
    EXPECT_TRUE(purchases->offers.empty()) << "\"open\" acts only after a person's gesture";
    EXPECT_EQ(host.clicks(), 0u);

    host.tap("buy");
    // Must stop the test when it fails, as front() on an empty vector is undefined.
    ASSERT_EQ(purchases->offers.size(), 1u);
    auto offer = purchases->offers.front();
    EXPECT_EQ(offer->productID(), std::optional<std::string>("gems"));
    EXPECT_EQ(offer->quantity(), 3);
    EXPECT_EQ(offer->reportingURLStringFormats(), std::vector<std::string>{host.server.reportTemplate("ad")});
    EXPECT_FALSE(offer->adViewController()) << "the banner shows in the host's own view";
    EXPECT_EQ(purchases->onMainThread, std::vector<bool>{true});
    EXPECT_EQ(host.clicks(), 1u);
    // Making the offer opens no screen over the host, so the publisher is not told of one.
    EXPECT_EQ(host.publisher->count("will present"), 0);

    // The host runs the purchase and reports.
    host.run([&] { offer->reportPurchaseStatus(kGADInAppPurchaseStatusSuccess); });
    host.sim.runUntilIdle();
    // The creative has one report template, so the one reported status gives one request.
    EXPECT_EQ(host.server.requestsTo(AdServer::kReportPath).size(), 1u);
}

TEST(BannerPurchases, WithoutAPurchaseDelegateTheOfferIsDroppedWithALogLine) {
    OfferBanner host;
    ASSERT_TRUE(host.loadAndSettle());
    EXPECT_TRUE(host.adQuery()["iap_set"].isNull());
    host.tap("buy");
    const auto console = host.console();
    // Counts this exact line instead of comparing the whole console, so other lines may be
    // present, but the message must appear just once.
    EXPECT_EQ(std::count(console.begin(), console.end(),
                         "<Vozodo> You must set the in-app purchase delegate. Transaction cannot be completed."),
              1);
    // Dropping the offer means that no payment was queued and nothing was reported to the server.
    EXPECT_TRUE(SKPaymentQueue::waitingPayments(host.device).empty());
    EXPECT_TRUE(host.server.requestsTo(AdServer::kReportPath).empty());
}

// With the default flow on, it takes the offer before the host's own
// delegate; a delivered purchase reports success and closes the expanded ad
// that made the offer.
TEST(BannerPurchases, TheDefaultFlowTakesTheOfferAndItsSuccessClosesTheExpandedAd) {
    OfferBanner host;
    auto own = std::make_shared<RecordingPurchaseDelegate>();
    auto flowDelegate = std::make_shared<RecordingDefaultPurchaseDelegate>();
    flowDelegate->finishAtOnce = true;
    host.run([&] {
        // The default flow is switched on by a static call, not on this banner, while the next
        // line sets the banner's own delegate. With both in place, the test can show which one
        // gets the offer.
        GADDefaultInAppPurchase::enableDefaultPurchaseFlowWithDelegate(flowDelegate);
        host.banner->setInAppPurchaseDelegate(own);
    });
    ASSERT_TRUE(host.loadAndSettle());
    EXPECT_EQ(host.adQuery()["iap_set"], Value("1"));
    // Expanding comes before buying, since the success can close the expanded ad only if that ad
    // is what made the offer.
    host.tap("expand");
    std::shared_ptr<UIViewController> expanded;
    host.run([&] { expanded = host.controller->presentedViewController(); });
    // The cast gives null both when nothing is presented and when it is some other controller, so
    // one check covers the two.
    ASSERT_TRUE(std::dynamic_pointer_cast<GADExpandedAdAppViewController>(expanded));

    host.tap("buy");
    host.sim.advance(1);  // the store's answer about the product
    // Read before the payment is approved: the host's own delegate has been passed over already at
    // the offer, not just at the end.
    EXPECT_TRUE(own->offers.empty());
    auto waiting = SKPaymentQueue::waitingPayments(host.device);
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting.front()->payment()->quantity(), 3);
    // The simulated store holds the payment until it is approved here. Until then nothing counts
    // as paid.
    SKPaymentQueue::approve(host.device, waiting.front());
    host.sim.advance(2);
    ASSERT_EQ(flowDelegate->paid.size(), 1u);
    EXPECT_EQ(flowDelegate->paid.front()->productID(), std::optional<std::string>("gems"));
    host.run([&] { EXPECT_FALSE(host.controller->presentedViewController()); });
    EXPECT_EQ(host.publisher->count("did dismiss"), 1);
    host.sim.runUntilIdle();
    auto reports = host.server.requestsTo(AdServer::kReportPath);
    ASSERT_EQ(reports.size(), 1u);
    // The template's fields are filled from the purchase: status 1 for the success, then the
    // product and the quantity of 3 that the creative asked for.
    EXPECT_NE(reports.front().target.find("status=1&sku=gems&quantity=3"), std::string::npos) << reports.front().target;
    EXPECT_EQ(SKPaymentQueue::finished(host.device).size(), 1u);
}

}  // namespace
