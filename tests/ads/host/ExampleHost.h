#pragma once

// A small host application, written as a host's developer would write it
// from the public headers: what installing it on a phone sets up, its main,
// its application delegate with one smart banner, and a custom event class
// of its own that a mediation response can name. It knows nothing of the
// ad server; it logs what it hears, as an application would.

#include <memory>
#include <optional>
#include <string>

#include "ads/formats/GADBannerView.h"
#include "ads/formats/GADBannerViewDelegate.h"
#include "ads/foundation/GADLibraryLoad.h"
#include "ads/foundation/GADRequestError.h"
#include "ads/loading/GADAdSize.h"
#include "ads/loading/GADRequest.h"
#include "ads/mediation/GADCustomEvent.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"
#include "platform/sim/Device.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

namespace examplehost {

inline constexpr const char* kBannerAdUnitID = "example-banner";
inline constexpr const char* kMainInterface = "MainWindow";

// The host's own code for a network that has no adapter. A mediation entry
// names it by its registry name in "class_name"; it is made by plain init
// and asked for a banner with the entry's "parameter" and "label". A smart
// banner asks with its own size, which has no width or height of its own:
// GADAdSizeToCGSize gives the size it takes on this screen.
class ExampleBannerEvent : public NSObject, public GADCustomEventBanner {
public:
    static constexpr const char* kClassName = "ExampleBannerEvent";
    std::string className() const override { return kClassName; }

    // Its entry in the class registry: made by plain init, adopting the
    // banner interface by name (the adapter asks the entry as well as the
    // type).
    static ClassInfo classInfo() {
        ClassInfo info{kClassName, "NSObject", [] { return std::make_shared<ExampleBannerEvent>(); }, {}};
        info.interfaces = {kGADCustomEventBanner};
        return info;
    }

    void requestBannerAd(GADAdSize adSize, const std::optional<std::string>& parameter,
                         const std::optional<std::string>& label,
                         const std::shared_ptr<GADCustomEventRequest>&) override {
        const CGSize size = GADAdSizeToCGSize(adSize);
        NSLog("custom event asked for a %@banner of %gx%g, parameter %@, label %@",
              GADAdSizeIsFullWidth(adSize) ? "smart " : "", size.width, size.height, parameter, label);
        // The network's own view; a real one would load its ad into it first.
        auto view = std::make_shared<UIView>(CGRectMake(0, 0, size.width, size.height));
        if (auto d = bannerDelegate()) d->customEventBannerDidReceiveAd(self<ExampleBannerEvent>(), view);
    }
    // Held weakly, as the adapter that runs the custom event holds it.
    std::shared_ptr<GADCustomEventBannerDelegate> bannerDelegate() const override { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<GADCustomEventBannerDelegate>& delegate) override { delegate_ = delegate; }

private:
    std::weak_ptr<GADCustomEventBannerDelegate> delegate_;
};

// Made by the main interface with the window and the root controller. At the
// launch it puts the window up as the key window, and a smart banner at the
// top of the root controller's view, and loads it.
class ExampleAppDelegate : public NSObject, public UIApplicationDelegate, public GADBannerViewDelegate {
public:
    std::string className() const override { return "ExampleAppDelegate"; }
    std::shared_ptr<UIWindow> window() const override { return window_; }

    std::optional<bool> applicationDidFinishLaunchingWithOptions(const std::shared_ptr<UIApplication>&,
                                                                 const Dictionary&) override {
        window_->setRootViewController(root_);
        window_->makeKeyAndVisible();
        banner_ = GADBannerView::initWithAdSizeOrigin(kGADAdSizeSmartBannerPortrait, CGPointMake(0, 0));
        root_->view()->addSubview(banner_);
        banner_->setAdUnitID(std::string(kBannerAdUnitID));
        // The controller a click's screens are presented from.
        banner_->setRootViewController(root_);
        // Held weakly by the banner: the main interface's objects keep it.
        banner_->setDelegate(self<ExampleAppDelegate>());
        banner_->loadRequest(GADRequest::request());
        return true;
    }

    bool adViewDidReceiveAd(const std::shared_ptr<GADBannerView>& banner) override {
        NSLog("banner received an ad from %@", banner->adNetworkClassName());
        return true;
    }
    bool adViewDidFailToReceiveAdWithError(const std::shared_ptr<GADBannerView>&,
                                           const GADRequestError& error) override {
        NSLog("banner failed: %@", error.localizedDescription());
        return true;
    }

    void setWindow(std::shared_ptr<UIWindow> window) { window_ = std::move(window); }
    void setRootViewController(std::shared_ptr<UIViewController> root) { root_ = std::move(root); }
    const std::shared_ptr<GADBannerView>& banner() const { return banner_; }

private:
    std::shared_ptr<UIWindow> window_;
    std::shared_ptr<UIViewController> root_;
    std::shared_ptr<GADBannerView> banner_;
};

// The main interface file: the delegate (connected to the application, its
// owner), the window and the root controller.
inline Array loadMainInterface(const std::shared_ptr<NSObject>& owner) {
    auto delegate = std::make_shared<ExampleAppDelegate>();
    if (auto application = std::dynamic_pointer_cast<UIApplication>(owner)) application->setDelegate(delegate);
    auto window = std::make_shared<UIWindow>(UIScreen::mainScreen()->bounds());
    auto root = std::make_shared<UIViewController>();
    delegate->setWindow(window);
    delegate->setRootViewController(root);
    return Array{Value(std::static_pointer_cast<NSObject>(delegate)), Value(std::static_pointer_cast<NSObject>(window)),
                 Value(std::static_pointer_cast<NSObject>(root))};
}

// What installing the program puts on the phone: its main interface and the
// ads library linked in, so that the library's load entry runs before main
// and its start-up hears the launch.
inline void installExampleHost(Device& device) {
    device.run([] {
        NSBundle& bundle = NSBundle::mainBundle();
        bundle.registerInterface(kMainInterface, loadMainInterface);
        bundle.setObjectForInfoDictionaryKey(Value(std::string(kMainInterface)), "NSMainNibFile");
    });
    GADLinkAdsLibrary(device);
}

// The program's main, on the device's main thread: the custom event class
// becomes known by name, then the application launches with the main
// interface.
inline int exampleHostMain() {
    Device::require("example host").classRegistry().registerClass(ExampleBannerEvent::classInfo());
    return UIApplicationMain(0, nullptr, std::nullopt, std::nullopt);
}

}  // namespace examplehost
