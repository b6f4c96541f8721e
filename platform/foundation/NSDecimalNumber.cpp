/*
 * Turns text or an integer mantissa into an exact decimal and back, and orders two decimals. Both
 * factories go through the private constructor, which strips zeros at either end, so equal values
 * share one form of sign, digits and power of ten. Printing and comparison rely on that form and
 * use no floating point; doubleValue gets its result by parsing the printed text.
 */
#include "platform/foundation/NSDecimalNumber.h"

#include <cstdlib>

#include "platform/foundation/ASCII.h"

// Leading zeros go without touching the exponent, while each trailing zero removed raises it:
// "01200" with exponent 0 becomes "12" with exponent 2. Empty or all-zero digits keep the member
// defaults, so there is no negative zero.
NSDecimalNumber::NSDecimalNumber(bool negative, std::string digits, int exponent) {
    std::size_t lead = digits.find_first_not_of('0');
    if (lead == std::string::npos) return;  // zero has neither sign nor exponent
    digits.erase(0, lead);
    while (digits.back() == '0') {
        digits.pop_back();
        ++exponent;
    }
    negative_ = negative;
    digits_ = std::move(digits);
    exponent_ = exponent;
}

std::shared_ptr<NSDecimalNumber> NSDecimalNumber::decimalNumberWithString(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    std::string digits;
    int exponent = 0;
    bool point = false;
    bool any = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' && !point) {
            point = true;
        } else if (isASCIIDigit(c)) {
            any = true;
            // Leading zeros are not stored, but after the point they still lower the exponent:
            // "0.05" gives "5" with exponent -2. They count as digits seen, so "0" parses while
            // "-" and "." do not.
            if (digits.empty() && c == '0') {
                if (point) --exponent;
                continue;
            }
            digits.push_back(c);
            if (point) --exponent;
        } else {
            break;
        }
    }
    if (!any) return nullptr;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) negativeExponent = text[i++] == '-';
        if (i == text.size()) return nullptr;
        long e = 0;
        for (; i < text.size() && isASCIIDigit(text[i]); ++i) {
            e = e * 10 + (text[i] - '0');
            // Giving up here keeps e from overflowing on a long run of digits.
            if (e > 1000) return nullptr;
        }
        exponent += negativeExponent ? -static_cast<int>(e) : static_cast<int>(e);
    }
    // Unread text, such as a second point or a trailing space, rejects the whole input.
    if (i != text.size()) return nullptr;
    // Normalizing comes before the range check, so zeros at either end do not use up significant
    // digits.
    auto number = std::shared_ptr<NSDecimalNumber>(new NSDecimalNumber(negative, std::move(digits), exponent));
    // The platform's range: 38 digits, powers of ten from -128 to 127.
    if (number->digits_.size() > kMaximumDigits || number->exponent_ > 127 || number->exponent_ < -128) return nullptr;
    return number;
}

std::shared_ptr<NSDecimalNumber> NSDecimalNumber::decimalNumberWithMantissa(unsigned long long mantissa, int exponent,
                                                                            bool isNegative) {
    return std::shared_ptr<NSDecimalNumber>(new NSDecimalNumber(isNegative, std::to_string(mantissa), exponent));
}

// Places the point by exponent: "3" with 2 prints 300, "125" with -1 prints 12.5, and "5" with -3
// prints 0.005.
std::string NSDecimalNumber::stringValue() const {
    if (digits_ == "0") return "0";
    std::string out = negative_ ? "-" : "";
    const long length = static_cast<long>(digits_.size());
    if (exponent_ >= 0) {
        out += digits_ + std::string(static_cast<std::size_t>(exponent_), '0');
    } else if (-exponent_ < length) {
        out += digits_.substr(0, static_cast<std::size_t>(length + exponent_)) + "." +
               digits_.substr(static_cast<std::size_t>(length + exponent_));
    } else {
        out += "0." + std::string(static_cast<std::size_t>(-exponent_ - length), '0') + digits_;
    }
    return out;
}

double NSDecimalNumber::doubleValue() const { return std::strtod(stringValue().c_str(), nullptr); }

int NSDecimalNumber::compare(const NSDecimalNumber& other) const {
    const bool zero = digits_ == "0", otherZero = other.digits_ == "0";
    if (zero && otherZero) return 0;
    const int sign = zero ? 0 : (negative_ ? -1 : 1);
    const int otherSign = otherZero ? 0 : (other.negative_ ? -1 : 1);
    if (sign != otherSign) return sign < otherSign ? -1 : 1;
    // Same sign: compare magnitudes by the position of the leading digit, then digit by digit.
    const long top = static_cast<long>(digits_.size()) + exponent_;
    const long otherTop = static_cast<long>(other.digits_.size()) + other.exponent_;
    int magnitude = 0;
    if (top != otherTop) {
        magnitude = top < otherTop ? -1 : 1;
    } else {
        const std::size_t n = std::max(digits_.size(), other.digits_.size());
        for (std::size_t k = 0; k < n && magnitude == 0; ++k) {
            // The shorter number is padded with zeros: 1.2 against 1.25 ties on 1 and 2, then 0 <
            // 5 gives -1.
            const char a = k < digits_.size() ? digits_[k] : '0';
            const char b = k < other.digits_.size() ? other.digits_[k] : '0';
            if (a != b) magnitude = a < b ? -1 : 1;
        }
    }
    // For two negatives the sign flips the result, so -2 orders before -1.
    return sign * magnitude;
}
