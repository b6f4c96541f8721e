#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NSObject.h"

class NSDecimalNumber;
class NSLocale;

enum class NSNumberFormatterRoundingMode {
    Ceiling = 0,
    Floor = 1,
    Down = 2,
    Up = 3,
    HalfEven = 4,
    HalfDown = 5,
    HalfUp = 6,
};

// Numbers as text through ICU's decimal formatter, with the platform's
// format strings: the positive and negative formats are one ICU pattern's
// two halves. Decimals are formatted from their exact digits, so rounding
// applies to the number itself, never to a binary approximation.
class NSNumberFormatter : public NSObject {
public:
    NSNumberFormatter() = default;
    ~NSNumberFormatter() override;
    NSNumberFormatter(const NSNumberFormatter&) = delete;
    NSNumberFormatter& operator=(const NSNumberFormatter&) = delete;
    std::string className() const override { return "NSNumberFormatter"; }

    void setLocale(std::shared_ptr<NSLocale> locale);
    const std::shared_ptr<NSLocale>& locale() const { return locale_; }
    void setPositiveFormat(std::string format);
    const std::string& positiveFormat() const { return positiveFormat_; }
    void setNegativeFormat(std::string format);
    const std::string& negativeFormat() const { return negativeFormat_; }
    void setRoundingMode(NSNumberFormatterRoundingMode mode);
    NSNumberFormatterRoundingMode roundingMode() const { return roundingMode_; }

    // Nothing for a null number or a format ICU refuses.
    std::optional<std::string> stringFromNumber(const std::shared_ptr<NSDecimalNumber>& number) const;

private:
    // ICU's formatter for the current settings, made on first use (opening
    // one loads the locale's data) and dropped when a setting changes.
    // (ICU's UNumberFormat, an opaque pointer.)
    void* format() const;
    void reset();

    mutable void* format_ = nullptr;
    mutable bool formatRefused_ = false;
    std::shared_ptr<NSLocale> locale_;
    std::string positiveFormat_ = "#";
    std::string negativeFormat_;
    NSNumberFormatterRoundingMode roundingMode_ = NSNumberFormatterRoundingMode::HalfEven;
};
