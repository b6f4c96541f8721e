#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSObject.h"

class NSURL;
class UIViewController;

// The host of the mediation ping endpoint in the built-in templates.
inline constexpr const char* kGADMediationPingHost = "mediation.vozodo.com";
// The built-in ping templates, used when neither the configuration nor the
// entry gives any of that kind.
std::string GADMDefaultImpressionURLTemplate();
std::string GADMDefaultClickURLTemplate();
std::string GADMDefaultNoFillURLTemplate();

// Runs a call into code the library does not own (an adapter, a host's
// custom event). Nothing it throws reaches the host: false when it threw,
// which the caller counts as that network's failure.
bool GADMCallAdapterCode(const std::function<void()>& call);
// The failure a network counts as when its adapter threw (code 11).
NSError GADMAdapterThrewError(const std::optional<std::string>& adapterClass);

// How long a presented network ad is given for its screen to come up: a
// network shows its screen when asked, and one that never does must not hold
// what waits for its showing.
inline constexpr double kGADMScreenWaitSeconds = 10;
// How often a network's screen is looked for on its root while it is up.
inline constexpr double kGADMScreenCheckSeconds = 5;
// A screen reported up but never seen on its root (a network that reports
// its screen and shows nothing, or shows it where the library cannot see)
// holds what waits for its end no longer than this many checks.
inline constexpr int kGADMUnseenScreenChecks = 12;
// What is presented over the root: presentations go to its outermost
// container. nullptr for no root.
std::shared_ptr<UIViewController> GADMScreenShownOver(std::shared_ptr<UIViewController> root);

// A network's screen over the root it was given, looked at every
// kGADMScreenCheckSeconds while it is reported up. It counts as gone once
// what was seen there is no longer presented and nothing else is (a network
// may swap its video for an end card), or when nothing was seen there within
// kGADMUnseenScreenChecks looks.
class GADMScreenWatch {
public:
    GADMScreenWatch() = default;
    explicit GADMScreenWatch(const std::shared_ptr<UIViewController>& root) : root_(root) {}
    // One look: false once the screen counts as gone.
    bool lookStillUp();

private:
    std::weak_ptr<UIViewController> root_;
    std::weak_ptr<UIViewController> seen_;
    bool wasSeen_ = false;
    int looks_ = 0;
};

// The mediation pings' URL builder.
class GADMUtilities : public NSObject {
public:
    std::string className() const override { return "GADMUtilities"; }
    // Fills the "@gw_...@" macros of the template; a value of none leaves its
    // macro. nullptr for an empty result or text that is no URL.
    static std::shared_ptr<NSURL> mediationURLFrom(
        std::string_view urlTemplate, const std::optional<std::string>& adLocationID, bool adNetworkRefresh,
        const std::optional<std::string>& allocationID, const std::optional<std::string>& adNetworkID,
        const std::optional<std::string>& qData, const std::optional<std::string>& sessionID,
        const std::optional<std::string>& sequenceNumber, const std::optional<std::string>& exitCodes,
        const std::optional<std::string>& durations);
    // A macro value as a query value carries it: what URLs forbid (space,
    // controls, non-ASCII as UTF-8 bytes), "#", "&", "+", "@" and a "%" that
    // starts no escape are percent-encoded; everything else stays as written.
    static std::string escapedMacroValue(std::string_view value);
};
