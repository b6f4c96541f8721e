#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/NSObject.h"

// An exact decimal: a sign, up to 38 significant digits and a power of ten,
// as the platform keeps prices, so 0.29 stays 0.29 and never becomes the
// nearest binary fraction.
class NSDecimalNumber : public NSObject {
public:
    std::string className() const override { return "NSDecimalNumber"; }
    std::string description() const override { return stringValue(); }

    // Plain decimal text ("-12.5", "0.29", "3e2"); nothing for anything else
    // or more than 38 significant digits.
    static std::shared_ptr<NSDecimalNumber> decimalNumberWithString(std::string_view text);
    // mantissa × 10^exponent.
    static std::shared_ptr<NSDecimalNumber> decimalNumberWithMantissa(unsigned long long mantissa, int exponent,
                                                                      bool isNegative);

    // The shortest plain text: "0.29", "2", "-1.5" (no exponent).
    std::string stringValue() const;
    double doubleValue() const;
    bool isNegative() const { return negative_; }
    // -1, 0, 1.
    int compare(const NSDecimalNumber& other) const;
    bool isEqual(const NSDecimalNumber& other) const { return compare(other) == 0; }

    static constexpr std::size_t kMaximumDigits = 38;

private:
    NSDecimalNumber(bool negative, std::string digits, int exponent);
    bool negative_ = false;
    std::string digits_ = "0";  // no leading or trailing zeros, "0" for zero
    int exponent_ = 0;
};
