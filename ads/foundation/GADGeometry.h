#pragma once

#include <string_view>

#include "platform/coregraphics/CGGeometry.h"
#include "platform/foundation/Value.h"

// "x", "y", "w", "h" of the standardized rectangle.
Dictionary GADDictionaryFromRect(CGRect rect);
// Before system 8 a rectangle in portrait screen coordinates, turned into the
// interface orientation (1 to 4; others leave it unchanged); from system 8 the
// screen already turns with the interface, so it is returned unchanged.
CGRect GADRectForOrientation(CGRect rect, long orientation, CGRect screenBounds);
// The same with the status bar's orientation and the main screen's bounds.
CGRect GADRectInInterfaceOrientation(CGRect rect);
// "any" 30, "portrait" 6, "landscape" 24; any other text 0.
unsigned GADOrientationMaskFromString(std::string_view word);
// Whether the mask has bit (1 << orientation); NO for orientations outside 0 to 31.
bool GADOrientationMaskContainsOrientation(unsigned mask, long orientation);
