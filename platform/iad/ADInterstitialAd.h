#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NSError.h"
#include "platform/iad/ADDriver.h"
#include "platform/foundation/NSObject.h"
#include "platform/uikit/UIViewController.h"

class ADInterstitialAd;
class ADInterstitialViewController;
class UIButton;
class UIView;

// The did-unload and did-fail operations are required; the others are
// optional, probed before the framework calls them (false / nullopt: not
// implemented).
class ADInterstitialAdDelegate {
public:
    virtual ~ADInterstitialAdDelegate() = default;
    virtual void interstitialAdDidUnload(const std::shared_ptr<ADInterstitialAd>&) = 0;
    virtual void interstitialAdDidFailWithError(const std::shared_ptr<ADInterstitialAd>&, const NSError&) = 0;
    virtual bool interstitialAdWillLoad(const std::shared_ptr<ADInterstitialAd>&) { return false; }
    virtual bool interstitialAdDidLoad(const std::shared_ptr<ADInterstitialAd>&) { return false; }
    // Not implemented: the action begins.
    virtual std::optional<bool> interstitialAdActionShouldBeginWillLeaveApplication(
        const std::shared_ptr<ADInterstitialAd>&, bool /*willLeave*/) {
        return std::nullopt;
    }
    virtual bool interstitialAdActionDidFinish(const std::shared_ptr<ADInterstitialAd>&) { return false; }
};

// The framework's full-screen ad. Made, it starts loading; the device's ad
// network decides what comes and when (ADDriver.h). Phones below system 7.0
// get none: the load fails with ADErrorConfigurationError. The delegate is
// held weakly and hears on the main queue, never inside the call that caused
// it: the load's end after the network's latency, an unload or the end of an
// action on the next turn.
//
// Presentation. Below system 7.0 presentFromViewController: the framework
// presents a full-screen controller of its own (ADInterstitialViewController)
// whose close control ends the ad as a finished action does: the controller
// is dismissed and, once it is gone, the delegate hears the action finished.
// From 7.0 presentInView: the ad is drawn as a subview filling the given
// view; closing is then the caller's. Each form does nothing (NO) on the
// systems it is not for, and with nothing loaded; an ad is shown at most once.
class ADInterstitialAd : public NSObject {
    struct Key {};

public:
    explicit ADInterstitialAd(Key) {}
    std::string className() const override { return "ADInterstitialAd"; }
    static std::shared_ptr<ADInterstitialAd> create();

    std::shared_ptr<ADInterstitialAdDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<ADInterstitialAdDelegate>& delegate) { delegate_ = delegate; }
    bool isLoaded() const { return loaded_; }
    bool isActionInProgress() const { return action_.inProgress; }

    void presentFromViewController(const std::shared_ptr<UIViewController>& controller);
    bool presentInView(const std::shared_ptr<UIView>& containerView);

    // --- Driver ---
    // Whether it was ever shown, and the view it is drawn in now (nullptr
    // when not drawn in a view).
    bool wasPresented() const { return presented_; }
    std::shared_ptr<UIView> contentView() const { return contentView_; }

private:
    friend class ADDriver;
    friend struct ADInterstitialEvents;
    std::string label_;
    std::weak_ptr<ADInterstitialAdDelegate> delegate_;
    bool loaded_ = false;
    bool presented_ = false;
    std::shared_ptr<UIView> contentView_;
    std::weak_ptr<ADInterstitialViewController> ownScreen_;
    ADAction action_;
};
