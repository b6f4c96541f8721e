#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/coregraphics/CGGeometry.h"
#include "platform/corefoundation/CFString.h"
#include "platform/systemconfiguration/SCNetworkReachability.h"

// Plain facts about the device, the screen, the view hierarchy and the time
// zone for the signals module. They keep no state.

struct GADScreenSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

struct GADBatteryLevelAndStateValues {
    std::int32_t percent = 0;  // 0 to 100, -100 when unknown
    std::int32_t state = 0;    // the platform's battery state
};

// The string's UTF-8 text, or nullptr for no string or one that cannot be
// converted. `*mustFree` says whether the caller owns the result (free()).
// A null `mustFree` gives nullptr: the caller could not tell what to free.
const char* GADCStringFromCFString(CFStringRef string, bool* mustFree);

// Reachability flags of the zero address. False when the platform could not
// report them; true (flags untouched) when no reachability object could be made.
bool GADReachabilityFlagsForZeroAddress(SCNetworkReachabilityFlags* flags);

// Unpadded base64url text of the bytes.
std::string GADWebSafeBase64StringFromBytes(const std::uint8_t* bytes, std::size_t length);

// Reads the battery, switching monitoring on for the read when it is off.
void GADBatteryLevelAndState(GADBatteryLevelAndStateValues* battery);

// Where the first visible view of the class (or a subclass) is covered by a
// view in front of it, in key-window coordinates: the first covering part
// found; the zero rectangle when nothing covers it; the null rectangle when
// there is no such class or no visible view of it.
CGRect GADViewOverlapRectForClassName(const std::string& className);

// The main screen's current mode in pixels.
void GADMainScreenModeSize(GADScreenSize* size);

// Minutes of the system time zone from UTC, plus 1440 (so never negative).
long GADTimeZoneOffsetFromUTC();
