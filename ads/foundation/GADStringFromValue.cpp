#include "ads/foundation/GADStringFromValue.h"

#include "platform/foundation/NSStringFormat.h"

std::string GADStringFromBOOL(bool value) { return value ? "1" : "0"; }

std::string GADStringFromFloat(float value) {
    std::string text = stringWithFormat("%f", static_cast<double>(value));
    // Only a decimal text has zeros to drop: "inf" and "nan" stay whole.
    if (text.find('.') == std::string::npos) return text;
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}
