#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIView.h"

class NSLayoutConstraint;

// Shows its views one at a time, centred, each for the presentation
// duration, then pushes the next one in from the top over the animation
// duration, round and round. Every change of views or durations cancels the
// pending push (a scheduled push runs only while the generation number it
// was scheduled under is current) and starts the cycle afresh. Main thread.
class GADPushTransitionView : public UIView {
public:
    static constexpr double kDefaultPresentationDuration = 4.0;
    static constexpr double kDefaultAnimationDuration = 1.0;
    static constexpr const char* kPushAnimationKey = "PushNewView";

    static std::shared_ptr<GADPushTransitionView> initWithFrame(CGRect frame);
    // What decoding an interface file gives: the frame the file holds.
    static std::shared_ptr<GADPushTransitionView> initWithCoder(CGRect decodedFrame) {
        return initWithFrame(decodedFrame);
    }
    explicit GADPushTransitionView(CGRect frame) : UIView(frame) {}
    std::string className() const override { return "GADPushTransitionView"; }

    // Shows the first view at once.
    void setViews(const std::vector<std::shared_ptr<UIView>>& views);
    const std::vector<std::shared_ptr<UIView>>& views() const { return views_; }
    // A duration that is negative or not finite takes the default.
    void setPresentationDuration(double seconds);
    double presentationDuration() const { return presentationDuration_; }
    void setAnimationDuration(double seconds);
    double animationDuration() const { return animationDuration_; }
    std::int32_t animationGroupIdentifier() const { return animationGroupIdentifier_; }

    const std::shared_ptr<UIView>& clippingView() const { return clippingView_; }
    const std::shared_ptr<UIView>& currentView() const { return currentView_; }
    std::uint32_t currentViewIndex() const { return currentViewIndex_; }

private:
    void commonInit();
    void setCurrentView(const std::shared_ptr<UIView>& view);
    void dispatchAnimation();
    void animate();

    std::vector<std::shared_ptr<UIView>> views_;
    std::shared_ptr<UIView> clippingView_;
    std::shared_ptr<UIView> currentView_;
    std::uint32_t currentViewIndex_ = 0;
    double presentationDuration_ = kDefaultPresentationDuration;
    double animationDuration_ = kDefaultAnimationDuration;
    std::int32_t animationGroupIdentifier_ = 0;
    // The current view's centring, replaced with the view.
    std::vector<std::shared_ptr<NSLayoutConstraint>> currentViewConstraints_;
};
