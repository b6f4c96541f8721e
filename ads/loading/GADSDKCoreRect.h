#pragma once

#include "platform/coregraphics/CGGeometry.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/Value.h"

inline constexpr const char* kGADRectConversionErrorDomain = "cg_rect_conversion";

// A rectangle the SDK-core page sent: "x", "y", "width" and "height", each a
// finite number, in 32-bit float coordinates. Anything else gives the zero
// rectangle and, when asked, the error "cg_rect_conversion" 1.
CGRect GADRectFromSDKCoreDictionary(const Value& dictionary, NSError* error = nullptr);
// The four keys as float numbers.
Dictionary GADSDKCoreDictionaryFromRect(CGRect rect);
