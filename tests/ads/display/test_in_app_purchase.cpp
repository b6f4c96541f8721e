/*
 * Checks the purchase offers an ad can make, from the offer object and its report URLs, through
 * product requests and their cache, to the default purchase flow as a whole. In the flow tests an
 * offer is handed to the shared flow, which looks up the product, asks the host's delegate, and
 * queues a payment; the test then plays the store or the person by approving, cancelling, failing
 * or deferring it. Results are read from the reports on a loopback server, the alerts, the
 * delegate, the payment queue and the ad's screen. Time is simulated, so each step must be
 * followed by an advance before its effects are read.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ads/display/GADDefaultInAppPurchase.h"
#include "ads/display/GADInAppPurchase.h"
#include "ads/display/GADInAppPurchaseProductCache.h"
#include "ads/display/GADProductsRequest.h"
#include "ads/foundation/GADApplication.h"
#include "ads/foundation/NSError+GADInternalErrorAdditions.h"
#include "ads/foundation/NSURL+GADNSURLUtilities.h"
#include "ads/measurement/GADSession.h"
#include "platform/foundation/NSLog.h"
#include "platform/storekit/SKPaymentQueue.h"
#include "platform/storekit/SKProduct.h"
#include "platform/uikit/UIAlertView.h"
#include "tests/ads/display/FullScreenWorld.h"
#include "tests/support/PurchaseDelegates.h"
#include "tools/adserver/AdServer.h"

namespace {

using adstest::RecordingDefaultPurchaseDelegate;
using adstest::RecordingScreen;
using Strings = std::vector<std::string>;

// The query of a request the loopback server logged.
Dictionary queryOf(const AdServer& server, const LoopbackRequest& request) {
    // The log keeps only the request's target, so it is made absolute again before parsing. Keys
    // come back in lower case, and a target that does not parse gives an empty dictionary.
    auto url = NSURL::URLWithString(server.url(request.target));
    return url ? gad_dictionaryFromQueryParametersAndConvertKeysToLowercase(*url, false) : Dictionary{};
}

// The offer's reports the server heard, each as "<name> <status>", once the
// pings in flight have landed.
Strings reportsHeard(Simulator& sim, const AdServer& server) {
    // Must come first: a ping still in flight would otherwise be missing from the list, and a test
    // expecting no reports could pass too early.
    sim.runUntilIdle();
    Strings out;
    for (const auto& r : server.requestsTo(AdServer::kReportPath)) {
        Dictionary q = queryOf(server, r);
        out.push_back(q["n"].stringValue() + " " + q["status"].stringValue());
    }
    return out;
}

// Pins down the plain value rules: quantities from 1 to 10 are valid, and a status outside 1 to 3
// reads as "error".
TEST(GADInAppPurchaseTest, QuantitiesStatusesAndDescription) {
    EXPECT_FALSE(GADInAppPurchase::quantityIsValid(0));
    EXPECT_TRUE(GADInAppPurchase::quantityIsValid(1));
    EXPECT_TRUE(GADInAppPurchase::quantityIsValid(10));
    EXPECT_FALSE(GADInAppPurchase::quantityIsValid(11));
    EXPECT_EQ(GADInAppPurchase::stringForStatus(1), "success");
    EXPECT_EQ(GADInAppPurchase::stringForStatus(2), "cancel");
    EXPECT_EQ(GADInAppPurchase::stringForStatus(3), "invalid product");
    EXPECT_EQ(GADInAppPurchase::stringForStatus(0), "error");
    EXPECT_EQ(GADInAppPurchase::stringForStatus(7), "error");
    GADInAppPurchase offer(nullptr);
    EXPECT_EQ(offer.quantity(), 1);
    offer.setQuantity(11);
    // A quantity out of range is stored as 0, not pulled back to 10. Code that reads 0 therefore
    // knows that the offer has no usable quantity.
    EXPECT_EQ(offer.quantity(), 0);
    offer.setQuantity(4);
    offer.setProductID("gems");
    const std::string d = offer.description();
    // The object's address differs from run to run, so only the text before and after it is
    // compared.
    EXPECT_EQ(d.rfind("<GADInAppPurchase: 0x", 0), 0u) << d;
    EXPECT_NE(d.find(">(\n  productID: gems,\n  quantity: 4)"), std::string::npos) << d;
}

// Every key of a report, "@@" read as "@", unknown keys gone, and each value
// escaped as a URL parameter: a product identifier holding "&", "#" or a
// blank must not forge parameters or cut the report short.
TEST(GADInAppPurchaseTest, ReportTemplatesFillEveryKeyEscaped) {
    adstest::FullScreenWorld w;
    w.run([&] {
        auto application = GADApplication::sharedInstance();
        auto offer = std::make_shared<GADInAppPurchase>(nullptr);
        offer->setQuantity(2);
        offer->setPurchaseStatus(3);
        // One template with every key at once. "@unknown@" becomes empty, "a@@b" becomes "a@b",
        // and "@sku@" is empty too, because no product has been set yet.
        const std::string all =
            "s=@status@&q=@quantity@&sid=@sessionid@&app=@appid@&v=@appversion@&os=@osversion@&sdk=@sdkversion@"
            "&t=@timestamp@&u=@unknown@&mail=a@@b&sku=@sku@";
        const std::string expected = "s=3&q=2&sid=" + application->currentSession()->uniqueID() +
                                     "&app=com.kivvel.Kivvel&v=1.0&os=6.1&sdk=zize-sdk-i-v7.6.0&t=0&u=&mail=a@b&sku=";
        EXPECT_EQ(offer->expandedURLStringForURLStringFormat(all), expected) << "no product: its key vanishes";
        // Pairs of product identifier and its escaped form. The last one looks like a key itself:
        // it must come out as "%40sku%40", which shows that a filled-in value is not expanded a
        // second time.
        const std::vector<std::pair<const char*, const char*>> products{
            {"gems.pack_1-x~", "gems.pack_1-x~"},
            {"a&status=1", "a%26status%3D1"},
            {"a#b c", "a%23b%20c"},
            {"@sku@", "%40sku%40"},
        };
        for (const auto& [product, written] : products) {
            SCOPED_TRACE(product);
            // The same offer is used for each product, so the status 3 set above must still follow
            // the identifier, intact, at the end of the URL.
            offer->setProductID(product);
            EXPECT_EQ(offer->expandedURLStringForURLStringFormat("https://r/?sku=@sku@&s=@status@"),
                      std::string("https://r/?sku=") + written + "&s=3");
        }
    });
}

// The store's answer reaches the handler on the queue asked for; a request
// the store cannot make answers "Couldn't initialize."; the cache follows
// each answer.
TEST(GADProductsRequestTest, AnswersFailuresAndTheCache) {
    Simulator sim;
    Device& phone = sim.addDevice();
    SKProductsRequest::addProduct(phone, "gems", "0.99");
    SKProductsRequest::addProduct(phone, "coins", "1.99");
    Strings heard;
    // Writes an answer as one line: the thread, then products with prices, then invalid
    // identifiers, then the error. A full success would read "main: coins=1.99 gems=0.99".
    auto note = [&](const GADProductsByIdentifier& products, const std::set<std::string>& invalid,
                    const std::optional<NSError>& error) {
        std::string line = isMainThread() ? "main:" : "elsewhere:";
        for (const auto& [id, product] : products) line += " " + id + "=" + product->price()->stringValue();
        for (const auto& id : invalid) line += " invalid " + id;
        if (error) line += " error " + error->domain + " " + std::to_string(error->code) + " " + error->localizedDescription();
        heard.push_back(line);
    };
    // Two troubles are lined up before any request is made. The first request cannot be created at
    // all; the second is created and then fails with the store's error.
    SKProductsRequest::refuseNextCreations(phone);
    SKProductsRequest::failNextRequests(phone, NSError::make(SKErrorDomain, SKErrorUnknown, "No store"), 1);
    phone.run([&] {
        GADProductsRequest::requestProductsWithProductIdentifiersQueueCompletionHandler({"gems"}, dispatch_get_main_queue(),
                                                                                        note);
        GADProductsRequest::requestProductsWithProductIdentifiersQueueCompletionHandler({"gems"}, dispatch_get_main_queue(),
                                                                                        note);
        // Asked without a queue, and next without a handler. Neither adds a line to the list, and
        // neither may disturb the answers to the others.
        GADProductsRequest::requestProductsWithProductIdentifiersQueueCompletionHandler({"gems"}, nullptr, note);
        GADProductsRequest::requestProductsWithProductIdentifiersQueueCompletionHandler({"gems"}, dispatch_get_main_queue(),
                                                                                        nullptr);
        auto cache = GADInAppPurchaseProductCache::sharedInstance();
        cache->requestProductsWithProductIdentifiersQueueCompletionHandler({"gems", "coins", "nope"},
                                                                          dispatch_get_main_queue(), note);
    });
    sim.advance(1);
    // Three lines for five requests, in the order they were made. The last answer mixes two known
    // products with an unknown one, which is listed as invalid without an error for the whole
    // request.
    EXPECT_EQ(heard, (Strings{std::string("main: error ") + kGADInternalErrorDomain + " 3 Couldn't initialize.",
                              "main: error SKErrorDomain 0 No store", "main: coins=1.99 gems=0.99 invalid nope"}));
    // Taking the product out of the store does not touch the cache: "gems" is still found there
    // until the next answer says otherwise.
    SKProductsRequest::removeProduct(phone, "gems");
    phone.run([&] {
        auto cache = GADInAppPurchaseProductCache::sharedInstance();
        EXPECT_TRUE(cache->cachedProductForProductID("gems"));
        cache->requestProductsWithProductIdentifiersQueueCompletionHandler({"gems"}, dispatch_get_main_queue(), note);
    });
    sim.advance(1);
    phone.run([&] {
        auto cache = GADInAppPurchaseProductCache::sharedInstance();
        EXPECT_FALSE(cache->cachedProductForProductID("gems")) << "an invalid answer removes it";
        // The second request did not ask for "coins", so its entry must survive. An answer updates
        // the identifiers it covers and does not replace the whole cache.
        EXPECT_TRUE(cache->cachedProductForProductID("coins"));
    });
}

// A world for the default flow: a host with a full-screen ad screen up, the
// host's purchase delegate, the loopback server for the reports, and two
// products in the device's store.
struct FlowWorld : adstest::FullScreenWorld {
    // The member initialisers further down have already run here, so the delegate exists when the
    // flow is enabled with it. The screen is presented first and given time to appear, because the
    // tests check whether the flow closes it.
    FlowWorld() {
        SKProductsRequest::addProduct(host.device, "gems", "0.99");
        SKProductsRequest::addProduct(host.device, "coins", "1.99");
        run([&] {
            screen = std::make_shared<RecordingScreen>();
            screen->setSlot(slot);
            screen->presentFromViewControllerCompletion(root, nullptr);
            GADDefaultInAppPurchase::enableDefaultPurchaseFlowWithDelegate(delegate);
        });
        advance(1);
    }
    // A screen still up gives the screen back, as the host would before it goes.
    ~FlowWorld() {
        // Skipped when a successful purchase has already closed the screen. The members are
        // destroyed only after this body, so the server and the delegate are still there while the
        // screen goes.
        if (screenUp()) {
            run([&] { screen->relinquishScreenWithCompletion(nullptr); });
            advance(1);
        }
    }
    // The ad's offer with one report template, taken by the default flow.
    std::shared_ptr<GADInAppPurchase> offer(std::optional<std::string> product, long quantity = 1) {
        std::shared_ptr<GADInAppPurchase> o;
        run([&] {
            // The offer is tied to the ad's screen; that is how a success can close it.
            o = std::make_shared<GADInAppPurchase>(screen);
            o->setProductID(std::move(product));
            o->setQuantity(quantity);
            // One template under the name "ad", so a report shows up in reportsHeard() as "ad" and
            // the status, for example "ad 1" for a success.
            o->setReportingURLStringFormats({server.reportTemplate("ad")});
            GADDefaultInAppPurchaseFlow::sharedInstance()->didReceiveInAppPurchase(o);
        });
        // The store's answer, when the product had to be asked for.
        advance(1);
        // Returned for comparison with what the flow later hands to the delegate. By now the offer
        // may already be over, as with an invalid product, or have a payment waiting.
        return o;
    }
    // Fills the cache ahead of an offer. The handler does nothing because the cache stores the
    // answer itself. This is a store request like any other, so it counts in requestsStarted().
    void cacheProducts() {
        run([&] {
            GADInAppPurchaseProductCache::sharedInstance()->requestProductsWithProductIdentifiersQueueCompletionHandler(
                {"gems", "coins"}, dispatch_get_main_queue(), [](const auto&, const auto&, const auto&) {});
        });
        advance(1);
    }
    // The first payment still waiting for a decision, or null when the offer never got that far.
    std::shared_ptr<SKPaymentTransaction> waiting() {
        auto w = SKPaymentQueue::waitingPayments(host.device);
        return w.empty() ? nullptr : w.front();
    }
    // Each visible alert as "title | message | first button", the shape kWhoops is written in.
    Strings alerts() {
        Strings out;
        run([&] {
            for (const auto& a : UIAlertView::visibleAlerts())
                out.push_back(a->title() + " | " + a->message() + " | " + a->buttonTitleAtIndex(0).value_or(""));
        });
        return out;
    }
    // Compares with this world's own screen, so another controller presented on the root does not
    // count.
    bool screenUp() {
        bool up = false;
        run([&] { up = root->presentedViewController() == screen; });
        return up;
    }
    // Lets pending work finish before reading the lines, so late log messages are included.
    Strings console() {
        host.sim.runUntilIdle();
        Strings lines;
        run([&] { lines = NSLogConsole::current()->lines(); });
        return lines;
    }

    // Reports go to this server, which runs on the same simulated clock as the host; running the
    // simulator until idle therefore also lands the pings.
    AdServer server{host.sim};
    std::shared_ptr<RecordingScreen> screen;
    std::shared_ptr<RecordingDefaultPurchaseDelegate> delegate = std::make_shared<RecordingDefaultPurchaseDelegate>();
};

const char* const kWhoops = "Whoops! | Sorry, the product is currently unavailable. | OK";

// A table of ways an offer can end, each row played in a world of its own. Reported statuses
// follow stringForStatus(): 1 success, 2 cancel, 3 invalid product, 0 error.
TEST(GADDefaultInAppPurchaseFlowTest, EachRoadOfAnOffer) {
    struct Case {
        const char* name;
        // Runs after the flow is enabled and before the offer is made; null when nothing needs
        // preparing.
        std::function<void(FlowWorld&)> before;
        // Empty for an offer that names no product at all, which ends as invalid without asking
        // the store and without an alert.
        std::optional<std::string> product;
        // What the person or the store does once the payment waits.
        std::function<void(FlowWorld&, const std::shared_ptr<SKPaymentTransaction>&)> decide;
        Strings reports;
        bool alert;
        // Includes a request made by the preparation step. The cached row therefore expects 1,
        // from filling the cache, and the offer adds none.
        std::size_t productRequests;
        // How many purchases the host's delegate is handed. A payment that was cancelled, failed
        // or deferred does not reach it.
        std::size_t paid;
        // Transactions taken off the payment queue. The flow finishes failed and cancelled ones
        // itself, while a purchased one waits until the host has delivered it.
        std::size_t finished;
        bool screenUp;
    };
    // The delegate is set to deliver before the payment is approved, since it is told of the
    // purchase as a result of the approval. Without this flag the purchase stays unfinished, as in
    // the third row.
    auto approveAndDeliver = [](FlowWorld& w, const std::shared_ptr<SKPaymentTransaction>& t) {
        w.delegate->finishAtOnce = true;
        SKPaymentQueue::approve(w.host.device, t);
    };
    const std::vector<Case> cases{
        {"cached, approved then delivered", [](FlowWorld& w) { w.cacheProducts(); }, "gems", approveAndDeliver,
         {"ad 1"}, false, 1, 1, 1, false},
        {"fetched, approved then delivered", nullptr, "gems", approveAndDeliver, {"ad 1"}, false, 1, 1, 1, false},
        {"approved, not delivered yet", nullptr, "gems",
         [](FlowWorld& w, const auto& t) { SKPaymentQueue::approve(w.host.device, t); }, {}, false, 1, 1, 0, true},
        {"cancelled", nullptr, "gems", [](FlowWorld& w, const auto& t) { SKPaymentQueue::cancel(w.host.device, t); },
         {"ad 2"}, false, 1, 0, 1, true},
        {"failed", nullptr, "gems",
         [](FlowWorld& w, const auto& t) {
             // A refusal by the store is an error, status 0. Only a cancellation by the person
             // gives 2.
             SKPaymentQueue::fail(w.host.device, t, NSError::make(SKErrorDomain, SKErrorPaymentNotAllowed));
         },
         {"ad 0"}, false, 1, 0, 1, true},
        {"deferred", nullptr, "gems", [](FlowWorld& w, const auto& t) { SKPaymentQueue::defer(w.host.device, t); }, {},
         false, 1, 0, 0, true},
        {"invalid product", nullptr, "nope", nullptr, {"ad 3"}, true, 1, 0, 0, true},
        {"no product", nullptr, std::nullopt, nullptr, {"ad 3"}, false, 0, 0, 0, true},
        {"declined by the host", [](FlowWorld& w) { w.delegate->startAnswer = false; }, "gems", nullptr, {"ad 0"}, true,
         0, 0, 0, true},
        {"allowed by the host", [](FlowWorld& w) { w.delegate->startAnswer = true; }, "gems", approveAndDeliver,
         {"ad 1"}, false, 1, 1, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world per row, because the counts of requests, payments and finished transactions
        // below are totals for the device.
        FlowWorld w;
        if (c.before) c.before(w);
        // Quantity 3 is neither the default 1 nor the 0 of an invalid quantity, so finding it in
        // the payment and the purchase shows that it was carried through.
        auto offer = w.offer(c.product, 3);
        auto t = w.waiting();
        // A payment must wait exactly in the rows that have a decision to make. In the others the
        // offer has ended before any payment was queued.
        EXPECT_EQ(static_cast<bool>(t), static_cast<bool>(c.decide));
        if (t) {
            EXPECT_EQ(t->payment()->productIdentifier(), c.product);
            EXPECT_EQ(t->payment()->quantity(), 3);
            w.run([&] { EXPECT_EQ(GADDefaultInAppPurchaseFlow::sharedInstance()->activeInAppPurchases().size(), 1u); });
        }
        if (c.decide && t) c.decide(w, t);
        w.advance(1);
        EXPECT_EQ(reportsHeard(w.host.sim, w.server), c.reports);
        EXPECT_EQ(w.alerts(), c.alert ? Strings{kWhoops} : Strings{});
        EXPECT_EQ(SKProductsRequest::requestsStarted(w.host.device).size(), c.productRequests);
        // Stops this test on a mismatch, as the code below takes the front of the list.
        ASSERT_EQ(w.delegate->paid.size(), c.paid);
        if (c.paid) {
            auto paid = w.delegate->paid.front();
            EXPECT_EQ(paid->productID(), c.product);
            EXPECT_EQ(paid->quantity(), 3);
            // Delivered: the purchase lets its transaction and offer go.
            EXPECT_EQ(paid->inAppPurchase(), c.finished ? nullptr : offer);
            EXPECT_EQ(paid->paymentTransaction(), c.finished ? nullptr : t);
        }
        // This count and the screen move separately: a cancelled payment is finished but leaves
        // the screen up.
        EXPECT_EQ(SKPaymentQueue::finished(w.host.device).size(), c.finished);
        EXPECT_EQ(w.screenUp(), c.screenUp) << "only a success closes the ad's screen";
        // An offer stays active until its payment is purchased or failed.
        const bool undecided = t && (t->transactionState() == SKPaymentTransactionState::Purchasing ||
                                     t->transactionState() == SKPaymentTransactionState::Deferred);
        // An approved payment that has not been delivered leaves the active list too, although its
        // transaction is unfinished. From then on the purchase handed to the delegate holds the
        // offer.
        w.run([&] {
            EXPECT_EQ(GADDefaultInAppPurchaseFlow::sharedInstance()->activeInAppPurchases().size(), undecided ? 1u : 0u);
        });
    }
}

// Two different causes end the same way for the ad: a store request that fails and a product the
// store does not know both report status 3. The console tells them apart, because the failure also
// logs its own error line first.
TEST(GADDefaultInAppPurchaseFlowTest, AnInvalidProductIsLoggedForTheDeveloper) {
    FlowWorld w;
    SKProductsRequest::failNextRequests(w.host.device, NSError::make(SKErrorDomain, SKErrorUnknown, "No store"));
    w.offer("gems");
    w.offer("nope");
    w.advance(1);
    EXPECT_EQ(w.console(),
              (Strings{"<Vozodo> Error Domain=SKErrorDomain Code=0 \"No store\"",
                       "<Vozodo> \"gems\" is not a valid product ID or could not be validated. Verify your ad configuration.",
                       "<Vozodo> \"nope\" is not a valid product ID or could not be validated. Verify your ad configuration."}));
    EXPECT_EQ(reportsHeard(w.host.sim, w.server), (Strings{"ad 3", "ad 3"}));
}

// The flow watches the whole payment queue: purchases no ad started reach
// the host (their offers report nothing), failed ones are finished, and two
// offers of one product are matched by quantity, oldest first.
TEST(GADDefaultInAppPurchaseFlowTest, PaymentsNoAdStartedAndOffersMatchedByQuantity) {
    FlowWorld w;
    // With the products cached, each offer below goes to a payment without another trip to the
    // store.
    w.cacheProducts();
    auto one = w.offer("gems", 1);
    auto two = w.offer("gems", 2);
    auto again = w.offer("gems", 2);
    auto waiting = SKPaymentQueue::waitingPayments(w.host.device);
    ASSERT_EQ(waiting.size(), 3u);
    // The third payment is approved, yet the second offer is the one expected below: both have the
    // same product and quantity, and the flow picks the older one. The first offer is older still,
    // but its quantity is 1.
    SKPaymentQueue::approve(w.host.device, waiting[2]);
    // A purchase that no offer here started. Its quantity of 11 is more than an offer may hold, so
    // the purchase will say 11 while the offer made up for it says 0.
    SKPaymentQueue::plant(w.host.device, {SKPaymentTransactionState::Purchased, std::string("coins"), 11,
                                          std::string("elsewhere"), std::nullopt, std::nullopt});
    SKPaymentQueue::plant(w.host.device, {SKPaymentTransactionState::Failed, std::string("coins"), 1, std::nullopt,
                                          std::nullopt, NSError::make(SKErrorDomain, SKErrorPaymentCancelled)});
    w.advance(1);
    ASSERT_EQ(w.delegate->paid.size(), 2u);
    EXPECT_EQ(w.delegate->paid[0]->inAppPurchase(), two) << "the first offer of that quantity";
    auto unmatched = w.delegate->paid[1]->inAppPurchase();
    EXPECT_EQ(w.delegate->paid[1]->quantity(), 11);
    EXPECT_EQ(unmatched->quantity(), 0);
    EXPECT_EQ(unmatched->productID(), std::optional<std::string>("coins"));
    // Without templates there is nothing to ping, and without a controller there is no screen to
    // close, so delivering this purchase later has no effect on an ad.
    EXPECT_TRUE(unmatched->reportingURLStringFormats().empty());
    EXPECT_FALSE(unmatched->adViewController());
    w.run([&] {
        const auto& active = GADDefaultInAppPurchaseFlow::sharedInstance()->activeInAppPurchases();
        // Only the matched offer has left the list, and the two others keep their order. Neither
        // the failed payment nor the unmatched one removed an offer.
        EXPECT_EQ(active, (std::vector<std::shared_ptr<GADInAppPurchase>>{one, again}));
        w.delegate->paid[1]->finishTransaction();
    });
    EXPECT_EQ(SKPaymentQueue::finished(w.host.device).size(), 2u) << "the failed one and the delivered one";
    // Nothing was reported, though a purchase was matched to an offer: its success is reported on
    // delivery, and that purchase is never finished here.
    EXPECT_TRUE(reportsHeard(w.host.sim, w.server).empty());
}

// Delivering twice: the second call has no transaction and does nothing (the
// payment queue raises for a null one); the success was reported once.
TEST(GADDefaultInAppPurchaseFlowTest, ASecondDeliveryDoesNothing) {
    FlowWorld w;
    w.offer("gems");
    SKPaymentQueue::approve(w.host.device, w.waiting());
    w.advance(1);
    ASSERT_EQ(w.delegate->paid.size(), 1u);
    // The delegate was not told to finish at once, so the purchase still holds its transaction and
    // both deliveries are made by the test.
    auto paid = w.delegate->paid.front();
    w.run([&] {
        paid->finishTransaction();
        EXPECT_NO_THROW(paid->finishTransaction());
    });
    w.advance(1);
    // One finished transaction and one report after two calls: the first call did all the work and
    // let the transaction go.
    EXPECT_EQ(SKPaymentQueue::finished(w.host.device).size(), 1u);
    EXPECT_EQ(reportsHeard(w.host.sim, w.server), Strings{"ad 1"});
    EXPECT_FALSE(w.screenUp());
}

// A repeated report pings again.
TEST(GADDefaultInAppPurchaseFlowTest, EveryReportPingsAnew) {
    FlowWorld w;
    // Lets the flow itself make the first report: a purchase the host declines ends with status 0.
    w.run([&] { w.delegate->startAnswer = false; });
    auto offer = w.offer("gems");
    w.run([&] { offer->reportPurchaseStatus(2); });
    EXPECT_EQ(reportsHeard(w.host.sim, w.server), (Strings{"ad 0", "ad 2"}));
    // The offer keeps the status reported last, and the earlier report is not withdrawn: the
    // server has heard both.
    EXPECT_EQ(offer->purchaseStatus(), 2);
}

// Enabling and disabling may be repeated freely. The flow adds itself to the payment queue once
// and is removed once, whatever the number of calls.
TEST(GADDefaultInAppPurchaseFlowTest, EnablingKeepsOneObserverAndTheLatestDelegate) {
    FlowWorld w;  // enabled with its delegate
    auto other = std::make_shared<RecordingDefaultPurchaseDelegate>();
    w.run([&] {
        auto flow = GADDefaultInAppPurchaseFlow::sharedInstance();
        auto queue = SKPaymentQueue::defaultQueue();
        // Already counts the flow's own observer, since the world enabled it. That is why
        // disabling must lead to before - 1.
        const std::size_t before = queue->observerCount();
        GADDefaultInAppPurchase::enableDefaultPurchaseFlowWithDelegate(w.delegate);
        // Passing no delegate is not a way to turn the flow off: it stays enabled and keeps its
        // place on the queue.
        GADDefaultInAppPurchase::enableDefaultPurchaseFlowWithDelegate(nullptr);
        EXPECT_EQ(queue->observerCount(), before);
        EXPECT_TRUE(flow->isDefaultPurchaseFlowEnabled());
        GADDefaultInAppPurchase::enableDefaultPurchaseFlowWithDelegate(other);
        EXPECT_EQ(queue->observerCount(), before);
        GADDefaultInAppPurchase::disableDefaultPurchaseFlow();
        EXPECT_FALSE(flow->isDefaultPurchaseFlowEnabled());
        EXPECT_EQ(queue->observerCount(), before - 1);
        // Disabling again must not take a further observer off the queue, as any that remains
        // belongs to someone else.
        GADDefaultInAppPurchase::disableDefaultPurchaseFlow();
        EXPECT_EQ(queue->observerCount(), before - 1);
    });
    // A purchase arriving after the flow is disabled must reach neither the first delegate nor the
    // later one.
    SKPaymentQueue::plant(w.host.device, {SKPaymentTransactionState::Purchased, std::string("gems"), 1,
                                          std::string("t"), std::nullopt, std::nullopt});
    w.advance(1);
    EXPECT_TRUE(w.delegate->paid.empty());
    EXPECT_TRUE(other->paid.empty());
}

}  // namespace
