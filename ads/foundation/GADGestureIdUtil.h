#pragma once

#include <memory>
#include <string>

#include "platform/foundation/NSObject.h"

class NSUserDefaults;

// System version and advertising-identifier facts for the signals module.
class GADGestureIdUtil : public NSObject {
public:
    GADGestureIdUtil();
    std::string className() const override { return "GADGestureIdUtil"; }
    // The one instance of the device's process.
    static std::shared_ptr<GADGestureIdUtil> sharedInstance();

    // Parts of the shared instance's osVersion; a missing part is 0. Any
    // pointer may be null.
    static void getOSMajorMinorBugFix(int* major, int* minor, int* bugFix);
    static bool isOSAtLeastMajorMinorBug(int major, int minor, int bug);

    // The device's system version text.
    std::string osVersion() const;
    // The advertising identifier's text from system 6; below it a random
    // identifier kept in userDefaults.
    std::string deviceIdentifier();
    // 4 for the advertising identifier, 1 for the stored one.
    int deviceIdentifierType() const;
    // Whether the user limits ad tracking (always NO below system 6).
    bool deviceOptedOut() const;

    const std::shared_ptr<NSUserDefaults>& userDefaults() const { return userDefaults_; }
    void setUserDefaults(const std::shared_ptr<NSUserDefaults>& defaults) { userDefaults_ = defaults; }

private:
    std::shared_ptr<NSUserDefaults> userDefaults_;
};
