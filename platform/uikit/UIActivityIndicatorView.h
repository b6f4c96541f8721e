/*
 * Models a spinner as a square view whose side follows its style and whose hidden state follows
 * its animation. Starting and stopping touch the hidden state only while hidesWhenStopped is on,
 * and no frames are drawn or timed here.
 */
#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UIView.h"

class UIColor;

// A spinner. Its size follows its style (37 points large, 20 otherwise);
// with hidesWhenStopped (the default) it is hidden whenever it is not
// spinning, so a new one starts hidden.
class UIActivityIndicatorView : public UIView {
public:
    explicit UIActivityIndicatorView(UIActivityIndicatorViewStyle style = UIActivityIndicatorViewStyle::White)
        : UIView(CGRectMake(0, 0, sideFor(style), sideFor(style))), style_(style) {
        // Matches the initial members: not animating, and hiding when stopped.
        UIView::setHidden(true);
    }
    std::string className() const override { return "UIActivityIndicatorView"; }

    UIActivityIndicatorViewStyle activityIndicatorViewStyle() const { return style_; }
    void setActivityIndicatorViewStyle(UIActivityIndicatorViewStyle style) {
        style_ = style;
        CGRect f = frame();
        // The origin stays put, so the view grows or shrinks from its top left corner: a large
        // spinner at (10, 10) switched to White stays there and goes from 37 to 20 points a side.
        setFrame(CGRectMake(f.origin.x, f.origin.y, sideFor(style), sideFor(style)));
    }
    void startAnimating() {
        animating_ = true;
        if (hidesWhenStopped_) setHidden(false);
    }
    void stopAnimating() {
        animating_ = false;
        if (hidesWhenStopped_) setHidden(true);
    }
    bool isAnimating() const { return animating_; }
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool hides) {
        hidesWhenStopped_ = hides;
        if (hides && !animating_) setHidden(true);
    }
    const std::shared_ptr<UIColor>& color() const { return color_; }
    void setColor(std::shared_ptr<UIColor> color) { color_ = std::move(color); }

private:
    // Static because the constructor calls it for the base class, before any member is
    // initialised.
    static CGFloat sideFor(UIActivityIndicatorViewStyle style) {
        return style == UIActivityIndicatorViewStyle::WhiteLarge ? 37 : 20;
    }

    UIActivityIndicatorViewStyle style_;
    bool animating_ = false;
    bool hidesWhenStopped_ = true;
    std::shared_ptr<UIColor> color_;
};
