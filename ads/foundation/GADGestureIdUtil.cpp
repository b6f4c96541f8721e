/*
 * Splits the device's system version at its dots, compares it with 6.0.0, and uses the outcome to
 * pick between the platform's advertising identifier and a random one kept in user defaults. The
 * identifier, its type and the opt-out answer each repeat that same comparison, so they agree with
 * one another and have to be changed together.
 */
#include "ads/foundation/GADGestureIdUtil.h"

#include "platform/adsupport/ASIdentifierManager.h"
#include "platform/foundation/NSUUID.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/sim/Device.h"
#include "platform/uikit/UIDevice.h"

namespace {
// Where the identifier of systems without an advertising identifier is kept.
constexpr const char* kStoredIdentifierKey = "/vozodo/ads/signals/device_id";

// Skips one dot per index: in "7.1.2" index 1 starts at offset 2 and ends at offset 3, giving "1".
// A text with too few dots, such as "7.1" for index 2, gives 0.
int versionPart(const std::string& text, int index) {
    std::size_t start = 0;
    for (int i = 0; i < index; ++i) {
        start = text.find('.', start);
        if (start == std::string::npos) return 0;
        ++start;
    }
    const std::size_t end = text.find('.', start);
    return Value(text.substr(start, end == std::string::npos ? std::string::npos : end - start)).intValue();
}
}  // namespace

GADGestureIdUtil::GADGestureIdUtil() : userDefaults_(NSUserDefaults::standardUserDefaults()) {}

std::shared_ptr<GADGestureIdUtil> GADGestureIdUtil::sharedInstance() {
    return Device::require("GADGestureIdUtil").shared<GADGestureIdUtil>();
}

std::string GADGestureIdUtil::osVersion() const { return UIDevice::currentDevice()->systemVersion(); }

void GADGestureIdUtil::getOSMajorMinorBugFix(int* major, int* minor, int* bugFix) {
    const std::string version = sharedInstance()->osVersion();
    if (major) *major = versionPart(version, 0);
    if (minor) *minor = versionPart(version, 1);
    if (bugFix) *bugFix = versionPart(version, 2);
}

bool GADGestureIdUtil::isOSAtLeastMajorMinorBug(int major, int minor, int bug) {
    int m = 0, n = 0, b = 0;
    getOSMajorMinorBugFix(&m, &n, &b);
    // The first part that differs decides, so 6.1.0 passes for 6.0.3 although its last part is
    // smaller.
    if (m != major) return m > major;
    if (n != minor) return n > minor;
    return b >= bug;
}

std::string GADGestureIdUtil::deviceIdentifier() {
    if (isOSAtLeastMajorMinorBug(6, 0, 0)) return ASIdentifierManager::sharedManager()->advertisingIdentifier()->UUIDString();
    const Value stored = userDefaults_ ? userDefaults_->objectForKey(kStoredIdentifierKey) : Value();
    if (stored.string()) return *stored.string();
    const std::string made = NSUUID().UUIDString();
    // Saved so that later calls return the same identifier; with no user defaults each call makes
    // a new one.
    if (userDefaults_) userDefaults_->setObject(Value(made), kStoredIdentifierKey);
    return made;
}

int GADGestureIdUtil::deviceIdentifierType() const { return isOSAtLeastMajorMinorBug(6, 0, 0) ? 4 : 1; }

bool GADGestureIdUtil::deviceOptedOut() const {
    return isOSAtLeastMajorMinorBug(6, 0, 0) && !ASIdentifierManager::sharedManager()->isAdvertisingTrackingEnabled();
}
