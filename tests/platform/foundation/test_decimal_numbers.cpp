/*
 * Checks decimal numbers from text to display: NSDecimalNumber reads and compares exact digits,
 * and NSNumberFormatter rounds those digits by pattern, locale and rounding mode. NSLocale is also
 * tested alone for its currency codes.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSDecimalNumber.h"
#include "platform/foundation/NSLocale.h"
#include "platform/foundation/NSNumberFormatter.h"

namespace {

TEST(NSDecimalNumberTest, TextReadsExactlyAndComesBackInItsShortestForm) {
    // The right column drops surplus zeros, a plus sign, the sign of zero and any exponent: 25E-3
    // becomes 0.025. The longest input has 38 digits and must survive unchanged, which a double
    // could not manage.
    const std::vector<std::pair<const char*, const char*>> cases{
        {"0.29", "0.29"},   {"2", "2"},          {"2.000", "2"},         {"-1.50", "-1.5"},
        {"+007.25", "7.25"}, {"0.000123", "0.000123"}, {"1.5e3", "1500"}, {"25E-3", "0.025"},
        {"-0", "0"},        {".5", "0.5"},       {"12345678901234567890123456789012345678", "12345678901234567890123456789012345678"},
    };
    for (const auto& [text, shown] : cases) {
        SCOPED_TRACE(text);
        auto n = NSDecimalNumber::decimalNumberWithString(text);
        ASSERT_TRUE(n);
        EXPECT_EQ(n->stringValue(), shown);
    }
    // The last entry has 39 digits, one more than the longest accepted above; it is refused and
    // not rounded.
    for (const char* bad : {"", "-", "abc", "1.2.3", "1e", "1e9999", "12 ", "123456789012345678901234567890123456789"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(NSDecimalNumber::decimalNumberWithString(bad));
    }
    auto a = NSDecimalNumber::decimalNumberWithString("0.290");
    // 29 with exponent -2 is 0.29, so the trailing zero of 0.290 plays no part in equality.
    EXPECT_TRUE(a->isEqual(*NSDecimalNumber::decimalNumberWithMantissa(29, -2, false)));
    EXPECT_EQ(a->compare(*NSDecimalNumber::decimalNumberWithString("0.3")), -1);
    // The order is numeric: -2 is greater than -10, so the result is 1.
    EXPECT_EQ(NSDecimalNumber::decimalNumberWithString("-2")->compare(*NSDecimalNumber::decimalNumberWithString("-10")), 1);
    EXPECT_DOUBLE_EQ(a->doubleValue(), 0.29);
}

// Prices as the conversion reports write them: at most six decimals, rounded
// down, no separator for whole numbers, from the exact digits.
TEST(NSNumberFormatterTest, PatternsLocalesAndRoundingFromTheExactDigits) {
    struct Case {
        const char* number;
        const char* locale;
        NSNumberFormatterRoundingMode mode;
        const char* text;
    };
    // Floor goes towards negative infinity, not towards zero: 1.2345678 gives 1.234567, but
    // -1.2345671 gives -1.234568.
    const auto floor = NSNumberFormatterRoundingMode::Floor;
    const std::vector<Case> cases{
        {"1.5", "en_US", floor, "1.5"},
        {"2", "en_US", floor, "2"},
        {"1.2345678", "en_US", floor, "1.234567"},
        {"0.29", "en_US", floor, "0.29"},
        {"0.0000009", "en_US", floor, "0"},
        {"-1.2345671", "en_US", floor, "-1.234568"},
        {"1.2345678", "en_US", NSNumberFormatterRoundingMode::HalfEven, "1.234568"},
        {"1234.5", "de_DE", floor, "1234,5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.number) + " " + c.locale);
        NSNumberFormatter f;
        f.setLocale(NSLocale::localeWithLocaleIdentifier(c.locale));
        // Each # is a digit shown when needed, so 2 prints without a separator. The point stands
        // for the locale's own separator, a comma in de_DE, and without a grouping mark in the
        // pattern 1234.5 stays ungrouped.
        f.setPositiveFormat("#.######");
        f.setNegativeFormat("-#.######");
        f.setRoundingMode(c.mode);
        EXPECT_EQ(f.stringFromNumber(NSDecimalNumber::decimalNumberWithString(c.number)), std::optional<std::string>(c.text));
    }
    NSNumberFormatter f;
    // A null number gives no text, not an empty string.
    EXPECT_FALSE(f.stringFromNumber(nullptr));
}

TEST(NSLocaleTest, CurrencyCodesComeOnlyWithARegion) {
    const std::vector<std::pair<const char*, std::optional<std::string>>> cases{
        {"en_US", "USD"}, {"de_DE", "EUR"}, {"ja_JP", "JPY"}, {"en_GB", "GBP"}, {"en", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [identifier, code] : cases) {
        SCOPED_TRACE(identifier);
        // A language alone, such as en, names no country and so has no currency; the same holds
        // for an empty identifier.
        EXPECT_EQ(NSLocale(identifier).currencyCode(), code);
    }
}

}  // namespace
