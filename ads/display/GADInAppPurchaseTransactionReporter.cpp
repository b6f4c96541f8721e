/*
 * Watches the payment queue and turns purchased transactions into conversion pings. An update is
 * first reduced to plain dictionaries, skipping identifiers already remembered in the user
 * defaults; products the cache lacks are then requested. The work continues on the main queue,
 * where the application's parameters are collected, and ends on a global queue, where price and
 * currency are added, the URL template is filled and the pinger is called. The product cache links
 * the two ends: the request fills it and the last step reads it.
 */
#include "ads/display/GADInAppPurchaseTransactionReporter.h"

#include <algorithm>
#include <set>

#include "ads/display/GADInAppPurchaseProductCache.h"
#include "ads/foundation/GADApplication.h"
#include "ads/foundation/NSString+GADAdditions.h"
#include "ads/loading/GADAdServer.h"
#include "ads/measurement/GADPinger.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/ASCII.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/NSNumberFormatter.h"
#include "platform/foundation/NSStringFormat.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/sim/Device.h"
#include "platform/storekit/SKProduct.h"

namespace {

// The names between "@" signs must match the parameter keys set below: sku, transactionid,
// quantity and timestamp come from the item, iapsource from reportTransactionsFromArray, price and
// currencycode from the product. Renaming a key means changing the template too.
constexpr const char* kConversionQuery =
    "?appversion=@appversion@&bundleid=@bundleid@&currency_code=@currencycode@&iap_source=@iapsource@&lat=@lat@"
    "&osversion=@osversion@&price=@price@&quantity=@quantity@&rdid=@rdid@&sdkversion=@sdkversion@&sku=@sku@"
    "&timestamp=@timestamp@&transaction_id=@transactionid@";

// A string setting, or the default when the value is absent or of another kind.
std::string stringSetting(const char* key, const std::string& fallback) {
    Value v = NSUserDefaults::standardUserDefaults()->objectForKey(key);
    return v.isString() ? v.stringValue() : fallback;
}

// For a string of blanks only, from reaches to, the second loop does not run, and the result is
// empty, which equivalentClassNames then drops.
std::string trimmed(const std::string& s) {
    std::size_t from = 0, to = s.size();
    while (from < to && (s[from] == ' ' || s[from] == '\t' || s[from] == '\n' || s[from] == '\r')) ++from;
    while (to > from && (s[to - 1] == ' ' || s[to - 1] == '\t' || s[to - 1] == '\n' || s[to - 1] == '\r')) --to;
    return s.substr(from, to - from);
}

}  // namespace

std::shared_ptr<GADInAppPurchaseTransactionReporter> GADInAppPurchaseTransactionReporter::sharedInstance() {
    return Device::require("GADInAppPurchaseTransactionReporter").shared<GADInAppPurchaseTransactionReporter>();
}

std::string GADInAppPurchaseTransactionReporter::defaultReportFormat() {
    return std::string("https://") + kGADConversionHost + "/pagead/conversion/" + kConversionQuery;
}

std::vector<std::string> GADInAppPurchaseTransactionReporter::equivalentClassNames() {
    // The server's constant arrives as one string; a host may store a list.
    Value setting = NSUserDefaults::standardUserDefaults()->objectForKey(kGADIAPEquivalentClassesKey);
    std::vector<std::string> names;
    if (setting.isArray()) {
        for (const Value& name : *setting.array())
            if (name.isString()) names.push_back(name.stringValue());
    } else if (setting.isString()) {
        const std::string text = setting.stringValue();
        std::size_t from = 0;
        // A missing comma is clamped to the end of the text, so the last name is taken too and
        // from then passes size, ending the loop. "A, B" has size 4: the first turn gives "A" and
        // from 2, the second gives "B" and from 5. A text of only commas and blanks gives an empty
        // list, not the default.
        while (from <= text.size()) {
            const std::size_t comma = std::min(text.find(',', from), text.size());
            std::string name = trimmed(text.substr(from, comma - from));
            if (!name.empty()) names.push_back(std::move(name));
            from = comma + 1;
        }
    } else {
        names.push_back("GMRMeasurement");
    }
    return names;
}

