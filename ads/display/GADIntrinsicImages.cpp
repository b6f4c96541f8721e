/*
 * Turns Base64 picture texts into images on first request and keeps each result in a field of one
 * shared object, so later calls return the same image. A button getter passes its two texts to the
 * chooser, which picks one by the main screen's density and hands it to the decoder. The
 * transparent image takes another path: it is captured from an empty drawing context.
 */
#include "ads/display/GADIntrinsicImages.h"

#include "ads/foundation/GADDevice.h"
#include "ads/foundation/GAD_GTMStringEncoding.h"
#include "platform/sim/Device.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIScreen.h"

namespace {

// The adjacent literals join into one string with nothing between them, so their order matters and
// a lost line changes the picture data.
const char* const kBackArrow =
    "iVBORw0KGgoAAAANSUhEUgAAABsAAAAbCAYAAACN1PRVAAAATElEQVR42u3VQQ4AEAxE0d7/0sPGVqKYL9J3gR8pFVGKmzpLZLBE"
    "rsU0YYkci2mBJZKOaYMl8vbJkJkhtxF5Z8gGQXYjsvWR/6z8pwE+QUHb8z6tiAAAAABJRU5ErkJggg=="
    ;
const char* const kBackArrow2x =
    "iVBORw0KGgoAAAANSUhEUgAAADYAAAA2CAYAAACMRWrdAAAAf0lEQVR42u3YwQ2AIBQEUfpvevXilcSg8BnmdTCJQdjWJEmSdIrc"
    "cEEPXBAiLB24oC3D8gIuaIuwDMAFlQzLh3BBJcLyI1zQkrBMhAuaEpaFDPNTPOnwwB/3+B80/kqFvwTjny34hyZ+GsCPOfj5DT+Y"
    "4ifuXmAjwoZJkiTVdQFnFfhqrQ8R1gAAAABJRU5ErkJggg=="
    ;
const char* const kForwardArrow =
    "iVBORw0KGgoAAAANSUhEUgAAABsAAAAbCAYAAACN1PRVAAAARklEQVR42u3VwQkAMAhDUfdfOu2l10LQhhLyFvgIolURLGzS2CGN"
    "PY/iQhobj4IgjbWjaJDG6Oj3k/lso88F8bn6+eohtwAOPkHbVXxYCQAAAABJRU5ErkJggg=="
    ;
const char* const kForwardArrow2x =
    "iVBORw0KGgoAAAANSUhEUgAAADYAAAA2CAYAAACMRWrdAAAAdklEQVR42u3ZSQqAMBBFwdz/0q0bdyKImuFbdYMHIUOnNQAAeqpd"
    "bNghNiwqsC7Ehi0dWDfEhi0VWA/Ehk0dWC+KDZsqsD4UGzY0sDqKDesaWAMJsxRtHrb7fxzQLsGeLR6aRgPZwxwDUyPuzmEtSew3"
    "EgAAZzYlEPhqTbTnrQAAAABJRU5ErkJggg=="
    ;
const char* const kCloseButton =
    "iVBORw0KGgoAAAANSUhEUgAAABkAAAAZCAYAAADE6YVjAAAAf0lEQVR42s2WSw7AIAgFuf/JvJV1K0lhRPpSEjZCmCg/zYDMQOxW"
    "5oG0BF/Hw2sZlgV+UwyqAjDoFoBAHQAPwoAGWwyJKiyrvg1CHL0PKfHNluUCNmKcG5LwCuAYQp/o3zdpzcmn1SXpE1nHS2aXbApL"
    "9olsM8p2vOy30v3vegCVblvJ7qActgAAAABJRU5ErkJggg=="
    ;
const char* const kCloseButton2x =
    "iVBORw0KGgoAAAANSUhEUgAAADIAAAAyCAYAAAAeP4ixAAAA+0lEQVR42u2aSxLEIAhEvf/J5lZmlrOYfGxahVehKrtE8qKGFmjN"
    "bP2htWzWTVYeYBtQX2QpIL63fq6ubTCOl49ATYdQX16BKgMxDWY1wFOgUhA2mAwQVzDlIGSYjBASjAqiQis+bkGiEKMwDl9/YVwD"
    "RySK+AFis6FKlhk6TQZRxaNDdA6BuNTr71jKM8PLy7k/DOcQbZ9EYscOiNPlFQ2AqyFOZ8URyVdDTAOJwLj82UAUGKevFwS5tBCb"
    "Pe3vt2xAxEgUtGjEyPiyByvMUReVfMCkg1AJOkzKFJXERpUVMIUeVOkNVQxFladRDQO4Fg5UUw2uzSlb49kB+ysyP4eIn9sAAAAA"
    "SUVORK5CYII="
    ;

}  // namespace

std::shared_ptr<GADIntrinsicImages> GADIntrinsicImages::sharedInstance() {
    return Device::require("GADIntrinsicImages").shared<GADIntrinsicImages>();
}

std::shared_ptr<UIImage> GADIntrinsicImages::browserBackButton() {
    // Only a successful decode is remembered: a null result leaves the field empty, and the next
    // call decodes again.
    if (!back_) back_ = chooseImageOrDoubleDensityImage(kBackArrow, kBackArrow2x);
    return back_;
}

std::shared_ptr<UIImage> GADIntrinsicImages::browserForwardButton() {
    if (!forward_) forward_ = chooseImageOrDoubleDensityImage(kForwardArrow, kForwardArrow2x);
    return forward_;
}

std::shared_ptr<UIImage> GADIntrinsicImages::closeButton() {
    if (!close_) close_ = chooseImageOrDoubleDensityImage(kCloseButton, kCloseButton2x);
    return close_;
}

std::shared_ptr<UIImage> GADIntrinsicImages::transparentImage() {
    if (!transparent_) {
        // The size is in points and the scale sets the pixels: at scale 2 the 10 by 10 image holds
        // 20 by 20. Passing false for opaque gives the context an alpha channel, and nothing is
        // drawn, so every pixel stays clear.
        UIGraphicsBeginImageContextWithOptions(CGSizeMake(10, 10), false, UIScreen::mainScreen()->scale());
        transparent_ = UIGraphicsGetImageFromCurrentImageContext();
        // Contexts form a stack, so this one must be popped or later drawing would land in it.
        UIGraphicsEndImageContext();
    }
    return transparent_;
}

std::shared_ptr<UIImage> GADIntrinsicImages::chooseImageOrDoubleDensityImage(const char* single, const char* doubleDensity) {
    return imageWithBase64EncodedString(GADDevice::sharedInstance()->mainScreenDensity() == 1 ? single : doubleDensity);
}

std::shared_ptr<UIImage> GADIntrinsicImages::imageWithBase64EncodedString(const std::string& text) {
    auto bytes = GAD_GTMStringEncoding::rfc4648Base64StringEncoding()->decode(text);
    if (!bytes) return nullptr;
    // The density becomes the image's scale, which keeps the size in points: a picture 40 pixels
    // wide measures 20 points at density 2.
    return UIImage::imageWithDataScale(*bytes, GADDevice::sharedInstance()->mainScreenDensity());
}
