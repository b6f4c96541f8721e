#pragma once

#include <memory>
#include <string>

#include "platform/coregraphics/CGGeometry.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIViewController.h"

// The full-screen photo viewer. Its view is an image view of the photo; the
// view's superview is the container (the screen the photo fills) that the
// zoom and pan limits refer to.
//
// One finger drags the photo, two fingers zoom it around their middle, a
// double tap zooms 3.5 times towards the tapped point (or back to the whole
// photo when zoomed), and when the fingers lift the photo snaps back to
// between 1 and 6 times the container's width with no gap at its edges.
// While the photo does not cover the container a drag moves it at half
// speed, and while it is smaller than the container or wider than 6 times
// it a pinch is damped.
//
// The limits compare the view's frame with the container's rectangle in the
// container's own coordinates; the corrections (fixZoom, fixPan) measure a
// transform on a view with the container's frame.
class PhotoViewController : public UIViewController {
    struct Token {
        explicit Token() = default;
    };

public:
    static constexpr CGFloat kDoubleTapZoom = 3.5;
    static constexpr CGFloat kMaximumZoom = 6;
    static constexpr double kDoubleTapDuration = 0.4;
    static constexpr double kSnapDuration = 0.15;
    static constexpr const char* kZoomInAnimation = "Zoom in and Pan";
    static constexpr const char* kResetAnimation = "reset Zoom and Pan";
    static constexpr const char* kSnapAnimation = "snapField";

    explicit PhotoViewController(Token) {}
    // init: waits for its image behind a spinning indicator.
    static std::shared_ptr<PhotoViewController> create();
    // initWithImage:
    static std::shared_ptr<PhotoViewController> createWithImage(std::shared_ptr<UIImage> image);
    std::string className() const override { return "PhotoViewController"; }

    const std::shared_ptr<UIImage>& image() const { return image_; }
    // The view becomes a new image view of the photo (taking the old view's
    // place on screen when it is shown) and the indicator stops.
    void setImage(std::shared_ptr<UIImage> image);
    const std::shared_ptr<UIActivityIndicatorView>& activityIndicatorView() const { return activityIndicatorView_; }
    void setActivityIndicatorView(std::shared_ptr<UIActivityIndicatorView> view) {
        activityIndicatorView_ = std::move(view);
    }

    void viewWillAppear(bool animated) override;
    void viewDidUnload() override {}
    void didReceiveMemoryWarning() override { UIViewController::didReceiveMemoryWarning(); }

    void touchesBegan(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) override;
    void touchesMoved(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) override;
    void touchesEnded(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) override;

    // The photo leaves part of the container uncovered.
    bool restrictPan();
    // The photo is narrower or lower than the container, or wider than 6 times it.
    bool restrictZoom();
    // The transform moved so that the photo leaves no gap at the container's edges.
    CGAffineTransform fixPan(CGAffineTransform transform);
    // The transform limited to between 1 and 6 times the container's width
    // (below 1 it becomes the identity: the whole photo).
    CGAffineTransform fixZoom(CGAffineTransform transform);

private:
    std::shared_ptr<UIView> container();
    // A view with the container's frame, turned by the transform, measured
    // with animations off.
    CGRect measure(CGAffineTransform transform);

    std::shared_ptr<UIImage> image_;
    std::shared_ptr<UIActivityIndicatorView> activityIndicatorView_;
};
