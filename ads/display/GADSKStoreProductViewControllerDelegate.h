#pragma once

#include <memory>
#include <string>

#include "platform/foundation/NSObject.h"
#include "platform/storekit/SKStoreProductViewController.h"

// The delegate of every store page the library shows: when the person is
// done, the page gives the screen back through its overlay proxy, or its
// presenter takes it away.
class GADSKStoreProductViewControllerDelegate : public NSObject, public SKStoreProductViewControllerDelegate {
public:
    static std::shared_ptr<GADSKStoreProductViewControllerDelegate> sharedInstance();
    std::string className() const override { return "GADSKStoreProductViewControllerDelegate"; }

    bool productViewControllerDidFinish(const std::shared_ptr<SKStoreProductViewController>& page) override;
};
