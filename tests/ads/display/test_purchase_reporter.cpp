/*
 * Plays in-app purchases on a simulated device and checks the conversion pings that reach a
 * loopback server: what their query carries, which transactions cause one, where a failed one
 * waits, and how reported identifiers are remembered. Each reporter test builds a ReporterWorld,
 * which writes the user defaults, launches the app and then takes planted transactions. Settings
 * have to be in place before the launch, and store products before the purchase that looks them
 * up. The last test needs no purchase and reads the class names straight from the defaults.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/display/GADInAppPurchaseProductCache.h"
#include "ads/display/GADInAppPurchaseTransactionReporter.h"
#include "ads/foundation/GADLibraryLoad.h"
#include "ads/foundation/NSURL+GADNSURLUtilities.h"
#include "ads/loading/GADAdServer.h"
#include "platform/adsupport/ASIdentifierManager.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/sim/Simulator.h"
#include "platform/storekit/SKPaymentQueue.h"
#include "platform/storekit/SKProduct.h"
#include "platform/uikit/UIApplication.h"
#include "tools/adserver/AdServer.h"

namespace {

using Strings = std::vector<std::string>;

// A host that links the library and has launched, so the start-up switched
// the reporter on; the loopback server answers for the conversion host.
struct ReporterWorld {
    // The settings are written before launch(), so whatever the library reads at start-up already
    // finds them. With no settings given the loop does nothing and the defaults stay as the device
    // made them.
    explicit ReporterWorld(const Dictionary& settings = {}) {
        GADLinkAdsLibrary(device);
        device.run([&] {
            for (const auto& [key, value] : settings) NSUserDefaults::standardUserDefaults()->setObject(value, key);
        });
        launch();
    }
    // Separate from the constructor because a test that relaunches the device has to announce the
    // launch again. Running until idle lets the work queued by the notification finish before a
    // purchase is planted.
    void launch() {
        device.run([] {
            NSNotificationCenter::defaultCenter().postNotificationName(UIApplicationDidFinishLaunchingNotification,
                                                                       UIApplication::sharedApplication());
        });
        sim.runUntilIdle();
    }
    // A purchase the store brings, whoever started it.
    void purchased(std::optional<std::string> product, std::optional<std::string> identifier, long quantity = 1,
                   std::optional<Date> date = std::nullopt,
                   SKPaymentTransactionState state = SKPaymentTransactionState::Purchased) {
        SKPaymentQueue::plant(device, {state, std::move(product), quantity, std::move(identifier), date, std::nullopt});
    }
    void cache(const std::string& product) {
        device.run([&] {
            GADInAppPurchaseProductCache::sharedInstance()->requestProductsWithProductIdentifiersQueueCompletionHandler(
                {product}, dispatch_get_main_queue(), [](const auto&, const auto&, const auto&) {});
        });
        // The completion handler is empty, so the wait is by the clock: one simulated second for
        // the store's answer to reach the cache before the test goes on.
        sim.advance(1);
    }
    // The conversions the server heard, once there are `count` (a short
    // wait, well before the pinger's first retry pass).
    std::vector<LoopbackRequest> conversions(std::size_t count) {
        // Reaching the count is not certain: after 2 simulated seconds the wait gives up and fewer
        // requests come back, so callers compare the size themselves. The run until idle
        // afterwards lets a surplus request arrive too, which an exact size then catches.
        sim.runUntil([&] { return server.conversions().size() >= count; }, 2);
        sim.runUntilIdle();
        return server.conversions();
    }
    // The keys come back in lower case, so tests look them up that way. A target that does not
    // parse gives an empty dictionary, not a null dereference.
    Dictionary query(const LoopbackRequest& r) {
        auto url = NSURL::URLWithString(server.url(r.target));
        return url ? gad_dictionaryFromQueryParametersAndConvertKeysToLowercase(*url, false) : Dictionary{};
    }
    Value setting(const std::string& key) {
        Value v;
        // The defaults belong to the device that is running, so the read has to happen inside
        // run(). The value leaves through the captured reference.
        device.run([&] { v = NSUserDefaults::standardUserDefaults()->objectForKey(key); });
        return v;
    }

    // The order of these three members matters: the device and the server are both made from the
    // simulator, so it has to be built first and destroyed last.
    Simulator sim;
    Device& device = sim.addDevice();
    AdServer server{sim};
};

// Prices with at most six decimals, rounded down, from the exact digits;
// the currency of the price's locale; a product the cache lacks is asked for
// first, one the store does not know goes without price and currency.
TEST(GADInAppPurchaseTransactionReporterTest, PricesAndCurrencies) {
    struct Case {
        const char* name;
        std::optional<std::string> price;  // none: in the store without a price
        const char* locale;
        bool inStore;
        // Decides how many store requests the purchase itself may cause: none when the product is
        // cached already, one when it is not.
        bool cachedBefore;
        const char* sentPrice;
        const char* sentCurrency;
    };
    // 1.2345678 has seven decimals and goes out as 1.234567, where rounding to the nearest would
    // give 1.234568. 0.29 has no exact binary form, so rounding down a double could lose its last
    // digit. The locale en names no region and so gives no currency. A known product without a
    // price sends the word missing, while an unknown product sends an empty price.
    const std::vector<Case> cases{
        {"1.5", "1.5", "en_US", true, true, "1.5", "USD"},
        {"2", "2", "en_US", true, true, "2", "USD"},
        {"1.2345678", "1.2345678", "en_US", true, true, "1.234567", "USD"},
        {"0.29", "0.29", "en_US", true, true, "0.29", "USD"},
        {"euros", "0.99", "de_DE", true, true, "0.99", "EUR"},
        {"no region", "3", "en", true, true, "3", ""},
        {"fetched first", "0.29", "ja_JP", true, false, "0.29", "JPY"},
        {"no price", std::nullopt, "en_US", true, true, "missing", "USD"},
        {"unknown to the store", "1", "en_US", false, false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each case keeps one case's cached product and recorded requests out of
        // the next one's counts.
        ReporterWorld w;
        if (c.inStore && c.price) SKProductsRequest::addProduct(w.device, "gems", *c.price, c.locale);
        if (c.inStore && !c.price) SKProductsRequest::addProductWithoutPrice(w.device, "gems");
        if (c.cachedBefore) w.cache("gems");
        // Counted after cache(), so the request that filled the cache is left out and the
        // difference taken below is what the purchase alone asked for.
        const std::size_t asked = SKProductsRequest::requestsStarted(w.device).size();
        w.purchased("gems", "T1");
        auto sent = w.conversions(1);
        ASSERT_EQ(sent.size(), 1u);
        Dictionary q = w.query(sent[0]);
        EXPECT_EQ(q["price"], Value(c.sentPrice));
        EXPECT_EQ(q["currency_code"], Value(c.sentCurrency));
        EXPECT_EQ(SKProductsRequest::requestsStarted(w.device).size() - asked, c.cachedBefore ? 0u : 1u);
    }
}

TEST(GADInAppPurchaseTransactionReporterTest, OneConversionCarriesEveryParameterInTheTemplatesOrder) {
    ReporterWorld w;
    SKProductsRequest::addProduct(w.device, "gems pack", "0.99");
    // The ampersand and the space must be escaped, as %26 and %20, or they would break the query
    // apart. Half a second is exact in binary, so the timestamp prints as 1700000000.500000 with
    // no stray digits.
    w.purchased("gems pack", "T&1", 2, Date::fromUnix(1700000000.5));
    w.purchased(std::nullopt, std::nullopt);
    auto sent = w.conversions(2);
    ASSERT_EQ(sent.size(), 2u);
    // In either order: the one whose product the cache asked for usually goes second.
    if (sent[0].target.find("transaction_id=missing") != std::string::npos) std::swap(sent[0], sent[1]);
    // Searching backwards from position 0 can match only at the start, so this means "begins with"
    // and leaves room for a port after the host name.
    EXPECT_EQ(sent[0].header("Host").value_or("").rfind(kGADConversionHost, 0), 0u);
    std::string rdid;
    w.device.run([&] { rdid = ASIdentifierManager::sharedManager()->advertisingIdentifier()->UUIDString(); });
    EXPECT_EQ(sent[0].target, "/pagead/conversion/?appversion=1.0&bundleid=com.kivvel.Kivvel&currency_code=USD"
                              "&iap_source=auto&lat=0&osversion=6.1&price=0.99&quantity=2&rdid=" +
                                  rdid +
                                  "&sdkversion=zize-sdk-i-v7.6.0&sku=gems%20pack&timestamp=1700000000.500000"
                                  "&transaction_id=T%261");
    // Two kinds of absence show here: no product leaves sku and price empty, while no identifier
    // and no date are sent as the word missing. The quantity of 1 is the default of purchased().
    Dictionary bare = w.query(sent[1]);
    EXPECT_EQ(bare["sku"], Value(""));
    EXPECT_EQ(bare["transaction_id"], Value("missing"));
    EXPECT_EQ(bare["timestamp"], Value("missing"));
    EXPECT_EQ(bare["quantity"], Value("1"));
    EXPECT_EQ(bare["price"], Value(""));
}

TEST(GADInAppPurchaseTransactionReporterTest, OnlyPurchasedTransactionsAreReported) {
    ReporterWorld w;
    for (auto state : {SKPaymentTransactionState::Failed, SKPaymentTransactionState::Restored,
                       SKPaymentTransactionState::Purchasing, SKPaymentTransactionState::Deferred}) {
        // Each state gets an identifier of its own, so a wrongly reported one could not hide
        // behind the rule that an identifier is reported once.
        w.purchased("gems", "not-" + std::to_string(static_cast<long>(state)), 1, std::nullopt, state);
    }
    w.purchased("coins", "T1");
    auto sent = w.conversions(1);
    // One more second gives a wrongly reported transaction time to arrive, and the list is then
    // read afresh, since the earlier copy would not show it.
    w.sim.advance(1);
    sent = w.server.conversions();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(w.query(sent[0])["sku"], Value("coins"));
}

// The template and the retry suffix come from the settings when they are
// strings; a conversion that does not get through waits in the pinger's
// retry group with the suffix.
TEST(GADInAppPurchaseTransactionReporterTest, TemplateRetryGroupAndSuffix) {
    struct Case {
        const char* name;
        Dictionary settings;
        std::string path;  // of the conversion, with its query
        std::string retrySuffix;
    };
    // Three template rules in one string: @transactionid@ becomes T1, a name the reporter does not
    // know becomes empty, and a doubled @@ stands for one @, so m=a@@b is sent as m=a@b.
    const std::string custom = std::string("https://") + kGADConversionHost + "/pagead/conversion/?t=@transactionid@&x=@none@&m=a@@b";
    const std::vector<Case> cases{
        {"settings", {{kGADIAPReportFormatKey, custom}, {kGADIAPRetrySuffixKey, "&again=yes"}},
         "/pagead/conversion/?t=T1&x=&m=a@b", "&again=yes"},
        {"settings of another kind", {{kGADIAPReportFormatKey, 7}, {kGADIAPRetrySuffixKey, Array{"&x"}}}, "", "&retry=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReporterWorld w(c.settings);
        LoopbackResponse failing;
        failing.status = 500;
        // Set before the purchase, so that the first attempt already meets the 500 and the ping is
        // kept for a retry.
        w.server.loopback().route(AdServer::kConversionPath, failing);
        w.purchased("gems", "T1");
        auto sent = w.conversions(1);
        ASSERT_EQ(sent.size(), 1u);
        // An empty path marks the built-in template, whose target is compared in full by the
        // parameter test; here it is only needed to build the stored key.
        if (!c.path.empty()) {
            EXPECT_EQ(sent[0].target, c.path);
        }
        const std::string url = std::string("https://") + kGADConversionHost + sent[0].target;
        Value keys = w.setting("/vozodo/ads/retry_group_keys");
        ASSERT_TRUE(keys.array());
        EXPECT_NE(std::find(keys.array()->begin(), keys.array()->end(), Value(kGADIAPRetryGroupKey)), keys.array()->end());
        Value group = w.setting(kGADIAPRetryGroupKey);
        ASSERT_TRUE(group.dictionary());
        EXPECT_EQ(group.dictionary()->size(), 1u);
        // The stored key is the URL as first sent plus the suffix: in the first case it ends in
        // ?t=T1&x=&m=a@b&again=yes.
        EXPECT_EQ(group.dictionary()->begin()->first, url + c.retrySuffix);
    }
}

// An unfinished transaction comes back at every launch: it is one
// conversion all the same. The last 100 identifiers are remembered in the
// user defaults; transactions without one go every time.
TEST(GADInAppPurchaseTransactionReporterTest, EachTransactionIsReportedOnce) {
    ReporterWorld w;
    w.purchased("gems", "T1");
    EXPECT_EQ(w.conversions(1).size(), 1u);
    w.device.relaunch();
    w.launch();
    w.sim.advance(1);
    EXPECT_EQ(w.server.conversions().size(), 1u) << "T1 came back unfinished";
    w.purchased("gems", "T2");
    w.purchased("gems", std::nullopt);
    w.purchased("gems", std::nullopt);
    // Four in all: T1 from before the relaunch, T2, and both purchases without an identifier. The
    // stored list has two entries, as there is nothing to remember for the last two.
    EXPECT_EQ(w.conversions(4).size(), 4u);
    EXPECT_EQ(w.setting(kGADIAPReportedTransactionsKey), Value(Array{"T1", "T2"}));
}

TEST(GADInAppPurchaseTransactionReporterTest, TheRememberedIdentifiersAreBoundedAndUntrusted) {
    // The list starts with 101 entries, one of them a number, which is no identifier and must not
    // take up one of the 100 places.
    Array stored{Value(5)};
    for (int i = 0; i < 100; ++i) stored.push_back(Value("old" + std::to_string(i)));
    ReporterWorld w(Dictionary{{kGADIAPReportedTransactionsKey, Value(stored)}});
    // The order of these purchases matters. old0 is still remembered and stays silent; new is sent
    // and pushes old0 out, leaving old1 to old99 and new, 100 in all; old1 is therefore still
    // known and stays silent too.
    w.purchased("gems", "old0");
    w.purchased("gems", "new");  // the oldest, old0, is forgotten
    w.purchased("gems", "old1");
    auto sent = w.conversions(1);
    w.sim.advance(1);
    ASSERT_EQ(w.server.conversions().size(), 1u);
    EXPECT_EQ(w.query(w.server.conversions()[0])["transaction_id"], Value("new"));
    Value remembered = w.setting(kGADIAPReportedTransactionsKey);
    ASSERT_TRUE(remembered.array());
    EXPECT_EQ(remembered.array()->size(), 100u);
    EXPECT_EQ(remembered.array()->front(), Value("old1"));
    EXPECT_EQ(remembered.array()->back(), Value("new"));

    // A string where a list belongs counts as no memory at all, even when its text equals the
    // identifier, so T1 is still reported.
    ReporterWorld hostile(Dictionary{{kGADIAPReportedTransactionsKey, Value("T1")}});
    hostile.purchased("gems", "T1");
    EXPECT_EQ(hostile.conversions(1).size(), 1u);
}

TEST(GADInAppPurchaseTransactionReporterTest, EquivalentClassesAreAListOrACommaSeparatedString) {
    struct Case {
        const char* name;
        Value setting;
        Strings names;
    };
    // The text " A, B,,C " is cut at the commas, each piece is trimmed and the empty one dropped,
    // giving A, B and C. An empty string or list is a valid way to ask for no classes, whereas an
    // absent value or one of another kind falls back to GMRMeasurement.
    const std::vector<Case> cases{
        {"absent", Value(), {"GMRMeasurement"}},
        {"list", Value(Array{"A", 5, "B"}), {"A", "B"}},
        {"string", Value(" A, B,,C "), {"A", "B", "C"}},
        {"empty string", Value(""), {}},
        {"empty list", Value(Array{}), {}},
        {"number", Value(7), {"GMRMeasurement"}},
        {"dictionary", Value(Dictionary{{"A", "B"}}), {"GMRMeasurement"}},
    };
    Simulator sim;
    Device& device = sim.addDevice();
    device.run([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            auto defaults = NSUserDefaults::standardUserDefaults();
            // A null setting stands for an absent key, so the key is removed; the other cases
            // overwrite it, which lets them share one device.
            if (c.setting.isNull()) {
                defaults->removeObjectForKey(kGADIAPEquivalentClassesKey);
            } else {
                defaults->setObject(c.setting, kGADIAPEquivalentClassesKey);
            }
            EXPECT_EQ(GADInAppPurchaseTransactionReporter::equivalentClassNames(), c.names);
        }
    });
}

}  // namespace