// Only answers the question. enableReporting looks at reportingEnabled_ alone, so its caller has
// to ask here first. One class found by name is enough to say no.
bool GADInAppPurchaseTransactionReporter::shouldBeEnabled() const {
    if (wasDisabled_) return false;
    for (const auto& name : equivalentClassNames())
        if (NSClassFromString(name)) return false;
    return true;
}

void GADInAppPurchaseTransactionReporter::enableReporting() {
    // Keeps a second call from adding the observer again.
    if (reportingEnabled_) return;
    SKPaymentQueue::defaultQueue()->addTransactionObserver(self<GADInAppPurchaseTransactionReporter>());
    reportingEnabled_ = true;
}

// The payment queue holds its observers weakly, so a reporter that goes
// away needs no removal of its own.
void GADInAppPurchaseTransactionReporter::disableReporting() {
    // Set before the early return, so a disable that comes before any enable still counts.
    wasDisabled_ = true;
    if (!reportingEnabled_) return;
    SKPaymentQueue::defaultQueue()->removeTransactionObserver(self<GADInAppPurchaseTransactionReporter>());
    reportingEnabled_ = false;
}

// Checks and records in one step, so an identifier counts as reported before its URL is built or
// sent. A known identifier is not moved to the end: the order stays that of first reports.
bool GADInAppPurchaseTransactionReporter::rememberFirstReport(const std::string& transactionIdentifier) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    // Untrusted like every stored value: only strings count.
    std::vector<std::string> remembered;
    Value stored = defaults->arrayForKey(kGADIAPReportedTransactionsKey);
    if (stored.isArray()) {
        for (const Value& v : *stored.array())
            if (v.isString()) remembered.push_back(v.stringValue());
    }
    if (std::find(remembered.begin(), remembered.end(), transactionIdentifier) != remembered.end()) return false;
    remembered.push_back(transactionIdentifier);
    // Drops from the front, where the oldest are. With 100 remembered, a new one makes 101 and one
    // is erased; a longer stored list is cut back to 100 in the same step.
    if (remembered.size() > kGADIAPReportedTransactionsRemembered) {
        remembered.erase(remembered.begin(),
                         remembered.begin() + static_cast<long>(remembered.size() - kGADIAPReportedTransactionsRemembered));
    }
    Array list;
    for (auto& r : remembered) list.push_back(Value(std::move(r)));
    defaults->setObject(Value(std::move(list)), kGADIAPReportedTransactionsKey);
    return true;
}

void GADInAppPurchaseTransactionReporter::paymentQueueUpdatedTransactions(
    const std::shared_ptr<SKPaymentQueue>&, const std::vector<std::shared_ptr<SKPaymentTransaction>>& transactions) {
    auto cache = GADInAppPurchaseProductCache::sharedInstance();
    Array items;
    std::set<std::string> missing;
    for (const auto& transaction : transactions) {
        if (!transaction || transaction->transactionState() != SKPaymentTransactionState::Purchased) continue;
        // A transaction without an identifier cannot be remembered, so it is reported each time it
        // arrives, with "missing" as its transactionid.
        const auto& identifier = transaction->transactionIdentifier();
        // An unfinished transaction comes back at every launch; it is one
        // conversion all the same.
        if (identifier && !rememberFirstReport(*identifier)) continue;
        const auto& payment = transaction->payment();
        const std::optional<std::string> sku = payment->productIdentifier();
        // A set, so several purchases of one uncached product ask the store for it once.
        if (sku && !cache->cachedProductForProductID(*sku)) missing.insert(*sku);
        const double since1970 = transaction->transactionDate() ? transaction->transactionDate()->unixTime() : 0;
        // The values are made strings here because they go into the URL as text. A quantity of 2
        // becomes "2", and a date 1000.5 seconds after 1970 becomes "1000.500000".
        items.push_back(Value(Dictionary{
            {"sku", Value(sku.value_or(""))},
            {"transactionid", Value(identifier.value_or("missing"))},
            {"quantity", Value(stringWithFormat("%ld", payment->quantity()))},
            {"timestamp", Value(since1970 == 0 ? std::string("missing") : stringWithFormat("%f", since1970))},
        }));
    }
    if (items.empty()) return;
    auto self = this->self<GADInAppPurchaseTransactionReporter>();
    // The handler ignores the products it is given because the cache has stored them by then, and
    // the last step reads them there. The captured self keeps the reporter alive until the answer
    // comes.
    if (!missing.empty()) {
        // Whatever the store answers, the conversions go.
        cache->requestProductsWithProductIdentifiersQueueCompletionHandler(
            missing, dispatch_get_main_queue(),
            [self, items](const GADProductsByIdentifier&, const std::set<std::string>&, const std::optional<NSError>&) {
                self->reportTransactionsFromArray(items);
            });
        return;
    }
    // Goes through the main queue even with nothing to request, so both paths reach
    // reportTransactionsFromArray on the same queue.
    dispatch_async(dispatch_get_main_queue(), [self, items] { self->reportTransactionsFromArray(items); });
}

