#pragma once

#include <string>

#include "ads/display/GADAdView.h"
#include "ads/loading/GADSDKCoreController.h"
#include "platform/sim/Device.h"
#include "platform/webkit/UIWebView.h"

// Runs a script in the device's SDK-core page (the controller's active one)
// on its main thread and answers the script's text.
inline std::string evaluateInSDKCorePage(Device& device, const std::string& script) {
    std::string out;
    device.run([&] {
        out = GADSDKCoreController::sharedInstance()->activeSDKCoreWebView()->adView()->webView()
                  ->stringByEvaluatingJavaScriptFromString(script);
    });
    return out;
}
