#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSObject.h"

class GADViewController;

// The statuses an offer reports.
enum : int {
    kGADInAppPurchaseStatusError = 0,
    kGADInAppPurchaseStatusSuccess = 1,
    kGADInAppPurchaseStatusCancel = 2,
    kGADInAppPurchaseStatusInvalidProduct = 3,
};

// An ad's offer of one of the host's own products. Whoever runs the
// purchase (the host, or the library's default flow) reports its outcome
// here: each of the ad's report templates is filled in and pinged, and a
// success closes the ad's full-screen view.
class GADInAppPurchase : public NSObject {
public:
    // The ad's full-screen view, held weakly; null for an ad shown in the
    // host's own view.
    explicit GADInAppPurchase(const std::shared_ptr<GADViewController>& viewController);
    std::string className() const override { return "GADInAppPurchase"; }
    std::string description() const override;

    // 1 to 10.
    static bool quantityIsValid(long quantity);
    // "success", "cancel", "invalid product", anything else "error".
    static std::string stringForStatus(int status);

    const std::optional<std::string>& productID() const { return productID_; }
    void setProductID(std::optional<std::string> productID) { productID_ = std::move(productID); }
    int quantity() const { return quantity_; }
    // Stores 0 for a quantity quantityIsValid refuses.
    void setQuantity(long quantity);
    const std::vector<std::string>& reportingURLStringFormats() const { return reportingURLStringFormats_; }
    void setReportingURLStringFormats(std::vector<std::string> formats) { reportingURLStringFormats_ = std::move(formats); }
    int purchaseStatus() const { return purchaseStatus_; }
    void setPurchaseStatus(int status) { purchaseStatus_ = status; }
    std::shared_ptr<GADViewController> adViewController() const { return adViewController_.lock(); }

    // Every call reports anew.
    void reportPurchaseStatus(int status);
    // The template with its "@key@" placeholders filled in (each value
    // escaped as a URL parameter), the unknown ones removed and "@@" read as "@".
    std::string expandedURLStringForURLStringFormat(const std::string& format) const;
    void pingReportingURLStrings(const std::vector<std::string>& urlStrings) const;

private:
    std::weak_ptr<GADViewController> adViewController_;
    std::optional<std::string> productID_;
    int quantity_ = 1;
    std::vector<std::string> reportingURLStringFormats_;
    int purchaseStatus_ = kGADInAppPurchaseStatusError;
};

// Who takes an ad's offer: the host's own object, or the default flow.
class GADInAppPurchaseDelegate {
public:
    virtual ~GADInAppPurchaseDelegate() = default;
    // On the main thread.
    virtual void didReceiveInAppPurchase(const std::shared_ptr<GADInAppPurchase>& purchase) = 0;
};
