#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/foundation/NSError.h"
#include "platform/iad/ADDriver.h"
#include "platform/uikit/UIView.h"

class ADBannerView;
class UIViewController;

enum class ADAdType : long { Banner = 0, MediumRectangle = 1 };

inline const std::string ADBannerContentSizeIdentifierPortrait = "ADBannerContentSizeIdentifierPortrait";
inline const std::string ADBannerContentSizeIdentifierLandscape = "ADBannerContentSizeIdentifierLandscape";

// Every operation is optional; the framework probes before it calls, and a
// false / nullopt default means "not implemented".
class ADBannerViewDelegate {
public:
    virtual ~ADBannerViewDelegate() = default;
    virtual bool bannerViewWillLoadAd(const std::shared_ptr<ADBannerView>&) { return false; }
    virtual bool bannerViewDidLoadAd(const std::shared_ptr<ADBannerView>&) { return false; }
    virtual bool bannerViewDidFailToReceiveAdWithError(const std::shared_ptr<ADBannerView>&, const NSError&) {
        return false;
    }
    // Not implemented: the action begins.
    virtual std::optional<bool> bannerViewActionShouldBeginWillLeaveApplication(const std::shared_ptr<ADBannerView>&,
                                                                                bool /*willLeave*/) {
        return std::nullopt;
    }
    virtual bool bannerViewActionDidFinish(const std::shared_ptr<ADBannerView>&) { return false; }
};

// The framework's banner. A banner starts loading once made; what the load
// brings, and when, is the device's ad network's (ADDriver.h). The delegate
// is held weakly and hears every event on the main queue, never inside the
// call that caused it: loads and the network's own refreshes after the
// network's latency, the end of an action on the next turn.
//
// Size model.
// - Content size identifiers (every system): the frame's size follows the
//   current identifier, its origin stays. Phone: portrait 320 x 50,
//   landscape the screen's long side x 32 (480 x 32, or 568 x 32 on a
//   568-point screen). Tablet: portrait 768 x 66, landscape 1024 x 66. An
//   identifier that is neither is ignored. A new banner requires the
//   portrait identifier and shows it.
// - sizeThatFits (the model from system 7): a banner-type view is as wide as
//   asked (the screen's width in the interface's orientation when asked for
//   0 or less, never wider than that) and 66 high on a tablet; on a phone 50
//   high with the interface in portrait and 32 in landscape. A medium
//   rectangle is 300 x 250 whatever is asked, and keeps that frame whatever
//   the identifier.
class ADBannerView : public UIView {
    struct Key {};

public:
    ADBannerView(Key, CGRect frame, ADAdType type);
    std::string className() const override { return "ADBannerView"; }

    // initWithFrame: on every system; the frame's size gives way to the
    // current identifier's.
    static std::shared_ptr<ADBannerView> createWithFrame(CGRect frame);
    // initWithAdType: exists from system 6.0 only; what instancesRespond
    // answers. Below it, nullptr.
    static bool instancesRespondToInitWithAdType();
    static std::shared_ptr<ADBannerView> createWithAdType(ADAdType type);

    ADAdType adType() const { return adType_; }
    std::shared_ptr<ADBannerViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<ADBannerViewDelegate>& delegate) { delegate_ = delegate; }
    // True while the banner shows an ad.
    bool isBannerLoaded() const { return loaded_; }
    bool isBannerViewActionInProgress() const { return action_.inProgress; }

    const std::set<std::string>& requiredContentSizeIdentifiers() const { return required_; }
    void setRequiredContentSizeIdentifiers(std::set<std::string> identifiers) { required_ = std::move(identifiers); }
    const std::string& currentContentSizeIdentifier() const { return current_; }
    void setCurrentContentSizeIdentifier(const std::string& identifier);
    // The identifier's size on the running device (zero for an unknown one).
    static CGSize sizeFromBannerContentSizeIdentifier(const std::string& identifier);

    CGSize sizeThatFits(CGSize size) const override;

private:
    friend class ADDriver;
    friend struct ADBannerEvents;
    std::string label_;
    ADAdType adType_;
    std::weak_ptr<ADBannerViewDelegate> delegate_;
    bool loaded_ = false;
    ADAction action_;
    std::set<std::string> required_ = {ADBannerContentSizeIdentifierPortrait};
    std::string current_ = ADBannerContentSizeIdentifierPortrait;
};
