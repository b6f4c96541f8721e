/*
 * Turns decimal numbers into text with an ICU formatter built from the current locale, patterns
 * and rounding mode. The formatter is opened by the first stringFromNumber() that needs it and
 * then reused. Every setter closes it through reset(), so the next call opens one with the new
 * settings; a new setting that affects the output must do the same. The destructor uses reset() as
 * well, which makes this object the handle's sole owner.
 */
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
        // Half-even leaves the switch for the final return, which also covers a value outside the
        // enum. Under it 2.5 rounds to 2 and 3.5 to 4, where HalfUp gives 3 and 4.
        case NSNumberFormatterRoundingMode::HalfEven: break;
    }
    return UNUM_ROUND_HALFEVEN;
}

// The header keeps ICU's handle as a plain pointer.
UNumberFormat* icuFormat(void* handle) { return static_cast<UNumberFormat*>(handle); }

}  // namespace

NSNumberFormatter::~NSNumberFormatter() { reset(); }

void NSNumberFormatter::reset() {
    if (format_) unum_close(icuFormat(format_));
    format_ = nullptr;
    formatRefused_ = false;
}

void NSNumberFormatter::setLocale(std::shared_ptr<NSLocale> locale) {
    locale_ = std::move(locale);
    reset();
}

void NSNumberFormatter::setPositiveFormat(std::string format) {
    positiveFormat_ = std::move(format);
    reset();
}

void NSNumberFormatter::setNegativeFormat(std::string format) {
    negativeFormat_ = std::move(format);
    reset();
}

void NSNumberFormatter::setRoundingMode(NSNumberFormatterRoundingMode mode) {
    roundingMode_ = mode;
    reset();
}

void* NSNumberFormatter::format() const {
    // A refusal is remembered like a success, so a bad pattern is not opened again on each call;
    // reset() clears both.
    if (format_ || formatRefused_) return format_;
    std::string pattern = positiveFormat_;
    // ICU separates the halves with a semicolon: "0.00" and "(0.00)" become "0.00;(0.00)". With no
    // negative half, ICU puts a minus sign before the positive one.
    if (!negativeFormat_.empty()) pattern += ";" + negativeFormat_;
    const std::u16string pattern16 = toUTF16(pattern);
    const std::string locale = locale_ ? locale_->localeIdentifier() : std::string("en_US_POSIX");
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    UNumberFormat* opened = unum_open(UNUM_PATTERN_DECIMAL, icuChars(pattern16), static_cast<int32_t>(pattern16.size()),
                                      locale.c_str(), &parseError, &status);
    if (U_FAILURE(status)) {
        if (opened) unum_close(opened);
        formatRefused_ = true;
        return nullptr;
    }
    unum_setAttribute(opened, UNUM_ROUNDING_MODE, icuRoundingMode(roundingMode_));
    format_ = opened;
    return format_;
}

std::optional<std::string> NSNumberFormatter::stringFromNumber(const std::shared_ptr<NSDecimalNumber>& number) const {
    UNumberFormat* icu = number ? icuFormat(format()) : nullptr;
    if (!icu) return std::nullopt;
    const std::string digits = number->stringValue();
    UErrorCode status = U_ZERO_ERROR;
    std::vector<UChar> out(64);
    int32_t length = unum_formatDecimal(icu, digits.c_str(), static_cast<int32_t>(digits.size()), out.data(),
                                        static_cast<int32_t>(out.size()), nullptr, &status);
    // On overflow ICU returns the full length needed, so text of 70 units gets a buffer of 71,
    // with room for the terminator. The status must be cleared before the second call, because ICU
    // functions do nothing when handed a failure.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        out.resize(static_cast<std::size_t>(length) + 1);
        length = unum_formatDecimal(icu, digits.c_str(), static_cast<int32_t>(digits.size()), out.data(),
                                    static_cast<int32_t>(out.size()), nullptr, &status);
    }
    if (U_FAILURE(status)) return std::nullopt;
    return fromUTF16(std::u16string_view(reinterpret_cast<const char16_t*>(out.data()), static_cast<std::size_t>(length)));
}
