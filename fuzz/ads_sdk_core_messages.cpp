// Arbitrary text as a message of the SDK-core page ("gmsg://.../<text>"),
// handled as the page's handler handles it, its answers taken by a slot as
// the controller would hand them on and its constants stored. Every message
// ends: the slot stays in a known state and every fetch the page asked for
// is answered.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ads/display/GADAdView.h"
#include "ads/display/GADNotification.h"
#include "ads/foundation/GADDevice.h"
#include "ads/loading/GADAd.h"
#include "ads/loading/GADSDKCoreController.h"
#include "ads/loading/GADSDKCoreWebView.h"
#include "ads/loading/GADSlot.h"
#include "fuzz/FuzzReach.h"
#include "platform/sim/Simulator.h"

namespace {

// The controller's routing without its request table: every answer is the slot's.
class ToSlot : public GADSDKCoreGMSGHandlerDelegate {
public:
    std::shared_ptr<GADSlot> slot;
    int answers = 0;  // of the current message
    void SDKCoreGMSGHandlerLoadAdURLWithRequestIDParameters(GADSDKCoreGMSGHandler&, const std::string&,
                                                            const Dictionary& parameters) override {
        ++answers;
        slot->loadAdURLWithParameters(parameters);
    }
    void SDKCoreGMSGHandlerLoadAdWithRequestIDParameters(GADSDKCoreGMSGHandler&, const std::string&,
                                                         const Dictionary& parameters) override {
        ++answers;
        auto ad = GADBannerAd::initWithDictionary(parameters);
        slot->loadAdHeaders(ad, ad->responseHeaders());
    }
    void SDKCoreGMSGHandlerDidReceiveInvalidAdWithRequestIDParameters(GADSDKCoreGMSGHandler&, const std::string&,
                                                                      const Dictionary&) override {
        ++answers;
        slot->invalidJavaScriptRequest();
    }
    void SDKCoreGMSGHandlerDidLoadSDKConstants(GADSDKCoreGMSGHandler& handler, const Dictionary& constants) override {
        ++answers;
        GADSDKCoreController::sharedInstance()->SDKCoreGMSGHandlerDidLoadSDKConstants(handler, constants);
    }
    void SDKCoreGMSGHandlerDidReceiveSDKCoreUpdateNotification(GADSDKCoreGMSGHandler&) override { ++answers; }
};

Simulator* simulator = nullptr;  // one simulated world for the whole run
Device* device = nullptr;
std::shared_ptr<GADSDKCoreWebView> page;
std::shared_ptr<ToSlot> route;

}  // namespace

int sdkCoreMessagesFuzzAnswers() { return route->answers; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    simulator = new Simulator();
    device = &simulator->addDevice();
    device->run([] {
        GADDevice::sharedInstance()->cacheStaticParameters();
        page = GADSDKCoreWebView::create();
        route = std::make_shared<ToSlot>();
        route->slot = GADSlot::create(CGRectMake(0, 0, 320, 50));
        route->slot->setAdType(GADAdType::initWithAdSize(kGADAdSizeBanner));
        page->SDKCoreGMSGHandler()->setDelegate(route);
    });
    simulator->runUntilIdle();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(bytes), size);
    route->answers = 0;
    device->run([&] {
        auto url = NSURL::URLWithString("gmsg://mobileads.vozodo.com/" + text);
        auto message = url ? GADNotification::initWithNotificationURL(url) : nullptr;
        if (message) page->SDKCoreGMSGHandler()->handleNotification(message, page->adView());
    });
    simulator->runUntilIdle();
    device->run([] {
        const int state = route->slot->state();
        if (state < 0 || state > 7) std::abort();
        if (page->SDKCoreGMSGHandler()->fetchesInProgress() != 0) std::abort();
        // Whatever the message left running ends here, as an owner's cancel would.
        route->slot->cancelLoad();
    });
    simulator->runUntilIdle();
    return 0;
}
