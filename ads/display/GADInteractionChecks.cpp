/*
 * Holds three independent checks on an ad view. The first recognizer times a touch from begin to
 * end and passes the result to the signals module. The second follows a horizontal zigzag through
 * a stroke counter that grows with each accepted change of direction. The rendered checker draws
 * the view into a bitmap, counts the pixels matching its background colour and tells its delegate
 * the verdict.
 */
#include "ads/display/GADInteractionChecks.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "ads/display/GADAdView.h"
#include "ads/foundation/GADRunOnMainThread.h"
#include "ads/loading/GADOpaqueSignals.h"
#include "platform/coregraphics/CGContext.h"
#include "platform/coregraphics/CGImage.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIViewRender.h"

// --- Touch measurement ---

void GADAdViewTouchGestureRecognizer::touchesBegan(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) {
    UIGestureRecognizer::touchesBegan(touches, event);
    // 0 means that no start is known; touchesEnded then reports -1 as the duration.
    touchesBeganTimestamp_ = event ? event->timestamp() : 0;
}

void GADAdViewTouchGestureRecognizer::touchesEnded(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) {
    UIGestureRecognizer::touchesEnded(touches, event);
    // Failing at the end of every touch is what keeps this recognizer from ever recognizing.
    setState(UIGestureRecognizerState::Failed);
    double now = event ? event->timestamp() : 0;
    // Timestamps are in seconds and the result in whole milliseconds: a touch from 10.0 to 10.25
    // gives 250.
    long duration = touchesBeganTimestamp_ > 0 ? static_cast<long>((now - touchesBeganTimestamp_) * 1000) : -1;
    touchesBeganTimestamp_ = 0;
    CGPoint location{};
    if (!touches.empty() && touches.front()) location = touches.front()->locationInView(view());
    long x = static_cast<long>(location.x);
    long y = static_cast<long>(location.y);
    if (auto adView = std::dynamic_pointer_cast<GADAdView>(view())) adView->touchMeasured();
    // The numbers are captured by value, so the block does not depend on the touch or the view.
    // Coordinates were cut to whole points, 12.9 to 12, and stay 0, 0 if there was no touch to
    // ask.
    GADRunOnMainThread([x, y, duration] { GADOpaqueSignalsRecordTouch(x, y, duration); });
}

void GADAdViewTouchGestureRecognizer::touchesCancelled(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) {
    UIGestureRecognizer::touchesCancelled(touches, event);
    reset();
}

// Clears the start so that it cannot be paired with a later touch's end. The ad view is told on
// every reset, not only on one coming from touchesCancelled.
void GADAdViewTouchGestureRecognizer::reset() {
    UIGestureRecognizer::reset();
    touchesBeganTimestamp_ = 0;
    if (auto adView = std::dynamic_pointer_cast<GADAdView>(view())) adView->touchAbandoned();
}

// --- Debug gesture ---

void GADImpressionTicketGestureRecognizer::reset() {
    UIGestureRecognizer::reset();
    gestureState_ = 0;
    distanceMoved_ = 0;
}

void GADImpressionTicketGestureRecognizer::touchesBegan(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) {
    UIGestureRecognizer::touchesBegan(touches, event);
    // One finger only, also when a second comes down after the first.
    if (touches.size() != 1 || numberOfTouches() > 1) setState(UIGestureRecognizerState::Failed);
}

// gestureState_ is the number of the current stroke, 1 to 4, and distanceMoved_ its length so far.
// Moves of +10, +10 and -6 give stroke 1 with 10, then 20, then stroke 2 with 6, since 20 meets
// the minimum of 15.
void GADImpressionTicketGestureRecognizer::touchesMoved(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) {
    UIGestureRecognizer::touchesMoved(touches, event);
    if (state() == UIGestureRecognizerState::Failed) return;
    CGPoint c{}, p{};
    if (!touches.empty() && touches.front()) {
        c = touches.front()->locationInView(view());
        p = touches.front()->previousLocationInView(view());
    }
    // The limit applies to each move, not to the sum: one step of 6 points fails, while many small
    // ones may drift further.
    if (std::fabs(c.y - p.y) > kMaximumVerticalStep) {
        setState(UIGestureRecognizerState::Failed);
        return;
    }
    double move = c.x - p.x;
    float length = static_cast<float>(std::fabs(move));
    // Strokes 1 and 3 go right, 2 and 4 left; state 0 waits for the first.
    bool rightward = gestureState_ == 0 || gestureState_ == 1 || gestureState_ == 3;
    // A move without horizontal change counts as along the stroke, so a resting finger does not
    // look like a reversal.
    bool along = move == 0 || (rightward ? move > 0 : move < 0);
    if (along) {
        distanceMoved_ += length;
        if (gestureState_ == 0) gestureState_ = 1;
        return;
    }
    // A reversal is accepted only out of strokes 1 to 3, and only when they are long enough. A
    // first move to the left or a turn back during stroke 4 fails.
    if (gestureState_ == 0 || gestureState_ == 4 || distanceMoved_ < kMinimumStroke) {
        setState(UIGestureRecognizerState::Failed);
        return;
    }
    // The move that turned back already belongs to the new stroke, so counting starts at its
    // length, not at 0.
    distanceMoved_ = length;
    ++gestureState_;
}

