// Purchases through the library's default flow, one after another: an ad's
// offer of a cached product, the payment the person approves, the host's
// delivery (finishing the transaction), the offer's success report to the
// loopback server and the conversion the reporter sends. Printed at the end:
// the live heap after 100 and after 1000 purchases (goal: no higher after
// 1000) and their ratio, with the drivers' own records (the server's log,
// the store's list of finished transactions) cleared after each purchase.
#include <benchmark/benchmark.h>

#include "LiveHeap.h"
#include "RatioReporter.h"

#include <cstdio>
#include <memory>
#include <string>

#include "ads/display/GADDefaultInAppPurchase.h"
#include "ads/display/GADInAppPurchase.h"
#include "ads/display/GADInAppPurchaseProductCache.h"
#include "ads/foundation/GADLibraryLoad.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/sim/Simulator.h"
#include "platform/storekit/SKPaymentQueue.h"
#include "platform/storekit/SKProduct.h"
#include "platform/uikit/UIApplication.h"
#include "tools/adserver/AdServer.h"

namespace {

// The host delivers at once.
struct Delivering : GADDefaultInAppPurchaseDelegate {
    long paid = 0;
    void userDidPayForPurchase(const std::shared_ptr<GADDefaultInAppPurchase>& purchase) override {
        ++paid;
        purchase->finishTransaction();
    }
};

struct World {
    Simulator sim;
    Device& device = sim.addDevice();
    AdServer server{sim};
    std::shared_ptr<Delivering> host = std::make_shared<Delivering>();
    std::string report = server.reportTemplate("bench");

    World() {
        GADLinkAdsLibrary(device);
        SKProductsRequest::addProduct(device, "gems", "0.99");
        device.run([&] {
            NSNotificationCenter::defaultCenter().postNotificationName(UIApplicationDidFinishLaunchingNotification,
                                                                       UIApplication::sharedApplication());
            GADDefaultInAppPurchase::enableDefaultPurchaseFlowWithDelegate(host);
            GADInAppPurchaseProductCache::sharedInstance()->requestProductsWithProductIdentifiersQueueCompletionHandler(
                {"gems"}, dispatch_get_main_queue(), [](const auto&, const auto&, const auto&) {});
        });
        sim.advance(1);
        for (int i = 0; i < 3; ++i) purchase();
    }
    void purchase() {
        const long before = host->paid;
        device.run([&] {
            auto offer = std::make_shared<GADInAppPurchase>(nullptr);
            offer->setProductID("gems");
            offer->setReportingURLStringFormats({report});
            GADDefaultInAppPurchaseFlow::sharedInstance()->didReceiveInAppPurchase(offer);
        });
        sim.runUntilIdle();
        auto waiting = SKPaymentQueue::waitingPayments(device);
        if (waiting.size() != 1) {
            std::fprintf(stderr, "no payment waits\n");
            std::abort();
        }
        SKPaymentQueue::approve(device, waiting.front());
        // The delivery, the report and the conversion, and the click
        // trackers' clean-up after them.
        sim.advance(2);
        if (host->paid != before + 1 || server.requestsTo(AdServer::kReportPath).size() != 1 ||
            server.conversions().size() != 1) {
            std::fprintf(stderr, "the purchase was not delivered, reported and converted\n");
            std::abort();
        }
        server.loopback().clearLog();
        SKPaymentQueue::clearFinished(device);
    }
};

World& world() {
    // One simulated world for the whole run, left to the end of the process.
    static World* w = new World();
    return *w;
}

HeapReading liveAfter100, liveAfter1000;

void BM_DefaultFlowPurchase(benchmark::State& state) {
    World& w = world();
    std::int64_t purchases = 0;
    for (auto _ : state) {
        w.purchase();
        if (++purchases == 100) liveAfter100 = readHeap();
    }
    liveAfter1000 = readHeap();
}
BENCHMARK(BM_DefaultFlowPurchase)->Iterations(1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter;
    if (!runBenchmarks(argc, argv, reporter)) return 1;
    if (liveAfter100.live > 0) {
        std::printf("\nlive heap after 100 purchases    %s\n", kilobytes(liveAfter100).c_str());
        std::printf("live heap after 1000 purchases   %s (goal: no higher); %.3fx the heap after 100\n",
                    kilobytes(liveAfter1000).c_str(),
                    static_cast<double>(liveAfter1000.live) / static_cast<double>(liveAfter100.live));
    }
    return 0;
}
