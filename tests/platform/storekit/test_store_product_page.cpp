/*
 * Plays the store's product page on a simulated device and checks how a load ends and when a Done
 * tap counts. The first test takes a table of identifiers through a load with a fixed latency,
 * moving the simulator's clock by hand, so the end time is exact. The second presents the page
 * from a host controller in a visible window and lets its delegate take it down. Pages are made
 * and driven inside phone.run, while the clock is advanced outside it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/sim/Simulator.h"
#include "platform/storekit/SKStoreProductViewController.h"
#include "platform/uikit/UIWindow.h"

namespace {

// Counts the Done taps that reach it and dismisses the page itself, which is why the host ends up
// presenting nothing.
struct Done : SKStoreProductViewControllerDelegate {
    int heard = 0;
    bool productViewControllerDidFinish(const std::shared_ptr<SKStoreProductViewController>& page) override {
        ++heard;
        page->dismissViewControllerAnimated(true);
        return true;
    }
};

TEST(SKStoreProductViewControllerTest, ALoadEndsAfterTheStoresLatencyWithTheProductOrTheReason) {
    struct Case {
        Value identifier;
        bool injectFailure;
        std::optional<long> errorCode;  // none: the product loads
    };
    const std::vector<Case> cases = {
        {Value(42), false, std::nullopt},
        {Value("42"), false, std::nullopt},  // text holding the number
        {Value(43), false, SKErrorStoreProductNotAvailable},
        {Value("app"), false, SKErrorStoreProductNotAvailable},
        {Value(), false, SKErrorStoreProductNotAvailable},
        {Value(42), true, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identifier.description());
        // A new simulator for each row keeps the product list, latency, injected failure and
        // record of loads from leaking into the next one. The count of one started load at the end
        // depends on this.
        Simulator sim;
        Device& phone = sim.addDevice();
        SKStoreProductViewController::addProduct(phone, 42, "Kivvel Pro");
        SKStoreProductViewController::setLoadLatency(phone, 2.0);
        if (c.injectFailure) SKStoreProductViewController::failNextLoads(phone, NSError::make("NSURLErrorDomain", 7));
        std::shared_ptr<SKStoreProductViewController> page;
        std::vector<std::string> heard;
        phone.run([&] {
            page = std::make_shared<SKStoreProductViewController>();
            Dictionary parameters;
            // A null identifier is left out of the dictionary, so that row tests a missing key,
            // not a key with a null value.
            if (!c.identifier.isNull()) parameters[SKStoreProductParameterITunesItemIdentifier] = c.identifier;
            page->loadProductWithParametersCompletionBlock(parameters, [&](bool result, const NSError* error) {
                heard.push_back(std::string(result ? "loaded" : "failed") + (error ? " " + std::to_string(error->code) : ""));
            });
            // The completion may not run inside the call that starts the load, even when the
            // identifier is bound to fail.
            EXPECT_TRUE(page->isLoading());
        });
        // The latency is 2.0 seconds: at 1.9 nothing has been heard, and the further 0.1 lands on
        // the due time. Failures wait just as long as successes.
        sim.advance(1.9);
        EXPECT_TRUE(heard.empty());
        sim.advance(0.1);
        const std::string expected = c.errorCode ? "failed " + std::to_string(*c.errorCode) : "loaded";
        // Comparing the whole list also catches a completion that runs twice. The injected error
        // takes precedence over a valid identifier: 42 with the failure set gives "failed 7".
        EXPECT_EQ(heard, std::vector<std::string>{expected});
        EXPECT_FALSE(page->isLoading());
        EXPECT_EQ(page->productIdentifier(), c.errorCode ? std::nullopt : std::optional<long long>(42));
        EXPECT_EQ(page->productName(), c.errorCode ? "" : "Kivvel Pro");
        EXPECT_EQ(SKStoreProductViewController::loadsStarted(phone).size(), 1u);
    }
}

TEST(SKStoreProductViewControllerTest, DoneReachesTheDelegateOnlyWhileThePageIsOnScreen) {
    Simulator sim;
    Device& phone = sim.addDevice();
    auto done = std::make_shared<Done>();
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIViewController> host;
    std::shared_ptr<SKStoreProductViewController> page;
    phone.run([&] {
        window = std::make_shared<UIWindow>();
        host = std::make_shared<UIViewController>();
        window->setRootViewController(host);
        window->makeKeyAndVisible();
        page = std::make_shared<SKStoreProductViewController>();
        page->setDelegate(done);
        EXPECT_FALSE(page->simulateDone()) << "not shown";
        host->presentViewController(page, true);
        EXPECT_FALSE(page->simulateDone()) << "still coming up";
    });
    sim.advance(1);
    phone.run([&] { EXPECT_TRUE(page->simulateDone()); });
    // The delegate's dismissal is animated, so time has to pass before the host is asked what it
    // presents.
    sim.advance(1);
    EXPECT_EQ(done->heard, 1);
    EXPECT_EQ(host->presentedViewController(), nullptr);
}

}  // namespace
