/*
 * Answers the adapter's questions about the system version, the device idiom and the screen.
 * Version checks parse the system's text anew on each call and compare it number by number, while
 * the screen scale is fetched on the main thread once and kept in the shared instance.
 */
#include "ads/mediation/iad/GADMAdapterIAdUtilities.h"

#include "ads/mediation/iad/GADIAdMacros.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIScreen.h"

std::shared_ptr<GADMAdapterIAdUtilities> GADMAdapterIAdUtilities::sharedInstance() {
    return Device::require("GADMAdapterIAdUtilities").shared<GADMAdapterIAdUtilities>();
}

void GADMAdapterIAdUtilities::getOSMajorMinorBugFix(int* major, int* minor, int* bugFix) {
    const std::string text = UIDevice::currentDevice()->systemVersion();
    int* const outs[3] = {major, minor, bugFix};
    // A view into text, which must therefore stay alive and unchanged until the loop ends.
    std::string_view rest = text;
    bool exhausted = false;
    for (int* out : outs) {
        std::string_view part;  // empty once the text has no more parts: 0
        if (!exhausted) {
            const std::size_t dot = rest.find('.');
            // Without a dot, find gives npos and substr takes all that is left. For "7.1" the
            // passes yield "7", then "1", then an empty part, which reads as 0.
            part = rest.substr(0, dot);
            exhausted = dot == std::string_view::npos;
            if (!exhausted) rest.remove_prefix(dot + 1);
        }
        if (out) *out = static_cast<int>(valueconv::stringIntegerValue(part));
    }
}

bool GADMAdapterIAdUtilities::isOSAtLeastMajorMinorBug(int major, int minor, int bug) {
    int running[3] = {0, 0, 0};
    getOSMajorMinorBugFix(&running[0], &running[1], &running[2]);
    // The first part that differs decides. For 6.1.3 against 7.0.0, 6 is not above 7, so the
    // answer is false and the 1 is never looked at.
    if (running[0] != major) return running[0] > major;
    if (running[1] != minor) return running[1] > minor;
    return running[2] >= bug;
}

UIUserInterfaceIdiom GADMAdapterIAdUtilities::deviceIdiom() { return UIDevice::currentDevice()->userInterfaceIdiom(); }

bool GADMAdapterIAdUtilities::isBannerAnimationOK(int animationType) { return animationType != 7; }

float GADMAdapterIAdUtilities::screenScale() {
    // Tests whether a value has been stored, not whether it is zero.
    if (!screenScale_) {
        float scale = 1.0f;
        // The block writes to a local by reference, which is valid because the call does not
        // return until the block has run. An asynchronous call here would break that.
        GADIAdMacros::runSynchronouslyOnMainThreadWithBlock(
            [&scale] { scale = static_cast<float>(UIScreen::mainScreen()->scale()); });
        screenScale_ = scale;
    }
    return *screenScale_;
}
