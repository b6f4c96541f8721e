/*
 * Converts between the four-key dictionaries exchanged with the page and CGRect, narrowing every
 * number to a 32-bit float in both directions.
 */
#include "ads/loading/GADSDKCoreRect.h"

#include <array>
#include <cmath>
#include <optional>

#include "ads/foundation/NSError+GADInternalErrorAdditions.h"
#include "platform/foundation/NSStringFormat.h"

namespace {

std::optional<float> coordinate(const Value& dictionary, const char* key) {
    const Value& v = dictionary[key];
    if (!v.isNumber()) return std::nullopt;
    // The narrowing comes before the finiteness test: 1e39 is a finite double but becomes infinity
    // as a float, so it is refused here.
    const auto f = static_cast<float>(v.doubleValue());
    // A coordinate no float holds is no coordinate.
    if (!std::isfinite(f)) return std::nullopt;
    return f;
}

}  // namespace

CGRect GADRectFromSDKCoreDictionary(const Value& dictionary, NSError* error) {
    const auto x = coordinate(dictionary, "x");
    const auto y = coordinate(dictionary, "y");
    const auto width = coordinate(dictionary, "width");
    const auto height = coordinate(dictionary, "height");
    // One bad key rejects the whole rectangle. Negative sizes are accepted as they come.
    if (x && y && width && height) return CGRectMake(*x, *y, *width, *height);
    if (error) {
        *error = gad_errorWithDomain(kGADRectConversionErrorDomain, 1,
                                     stringWithFormat("Invalid SDK Core rectangle %@.", dictionary));
    }
    // Four zeros are a valid input with this same result, so only the error tells the two apart.
    return CGRectZero;
}

Dictionary GADSDKCoreDictionaryFromRect(CGRect rect) {
    return Dictionary{{"x", Value(static_cast<float>(rect.origin.x))},
                      {"y", Value(static_cast<float>(rect.origin.y))},
                      {"width", Value(static_cast<float>(rect.size.width))},
                      {"height", Value(static_cast<float>(rect.size.height))}};
}
