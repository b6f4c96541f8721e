#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UIView.h"

class UIImage;

// A view that shows an image. Image views ignore touches by default.
class UIImageView : public UIView {
public:
    UIImageView() { setUserInteractionEnabled(false); }
    explicit UIImageView(CGRect frame) : UIView(frame) { setUserInteractionEnabled(false); }
    explicit UIImageView(std::shared_ptr<UIImage> image) : image_(std::move(image)) {
        setUserInteractionEnabled(false);
    }
    std::string className() const override { return "UIImageView"; }

    const std::shared_ptr<UIImage>& image() const { return image_; }
    void setImage(std::shared_ptr<UIImage> image) {
        image_ = std::move(image);
        invalidateIntrinsicContentSize();
    }
    // The image's size in points; no intrinsic size without an image.
    CGSize intrinsicContentSize() const override;
    const std::shared_ptr<UIImage>& highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(std::shared_ptr<UIImage> image) { highlightedImage_ = std::move(image); }
    // A highlighted image view shows its highlighted image when it has one.
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted) { highlighted_ = highlighted; }
    // What is on screen now: the highlighted image while highlighted (when
    // there is one), else the image.
    const std::shared_ptr<UIImage>& displayedImage() const {
        return highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
    }

private:
    std::shared_ptr<UIImage> image_;
    std::shared_ptr<UIImage> highlightedImage_;
    bool highlighted_ = false;
};
