/*
 * Builds a fixed-width transfer panel, feeds it progress and lays out its parts. The factory
 * creates each subview once, and the other methods use those pointers without checking them, so a
 * panel has to come from the factory. Starting an item resets the bar and starts the spinner; the
 * first progress value stops the spinner and puts a percentage in its place. Layout works from
 * constants and the parts' own sizes, then sets the panel's height from the lowest part. The
 * background image is the one field guarded by a lock.
 */
#include "app/ProgressIndicator.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIProgressView.h"

std::shared_ptr<ProgressIndicator> ProgressIndicator::createWithString(const std::string& text) {
    auto panel = std::make_shared<ProgressIndicator>();
    panel->setBackgroundColor(UIColor::whiteColor());
    panel->setAlpha(0.95);

    panel->thumbView_ = std::make_shared<UIImageView>();
    panel->thumbView_->setAlpha(0.95);
    panel->addSubview(panel->thumbView_);

    panel->indicator_ = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::White);
    // The spinner vanishes when stopped, which clears the spot where the percentage label is
    // centred.
    panel->indicator_->setHidesWhenStopped(true);
    panel->indicator_->setColor(UIColor::blackColor());
    panel->addSubview(panel->indicator_);

    panel->percentLabel_ = std::make_shared<UILabel>();
    panel->percentLabel_->setText("");
    panel->percentLabel_->setTextColor(UIColor::blackColor());
    panel->percentLabel_->setBackgroundColor(UIColor::clearColor());
    panel->addSubview(panel->percentLabel_);

    panel->textLabel_ = std::make_shared<UILabel>();
    panel->textLabel_->setText(text);
    panel->textLabel_->setTextColor(UIColor::blackColor());
    panel->textLabel_->setBackgroundColor(UIColor::clearColor());
    panel->addSubview(panel->textLabel_);

    panel->progressBar_ = std::make_shared<UIProgressView>(UIProgressViewStyle::Default);
    panel->progressBar_->setProgress(0);
    panel->addSubview(panel->progressBar_);

    panel->myCancelButton_ = UIButton::buttonWithType(UIButtonType::Custom);
    panel->myCancelButton_->setBackgroundImage(UIImage::imageNamed("CancelButton.png"), UIControlStateNormal);
    panel->myCancelButton_->setAlpha(0.5);
    panel->myCancelButton_->addTarget(panel, &ProgressIndicator::cancelButton, UIControlEventTouchUpInside);
    // Added last, so the button lies above the text label, whose frame overlaps it.
    panel->addSubview(panel->myCancelButton_);
    return panel;
}

void ProgressIndicator::showWithThumb(std::shared_ptr<UIImage> thumb) {
    show();
    progressBar_->setProgress(0);
    thumbView_->setImage(std::move(thumb));
    indicator_->startAnimating();
}

// Does not call show(), so it suits a panel already on screen. The old percentage is cleared
// because the restarted spinner occupies the same place.
void ProgressIndicator::updateWithThumbString(std::shared_ptr<UIImage> thumb, const std::string& text) {
    progressBar_->setProgress(0);
    thumbView_->setImage(std::move(thumb));
    textLabel_->setText(text);
    percentLabel_->setText("");
    indicator_->startAnimating();
}

float ProgressIndicator::value() const { return progressBar_->progress(); }

std::string ProgressIndicator::percentTextForValue(float value) {
    // Cut, not rounded, and in float arithmetic as the value is a float.
    // A value with no integer percentage (0 ÷ 0 for an empty item, or far
    // out of range) shows the nearest one that exists instead of undefined
    // behaviour.
    float percent = value * 100.0f;
    long shown = 0;
    // NaN must be tested first: it fails both range comparisons below and would reach the cast.
    if (std::isnan(percent)) {
        shown = 0;
    } else if (percent >= static_cast<float>(std::numeric_limits<int>::max())) {
        // As a float the int maximum rounds up to 2147483648, so >= also catches that value, which
        // an int cannot hold; the next lower float, 2147483520, still fits.
        shown = std::numeric_limits<int>::max();
    } else if (percent <= static_cast<float>(std::numeric_limits<int>::min())) {
        shown = std::numeric_limits<int>::min();
    } else {
        shown = static_cast<int>(percent);
    }
    return std::to_string(shown) + "%";
}

void ProgressIndicator::setValue(float value) {
    progressBar_->setProgress(value);
    // Computed from the argument rather than read back from the bar, so 1.5 gives "150%" whatever
    // the bar shows.
    percentLabel_->setText(percentTextForValue(value));
    indicator_->stopAnimating();
}

void ProgressIndicator::cancelButton() { dismissWithClickedButtonIndexAnimated(0, true); }

void ProgressIndicator::stopIndicator() { indicator_->stopAnimating(); }

// Returns its own shared pointer, so the image outlives a replacement made while the caller is
// still using it.
std::shared_ptr<UIImage> ProgressIndicator::backgroundImage() const {
    std::lock_guard lock(backgroundImageLock_);
    return backgroundImage_;
}

void ProgressIndicator::setBackgroundImage(std::shared_ptr<UIImage> image) {
    std::lock_guard lock(backgroundImageLock_);
    backgroundImage_ = std::move(image);
}

void ProgressIndicator::layoutSubviews() {
    // Only the width places the content, so the panel's bounds are set once,
    // at the end: shrinking them to no height first and growing them back
    // would mark the panel for layout again on every pass, without end.
    const CGFloat width = kPanelWidth;

    thumbView_->setFrame(CGRectMake(20, 20, 80, 80));
    thumbView_->setContentMode(UIViewContentMode::ScaleAspectFit);
    CGFloat bottom = 100;

    myCancelButton_->setFrame(CGRectMake(width - 30 - 10, 10, 30, 30));
    bottom = std::max<CGFloat>(bottom, 40);

    CGFloat thumbWidth = thumbView_->frame().size.width;
    textLabel_->setFrame(CGRectMake(thumbWidth + 40, 30, width - thumbWidth - 20, 40));
    bottom = std::max<CGFloat>(bottom, 70);
    CGRect text = textLabel_->frame();

    CGSize spinner = indicator_->frame().size;
    indicator_->setFrame(CGRectMake(text.origin.x + 45, 20, spinner.width, spinner.height));
    bottom = std::max(bottom, 20 + spinner.height);

    percentLabel_->setFrame(CGRectMake(0, 0, 80, 40));
    // The size must be set before the centre, since a later setFrame would move the label again.
    // With a 20 × 20 spinner the centre is (175, 30) and the label starts at (135, 10).
    percentLabel_->setCenter(indicator_->center());
    percentLabel_->setTextAlignment(NSTextAlignment::Center);

    progressBar_->setFrame(
        CGRectMake(text.origin.x, 70, text.size.width - 40, progressBar_->frame().size.height));
    // The last 20 is the bottom margin: a bar 2 high gives max(100, 72) + 20 = 120.
    bottom = std::max(bottom, 70 + progressBar_->frame().size.height) + 20;

    // Setting bounds instead of the frame resizes the panel around its centre, so it stays where
    // it was placed.
    setBounds(CGRectMake(0, 0, width, bottom));
}

void ProgressIndicator::drawRect(CGRect) {
    if (auto image = backgroundImage()) image->drawAtPoint(CGPointZero);
}