void GADInAppPurchaseTransactionReporter::reportTransactionsFromArray(const Array& items) {
    // Collected once for the whole batch, then copied into the block, so the background work does
    // not go back to GADApplication.
    Dictionary shared = GADApplication::sharedInstance()->parameters();
    shared["iapsource"] = Value("auto");
    auto self = this->self<GADInAppPurchaseTransactionReporter>();
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT),
                   [self, items, shared] { self->reportTransactionsFromArraySharedParameters(items, shared); });
}

std::string GADInAppPurchaseTransactionReporter::conversionURLString(const std::string& format,
                                                                     const Dictionary& parameters) {
    std::vector<std::pair<std::string, std::string>> values;
    for (const auto& [key, value] : parameters) values.emplace_back(key, value.stringValue());
    return gad_fillURLTemplate(format, values);
}

void GADInAppPurchaseTransactionReporter::reportTransactionsFromArraySharedParameters(const Array& items,
                                                                                      const Dictionary& sharedParameters) {
    // Prices are written the same way whatever the device's locale: a point as decimal separator,
    // no grouping, at most six decimals, the rest cut by rounding down. 1.2345678 becomes
    // "1.234567" and 1.99 stays "1.99".
    NSNumberFormatter formatter;
    formatter.setLocale(NSLocale::localeWithLocaleIdentifier("en_US"));
    formatter.setPositiveFormat("#.######");
    formatter.setNegativeFormat("-#.######");
    formatter.setRoundingMode(NSNumberFormatterRoundingMode::Floor);
    // Template and suffix are read once, so all items of a batch use the same ones even if the
    // settings change meanwhile.
    const std::string format = stringSetting(kGADIAPReportFormatKey, defaultReportFormat());
    const std::string retrySuffix = stringSetting(kGADIAPRetrySuffixKey, "&retry=1");
    auto cache = GADInAppPurchaseProductCache::sharedInstance();
    for (const Value& item : items) {
        if (!item.isDictionary()) continue;
        // A fresh copy for each item keeps one product's price and currency from carrying over to
        // the next. The item's own values replace shared ones of the same name.
        Dictionary parameters = sharedParameters;
        for (const auto& [key, value] : *item.dictionary()) parameters[key] = value;
        // A product the cache still lacks, for instance after a failed request, adds no price or
        // currency, but the item is reported all the same.
        auto sku = parameters.find("sku");
        if (auto product = sku == parameters.end() ? nullptr : cache->cachedProductForProductID(sku->second.stringValue())) {
            parameters["price"] = Value(formatter.stringFromNumber(product->price()).value_or("missing"));
            if (auto locale = product->priceLocale())
                if (auto code = locale->currencyCode()) parameters["currencycode"] = Value(*code);
        }
        const std::string urlString = conversionURLString(format, parameters);
        auto url = NSURL::URLWithString(urlString);
        // A string that does not parse as a URL skips this item only; the rest of the batch goes
        // on.
        if (!url) continue;
        // The pinger gets the URL and a second form of it with the suffix appended. The default
        // suffix starts with "&", so it relies on the template already having a query.
        GADPinger::sharedInstance()->pingWithRetryGroupKey(kGADIAPRetryGroupKey, url, urlString + retrySuffix);
    }
}
