#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "app/BrindleAlertView.h"

class UIImage;
class UILabel;

// A panel of a background image with a bold text centred on it, 15 points
// above the middle. The text "GAMEOVER" makes a bare panel: no label and no
// image.
class JKCustomAlert : public BrindleAlertView {
public:
    std::string className() const override { return "JKCustomAlert"; }

    // initWithImage:text:
    static std::shared_ptr<JKCustomAlert> createWithImageText(std::shared_ptr<UIImage> image, const std::string& text);

    static inline const std::string kBareText = "GAMEOVER";
    static constexpr CGFloat kTextSize = 28;
    static constexpr CGFloat kTextRaise = 15;

    // The label's text ("" and ignored without a label).
    std::string alertText() const;
    void setAlertText(const std::string& text);
    const std::shared_ptr<UILabel>& alertTextLabel() const { return alertTextLabel_; }

    std::shared_ptr<UIImage> backgroundImage() const;
    void setBackgroundImage(std::shared_ptr<UIImage> image);

    // The base's show, then bounds of the image's size, 15 points taller.
    void show() override;
    void layoutSubviews() override;
    void drawRect(CGRect rect) override;

private:
    std::shared_ptr<UILabel> alertTextLabel_;
    mutable std::mutex backgroundImageLock_;
    std::shared_ptr<UIImage> backgroundImage_;
};
