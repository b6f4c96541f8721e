#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIImage.h"

class GADAdView;

// Measures each touch on an ad (where it ended, how long it lasted) for the
// signals module, and never recognizes, so touches go on to the page. A touch
// that does not end (cancelled by the system, or taken by another recognizer)
// is no gesture: it is forgotten unmeasured.
class GADAdViewTouchGestureRecognizer : public UIGestureRecognizer {
public:
    std::string className() const override { return "GADAdViewTouchGestureRecognizer"; }
    void touchesBegan(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) override;
    void touchesEnded(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) override;
    void touchesCancelled(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) override;
    void reset() override;
    double touchesBeganTimestamp() const { return touchesBeganTimestamp_; }

private:
    double touchesBeganTimestamp_ = 0;
};

// One finger drawn right, left, right, left (the first three strokes at
// least 15 points, no vertical step above 5 points): opens the debug dialog.
class GADImpressionTicketGestureRecognizer : public UIGestureRecognizer {
public:
    std::string className() const override { return "GADImpressionTicketGestureRecognizer"; }
    static constexpr float kMinimumStroke = 15;
    static constexpr float kMaximumVerticalStep = 5;
    void reset() override;
    void touchesBegan(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) override;
    void touchesMoved(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) override;
    void touchesEnded(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) override;
    void touchesCancelled(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) override;
    int gestureState() const { return gestureState_; }
    float distanceMoved() const { return distanceMoved_; }

private:
    float distanceMoved_ = 0;
    int gestureState_ = 0;
};

// The share of the image's pixels whose red, green, blue and alpha bytes,
// each divided by 255, equal the reference exactly (drawn as premultiplied
// RGBA); not a number for an empty image.
float GADShareOfImagePixelsEqualTo(const std::shared_ptr<UIImage>& image, const double reference[4]);

class GADAdViewRenderedCheckerDelegate {
public:
    virtual ~GADAdViewRenderedCheckerDelegate() = default;
    virtual void adViewDidRenderContent(const std::shared_ptr<GADAdView>&) = 0;
    virtual void adViewDidFailToRenderContent(const std::shared_ptr<GADAdView>&) = 0;
};

// Whether an ad view shows anything: renders it and counts the pixels that
// are its background colour.
class GADAdViewRenderedChecker : public NSObject {
public:
    std::string className() const override { return "GADAdViewRenderedChecker"; }
    std::shared_ptr<GADAdView> adView() const { return adView_.lock(); }
    void setAdView(const std::shared_ptr<GADAdView>& v) { adView_ = v; }
    std::shared_ptr<GADAdViewRenderedCheckerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<GADAdViewRenderedCheckerDelegate>& d) { delegate_ = d; }

    // Up to this fraction of background pixels the ad counts as rendered.
    static constexpr float kBlankFraction = 0.9f;
    void checkIsContentRenderedInAdView();
    // The fraction of the image's pixels exactly the colour; 0 for a colour
    // that is neither grey nor RGB; not a number for an empty image.
    static float percentOfImageOfColor(const std::shared_ptr<UIImage>& image, const std::shared_ptr<UIColor>& color);

private:
    std::weak_ptr<GADAdView> adView_;
    std::weak_ptr<GADAdViewRenderedCheckerDelegate> delegate_;
};
