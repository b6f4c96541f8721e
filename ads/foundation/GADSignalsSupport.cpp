/*
 * Takes one-off readings of the device, its screen and its views, and converts strings and bytes
 * for the signals module. The functions do not depend on each other, except that the two
 * reachability calls share one read of the zero address. Results are returned or written into the
 * caller's struct, and a null struct pointer makes the battery and screen reads do nothing.
 */
#include "ads/foundation/GADSignalsSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "ads/foundation/GADGestureUtil.h"
#include "ads/foundation/GAD_GTMStringEncoding.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/NSTimeZone.h"
#include "platform/sim/Device.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"

namespace {

// No target and a failed read are kept apart because GADReachabilityFlagsForZeroAddress reports
// failure only for the latter.
enum class ZeroAddressRead { NoTarget, Read, Unavailable };

ZeroAddressRead readZeroAddressFlags(SCNetworkReachabilityFlags* flags) {
    sockaddr_in zero{};
    zero.sin_family = AF_INET;
    zero.sin_port = 0;
    zero.sin_addr.s_addr = htonl(INADDR_ANY);
    SCNetworkReachabilityRef target =
        SCNetworkReachabilityCreateWithAddress(reinterpret_cast<const sockaddr*>(&zero), sizeof zero);
    if (!target) return ZeroAddressRead::NoTarget;
    return SCNetworkReachabilityGetFlags(target, flags) ? ZeroAddressRead::Read : ZeroAddressRead::Unavailable;
}

// The infinite origin is what makes a rectangle null to CGRectIsNull; a zero rectangle is merely
// empty.
CGRect nullRect() { return CGRectMake(INFINITY, INFINITY, 0, 0); }

}  // namespace

void GADGestureUtil::reachability(SCNetworkReachabilityFlags* flags) { readZeroAddressFlags(flags); }

bool GADReachabilityFlagsForZeroAddress(SCNetworkReachabilityFlags* flags) {
    return readZeroAddressFlags(flags) != ZeroAddressRead::Unavailable;
}

const char* GADCStringFromCFString(CFStringRef string, bool* mustFree) {
    if (!string || !mustFree) return nullptr;
    *mustFree = false;
    // This pointer belongs to the string and is valid only as long as the string is, hence
    // mustFree stays false.
    if (const char* direct = CFStringGetCStringPtr(string, kCFStringEncodingUTF8)) return direct;
    // The maximum size leaves out the terminating zero, so one byte is added.
    const CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(string), kCFStringEncodingUTF8) + 1;
    char* buffer = static_cast<char*>(std::calloc(static_cast<std::size_t>(size), 1));
    if (!buffer) {
        *mustFree = true;
        return nullptr;
    }
    if (!CFStringGetCString(string, buffer, size, kCFStringEncodingUTF8)) {
        std::free(buffer);
        return nullptr;
    }
    *mustFree = true;
    return buffer;
}

std::string GADWebSafeBase64StringFromBytes(const std::uint8_t* bytes, std::size_t length) {
    auto encoding = GAD_GTMStringEncoding::rfc4648Base64WebsafeStringEncoding();
    encoding->setDoPad(false);
    // Null bytes make an empty range, whatever the length says.
    return encoding->encode(Data(bytes, bytes + (bytes ? length : 0)));
}

void GADBatteryLevelAndState(GADBatteryLevelAndStateValues* battery) {
    if (!battery) return;
    auto device = UIDevice::currentDevice();
    const bool wasMonitoring = device->isBatteryMonitoringEnabled();
    if (!wasMonitoring) device->setBatteryMonitoringEnabled(true);
    // Read while monitoring is on, since the level is -1 otherwise. An unknown level of -1 gives
    // -100, and 0.5 gives 50.
    battery->percent = static_cast<std::int32_t>(device->batteryLevel() * 100.0f);
    battery->state = static_cast<std::int32_t>(device->batteryState());
    if (!wasMonitoring) device->setBatteryMonitoringEnabled(false);
}

CGRect GADViewOverlapRectForClassName(const std::string& className) {
    if (!NSClassFromString(className)) return nullRect();
    const ClassRegistry& registry = Device::require("GADViewOverlapRectForClassName").classRegistry();
    std::vector<std::shared_ptr<UIView>> stack;
    if (auto window = UIApplication::sharedApplication()->keyWindow()) stack.push_back(window);
    bool found = false;
    CGRect target{};
    // Walks depth first in drawing order, back to front, so a view met after the target lies in
    // front of it.
    while (!stack.empty()) {
        auto view = stack.back();
        stack.pop_back();
        // Leaves out the whole subtree, because a hidden view hides its subviews too.
        if (view->isHidden()) continue;
        if (registry.isKindOf(view->className(), className)) {
            if (!found) {
                found = true;
                target = view->convertRectToView(view->bounds(), nullptr);
            }
            // The subtree is not walked, so the target's own subviews do not count as covering it.
            continue;
        }
        if (found) {
            const CGRect overlap = CGRectIntersection(view->convertRectToView(view->bounds(), nullptr), target);
            if (!CGRectIsNull(overlap)) return overlap;
        }
        const auto& subviews = view->subviews();
        // Pushed in reverse so that the backmost is popped first: A, B, C go on as C, B, A and
        // come off as A, B, C.
        for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) stack.push_back(*it);
    }
    return found ? CGRectZero : nullRect();
}

void GADMainScreenModeSize(GADScreenSize* size) {
    if (!size) return;
    CGSize pixels{};
    if (auto mode = UIScreen::mainScreen()->currentMode()) pixels = mode->size();
    size->width = static_cast<std::int32_t>(std::fabs(pixels.width));
    size->height = static_cast<std::int32_t>(std::fabs(pixels.height));
}

long GADTimeZoneOffsetFromUTC() {
    auto utc = NSTimeZone::timeZoneWithName("UTC");
    const long seconds = NSTimeZone::systemTimeZone()->secondsFromGMT() - (utc ? utc->secondsFromGMT() : 0);
    // UTC-5 gives -18000 / 60 + 1440 = 1140, and UTC+5:30 gives 330 + 1440 = 1770.
    return seconds / 60 + 1440;
}