void GADImpressionTicketGestureRecognizer::touchesEnded(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) {
    UIGestureRecognizer::touchesEnded(touches, event);
    // Stroke 4 has no minimum length; lifting the finger during it is enough.
    if (state() == UIGestureRecognizerState::Possible && gestureState_ == 4) {
        setState(UIGestureRecognizerState::Ended);
    } else {
        setState(UIGestureRecognizerState::Failed);
        gestureState_ = 0;
    }
}

void GADImpressionTicketGestureRecognizer::touchesCancelled(const UITouchSet& touches,
                                                            const std::shared_ptr<UIEvent>& event) {
    UIGestureRecognizer::touchesCancelled(touches, event);
    setState(UIGestureRecognizerState::Failed);
    reset();
}

// --- Render check ---

void GADAdViewRenderedChecker::checkIsContentRenderedInAdView() {
    // Strong references for the length of the call, as the members are weak. With either gone,
    // nothing is drawn and no verdict is given.
    auto view = adView();
    auto d = delegate();
    if (!view || !d) return;
    CGSize size = view->frame().size;
    // Scale 1 gives one pixel per point, which keeps the bitmap small. The context is not opaque,
    // so areas nobody draws stay transparent.
    UIGraphicsBeginImageContextWithOptions(size, false, 1);
    if (auto context = UIGraphicsGetCurrentContext()) UIViewRenderLayerInContext(view, context);
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    float fraction = percentOfImageOfColor(image, view->backgroundColor());
    // A comparison with not-a-number is false, so an empty image lands in the failure branch.
    if (fraction < kBlankFraction) {
        d->adViewDidRenderContent(view);
    } else {
        d->adViewDidFailToRenderContent(view);
    }
}

float GADAdViewRenderedChecker::percentOfImageOfColor(const std::shared_ptr<UIImage>& image,
                                                      const std::shared_ptr<UIColor>& color) {
    // Without a comparable colour the share is 0 before the image is looked at, so
    // checkIsContentRenderedInAdView reports the content as rendered.
    if (!color) return 0.0f;
    auto components = color->components();
    double reference[4];
    // A grey has one brightness and an alpha; the brightness stands for red, green and blue alike.
    if (color->colorSpaceModel() == CGColorSpace::Model::Monochrome && components.size() == 2) {
        reference[0] = reference[1] = reference[2] = components[0];
        reference[3] = components[1];
    } else if (color->colorSpaceModel() == CGColorSpace::Model::RGB && components.size() == 4) {
        for (int i = 0; i < 4; ++i) reference[i] = components[i];
    } else {
        return 0.0f;
    }
    return GADShareOfImagePixelsEqualTo(image, reference);
}

float GADShareOfImagePixelsEqualTo(const std::shared_ptr<UIImage>& image, const double reference[4]) {
    CGImageRef cgImage = image ? image->CGImage() : nullptr;
    std::size_t width = cgImage ? CGImageGetWidth(cgImage) : 0;
    std::size_t height = cgImage ? CGImageGetHeight(cgImage) : 0;
    // Not a number instead of 0 keeps "nothing to measure" apart from "no pixel matched", and
    // avoids dividing by zero at the end.
    if (width == 0 || height == 0) return std::numeric_limits<float>::quiet_NaN();
    std::vector<std::uint8_t> pixels(width * height * 4);
    // Alpha last with big-endian 32-bit order puts the bytes in memory as red, green, blue, alpha,
    // the order of reference and background. Rows are packed without padding, so pixel i starts at
    // byte i * 4.
    auto context = CGBitmapContextCreate(pixels.data(), width, height, 8, width * 4, CGColorSpaceCreateDeviceRGB(),
                                         kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big);
    if (!context) return std::numeric_limits<float>::quiet_NaN();
    CGContextDrawImage(context, CGRect{{0, 0}, {static_cast<CGFloat>(width), static_cast<CGFloat>(height)}}, cgImage);
    // A byte b stands for b / 255.0, which grows with b, so at most one byte
    // value of each component equals the reference: the background is one
    // exact pixel value, or none at all.
    std::uint8_t background[4];
    for (int c = 0; c < 4; ++c) {
        int match = -1;
        for (int b = 0; b < 256 && match < 0; ++b)
            if (b / 255.0 == reference[c]) match = b;
        // A component between two byte steps can match no pixel, so counting is skipped: 0.5 lies
        // between 127 / 255 and 128 / 255 and gives 0.
        if (match < 0) return 0.0f;
        background[c] = static_cast<std::uint8_t>(match);
    }
    std::uint32_t backgroundWord;
    // Both sides are copied into words the same way, so one comparison covers four bytes whatever
    // the machine's byte order, and memcpy avoids alignment trouble.
    std::memcpy(&backgroundWord, background, 4);
    std::size_t equal = 0;
    for (std::size_t i = 0; i < width * height; ++i) {
        std::uint32_t pixel;
        std::memcpy(&pixel, &pixels[i * 4], 4);
        equal += pixel == backgroundWord;
    }
    return static_cast<float>(static_cast<double>(equal) / static_cast<double>(width * height));
}
