#pragma once

#include <algorithm>
#include <string>

#include "platform/uikit/UIView.h"

// A progress bar. Its height is fixed by the system (9 points); a frame
// given to it keeps only its origin and width.
class UIProgressView : public UIView {
public:
    static constexpr CGFloat kBarHeight = 9;

    explicit UIProgressView(UIProgressViewStyle style = UIProgressViewStyle::Default)
        : UIView(CGRectMake(0, 0, 150, kBarHeight)), style_(style) {}
    std::string className() const override { return "UIProgressView"; }

    void setFrame(CGRect frame) override {
        frame = CGRectStandardize(frame);
        UIView::setFrame(CGRectMake(frame.origin.x, frame.origin.y, frame.size.width, kBarHeight));
    }

    UIProgressViewStyle progressViewStyle() const { return style_; }
    void setProgressViewStyle(UIProgressViewStyle style) { style_ = style; }
    // From 0 to 1; values outside are pinned.
    float progress() const { return progress_; }
    void setProgress(float progress, bool animated = false) {
        (void)animated;
        progress_ = std::clamp(progress, 0.0f, 1.0f);
    }

private:
    UIProgressViewStyle style_;
    float progress_ = 0;
};
