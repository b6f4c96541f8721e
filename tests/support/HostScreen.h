#pragma once

#include <memory>
#include <string>

#include "ads/display/GADAdAppViewController.h"
#include "ads/display/GADAdView.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "platform/webkit/UIWebView.h"
#include "tests/support/AdServerHost.h"

namespace adstest {

// The host application's screen for full-screen ads: a phone-sized key
// window showing a root view controller. Set up and torn down on the main
// thread of the host's device.
struct HostScreen {
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIViewController> root;

    void setUp() {
        window = std::make_shared<UIWindow>(CGRectMake(0, 0, 320, 568));
        root = std::make_shared<UIViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    // A screen still up holds itself (and its ad) until it is given back.
    void giveBackPresented() {
        if (auto shown = std::dynamic_pointer_cast<GADViewController>(root->presentedViewController())) {
            shown->relinquishScreenWithCompletion(nullptr);
        }
    }
    // The ad's screen over the root, if one is up.
    std::shared_ptr<GADAdAppViewController> presented() const {
        return std::dynamic_pointer_cast<GADAdAppViewController>(root->presentedViewController());
    }
    void tearDown() {
        root.reset();
        window.reset();
    }
};

// A person taps the element of the shown ad's page; returns once the server
// logged the click (bounded) and everything due after it ran.
inline void tapAdUntilClick(AdServerHost& host, const std::shared_ptr<GADAdAppViewController>& screen,
                            const std::string& elementId) {
    host.run([&] { screen->adView()->webView()->tap(elementId); });
    host.sim.runUntil([&] { return !host.server.requestsTo("/click").empty(); }, 5);
    host.sim.runUntilIdle();
}

}  // namespace adstest
