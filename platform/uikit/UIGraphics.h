#pragma once

#include <memory>

#include "platform/coregraphics/CGContext.h"
#include "platform/coregraphics/CGGeometry.h"

class UIImage;

// UIKit's drawing destinations: a stack of contexts per device, the top one
// current. Image contexts are bitmap contexts whose user space is in points
// with the origin at the top left and y going down.

// Non-opaque, scale 1.
void UIGraphicsBeginImageContext(CGSize size);
// A context of size × scale pixels (rounded up); scale 0 means the device's
// screen scale. A size with no pixels pushes a context that draws nothing
// and makes no image, so that begin and end stay paired.
void UIGraphicsBeginImageContextWithOptions(CGSize size, bool opaque, CGFloat scale);
// The top of the stack, or nullptr.
CGContextRef UIGraphicsGetCurrentContext();
// What the current image context holds, at its scale, orientation up;
// nullptr when the current context is not an image context.
std::shared_ptr<UIImage> UIGraphicsGetImageFromCurrentImageContext();
// Pops the current context when it is an image context.
void UIGraphicsEndImageContext();

// Makes any context current for UIKit drawing, until the matching pop.
void UIGraphicsPushContext(const CGContextRef& context);
void UIGraphicsPopContext();
