#include "platform/foundation/NSNumberFormatter.h"

#include <unicode/unum.h>
#include <unicode/ustring.h>

#include <vector>

#include "platform/foundation/ICUText.h"
#include "platform/foundation/NSDecimalNumber.h"
#include "platform/foundation/NSLocale.h"
#include "platform/foundation/NSString.h"

namespace {

UNumberFormatRoundingMode icuRoundingMode(NSNumberFormatterRoundingMode mode) {
    switch (mode) {
        case NSNumberFormatterRoundingMode::Ceiling: return UNUM_ROUND_CEILING;
        case NSNumberFormatterRoundingMode::Floor: return UNUM_ROUND_FLOOR;
        case NSNumberFormatterRoundingMode::Down: return UNUM_ROUND_DOWN;
        case NSNumberFormatterRoundingMode::Up: return UNUM_ROUND_UP;
        case NSNumberFormatterRoundingMode::HalfDown: return UNUM_ROUND_HALFDOWN;
        case NSNumberFormatterRoundingMode::HalfUp: return UNUM_ROUND_HALFUP;
        case NSNumberFormatterRoundingMode::HalfEven: break;
    }
    return UNUM_ROUND_HALFEVEN;
}

}  // namespace

std::optional<std::string> NSNumberFormatter::stringFromNumber(const std::shared_ptr<NSDecimalNumber>& number) const {
    if (!number) return std::nullopt;
    std::string pattern = positiveFormat_;
    if (!negativeFormat_.empty()) pattern += ";" + negativeFormat_;
    const std::u16string pattern16 = toUTF16(pattern);
    const std::string locale = locale_ ? locale_->localeIdentifier() : std::string("en_US_POSIX");
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    UNumberFormat* format = unum_open(UNUM_PATTERN_DECIMAL, icuChars(pattern16), static_cast<int32_t>(pattern16.size()),
                                      locale.c_str(), &parseError, &status);
    if (U_FAILURE(status)) {
        if (format) unum_close(format);
        return std::nullopt;
    }
    unum_setAttribute(format, UNUM_ROUNDING_MODE, icuRoundingMode(roundingMode_));
    const std::string digits = number->stringValue();
    std::vector<UChar> out(64);
    int32_t length = unum_formatDecimal(format, digits.c_str(), static_cast<int32_t>(digits.size()), out.data(),
                                        static_cast<int32_t>(out.size()), nullptr, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        out.resize(static_cast<std::size_t>(length) + 1);
        length = unum_formatDecimal(format, digits.c_str(), static_cast<int32_t>(digits.size()), out.data(),
                                    static_cast<int32_t>(out.size()), nullptr, &status);
    }
    unum_close(format);
    if (U_FAILURE(status)) return std::nullopt;
    return fromUTF16(std::u16string_view(reinterpret_cast<const char16_t*>(out.data()), static_cast<std::size_t>(length)));
}
