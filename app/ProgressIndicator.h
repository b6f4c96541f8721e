#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "app/BrindleAlertView.h"

class UIActivityIndicatorView;
class UIButton;
class UIImage;
class UIImageView;
class UILabel;
class UIProgressView;

// The panel that shows a transfer: the item's thumbnail, a text ("sending
// image..."), a spinner until the first progress value, the percentage, a
// progress bar and a cancel button, which dismisses the panel with index 0.
//
// Layout, in points: 280 wide; thumbnail (20, 20, 80, 80); cancel button
// (240, 10, 30, 30); text (120, 30, 180, 40); spinner at (165, 20) with the
// percentage (80 × 40) centred on it; bar (120, 70, 140, bar height). The
// height is the lowest of those bottoms (at least 100) plus 20: 120 unless
// the bar is taller than 30 or the spinner taller than 80.
class ProgressIndicator : public BrindleAlertView {
public:
    std::string className() const override { return "ProgressIndicator"; }

    // initWithString: builds the panel around the text.
    static std::shared_ptr<ProgressIndicator> createWithString(const std::string& text);

    // show, progress 0, the thumbnail, the spinner started.
    void showWithThumb(std::shared_ptr<UIImage> thumb);
    // For the next item on the same panel: progress 0, the new thumbnail and
    // text, no percentage, the spinner started.
    void updateWithThumbString(std::shared_ptr<UIImage> thumb, const std::string& text);
    // The bar's progress (0 to 1). Setting it shows "N%" with N the value ×
    // 100 cut to an integer (0.999 shows 99%) and stops the spinner.
    float value() const;
    void setValue(float value);
    // The cancel button's action.
    void cancelButton();
    void stopIndicator();

    // Drawn behind the content when set, at its own size, from the top left.
    std::shared_ptr<UIImage> backgroundImage() const;
    void setBackgroundImage(std::shared_ptr<UIImage> image);

    void layoutSubviews() override;
    void drawRect(CGRect rect) override;

    // The parts, for whoever arranges or inspects the panel.
    const std::shared_ptr<UIImageView>& thumbView() const { return thumbView_; }
    const std::shared_ptr<UIActivityIndicatorView>& indicator() const { return indicator_; }
    const std::shared_ptr<UILabel>& percentLabel() const { return percentLabel_; }
    const std::shared_ptr<UILabel>& textLabel() const { return textLabel_; }
    const std::shared_ptr<UIProgressView>& progressBar() const { return progressBar_; }
    const std::shared_ptr<UIButton>& myCancelButton() const { return myCancelButton_; }

    static constexpr CGFloat kPanelWidth = 280;

    // The percentage text of a progress value.
    static std::string percentTextForValue(float value);

private:
    std::shared_ptr<UIImageView> thumbView_;
    std::shared_ptr<UIActivityIndicatorView> indicator_;
    std::shared_ptr<UILabel> percentLabel_;
    std::shared_ptr<UILabel> textLabel_;
    std::shared_ptr<UIProgressView> progressBar_;
    std::shared_ptr<UIButton> myCancelButton_;
    mutable std::mutex backgroundImageLock_;
    std::shared_ptr<UIImage> backgroundImage_;
};
