#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"
#include "platform/storekit/SKPaymentQueue.h"

inline constexpr const char* kGADIAPEquivalentClassesKey = "/vozodo/ads/iap_equivalent_classes";
inline constexpr const char* kGADIAPReportFormatKey = "/vozodo/ads/iap_report_format";
inline constexpr const char* kGADIAPRetrySuffixKey = "/vozodo/ads/iap_retry_suffix";
// The identifiers of the transactions reported last, oldest first.
inline constexpr const char* kGADIAPReportedTransactionsKey = "/vozodo/ads/iap_reported_transactions";
inline constexpr const char* kGADIAPRetryGroupKey = "/vozodo/ads/auto-iap";
inline constexpr std::size_t kGADIAPReportedTransactionsRemembered = 100;

// Turns every purchased transaction of the payment queue, whatever started
// it, into one conversion URL (price and currency from the product cache)
// that the pinger delivers and retries. One per process; off until the
// start-up enables it, and a disable is for good (wasDisabled is the latch).
class GADInAppPurchaseTransactionReporter : public NSObject, public SKPaymentTransactionObserver {
public:
    std::string className() const override { return "GADInAppPurchaseTransactionReporter"; }
    static std::shared_ptr<GADInAppPurchaseTransactionReporter> sharedInstance();

    // The built-in conversion template.
    static std::string defaultReportFormat();
    // The classes whose presence keeps reporting off: the setting as a list
    // of names or as one string split at ","; any other kind reads as absent
    // and gives the default, "GMRMeasurement".
    static std::vector<std::string> equivalentClassNames();

    bool shouldBeEnabled() const;
    void enableReporting();
    void disableReporting();
    bool reportingEnabled() const { return reportingEnabled_; }
    bool wasDisabled() const { return wasDisabled_; }

    void paymentQueueUpdatedTransactions(const std::shared_ptr<SKPaymentQueue>& queue,
                                         const std::vector<std::shared_ptr<SKPaymentTransaction>>& transactions) override;
    // Items are dictionaries of the strings "sku", "transactionid", "quantity", "timestamp".
    void reportTransactionsFromArray(const Array& items);
    void reportTransactionsFromArraySharedParameters(const Array& items, const Dictionary& sharedParameters);
    // The conversion URL string of one item's parameters.
    static std::string conversionURLString(const std::string& format, const Dictionary& parameters);

private:
    // True once per identifier among the last ones remembered; remembers it.
    static bool rememberFirstReport(const std::string& transactionIdentifier);

    bool reportingEnabled_ = false;
    bool wasDisabled_ = false;
};
