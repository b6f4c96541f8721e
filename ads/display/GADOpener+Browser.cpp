/*
 * Shows a URL in an in-app browser over the opener's view controller, if the opener permits it.
 * Orientations, slot and page are set before the browser is presented.
 */
#include "ads/display/GADBrowserViewController.h"
#include "ads/display/GADOpener.h"

void GADOpener::openBrowserToURLSupportedOrientations(const std::shared_ptr<NSURL>& url, long orientationMask) {
    if (!shouldPerformOpenActionWithOrientations(orientationMask) || !canOpenContent(url)) return;
    auto browser = std::make_shared<GADBrowserViewController>();
    browser->setSupportedInterfaceOrientations(static_cast<unsigned>(orientationMask));
    browser->setSlot(slot());
    browser->loadReferringURL(url, referringURL_);
    browser->presentFromViewControllerCompletion(viewController(), nullptr);
    didOpenInApp();
}
