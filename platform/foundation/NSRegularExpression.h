#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSString.h"

// Pattern options, with the platform's values.
using NSRegularExpressionOptions = unsigned;
inline constexpr NSRegularExpressionOptions NSRegularExpressionCaseInsensitive = 1u << 0;
inline constexpr NSRegularExpressionOptions NSRegularExpressionAllowCommentsAndWhitespace = 1u << 1;
inline constexpr NSRegularExpressionOptions NSRegularExpressionIgnoreMetacharacters = 1u << 2;
inline constexpr NSRegularExpressionOptions NSRegularExpressionDotMatchesLineSeparators = 1u << 3;
inline constexpr NSRegularExpressionOptions NSRegularExpressionAnchorsMatchLines = 1u << 4;
inline constexpr NSRegularExpressionOptions NSRegularExpressionUseUnixLineSeparators = 1u << 5;
inline constexpr NSRegularExpressionOptions NSRegularExpressionUseUnicodeWordBoundaries = 1u << 6;

// One match: range 0 is the whole match, range i the i-th capture group
// ({NSNotFound, 0} for a group that took no part). UTF-16 ranges.
struct NSTextCheckingResult {
    std::vector<NSRange> ranges;

    NSRange range() const { return ranges.empty() ? NSRange{NSNotFound, 0} : ranges[0]; }
    std::size_t numberOfRanges() const { return ranges.size(); }
    NSRange rangeAtIndex(std::size_t i) const { return i < ranges.size() ? ranges[i] : NSRange{NSNotFound, 0}; }
};

// ICU regular expressions (look-behind, Unicode classes) over UTF-8 strings,
// reporting UTF-16 ranges as the platform does. Matching methods take an
// optional UTF-16 range to search in (the whole string by default) and throw
// NSException(NSRangeException) when it lies outside the string. An instance
// may be used from several threads at once.
class NSRegularExpression : public NSObject {
public:
    // nullptr and an NSCocoaErrorDomain 2048 error for an invalid pattern.
    static std::shared_ptr<NSRegularExpression> create(const std::string& pattern,
                                                       NSRegularExpressionOptions options = 0,
                                                       NSError* error = nullptr);
    ~NSRegularExpression() override;

    std::string className() const override { return "NSRegularExpression"; }
    const std::string& pattern() const { return pattern_; }
    NSRegularExpressionOptions options() const { return options_; }
    std::size_t numberOfCaptureGroups() const;

    std::size_t numberOfMatchesInString(const std::string& string, std::optional<NSRange> range = {}) const;
    std::optional<NSTextCheckingResult> firstMatchInString(const std::string& string,
                                                           std::optional<NSRange> range = {}) const;
    // {NSNotFound, 0} when nothing matches.
    NSRange rangeOfFirstMatchInString(const std::string& string, std::optional<NSRange> range = {}) const;
    std::vector<NSTextCheckingResult> matchesInString(const std::string& string,
                                                      std::optional<NSRange> range = {}) const;
    // Replaces each match inside the range by the template: $0..$n name the
    // groups, a backslash takes the next character literally.
    std::string stringByReplacingMatchesInString(const std::string& string, const std::string& templ,
                                                 std::optional<NSRange> range = {}) const;

    // The text escaped so that it matches itself as a pattern / as a template.
    static std::string escapedPatternForString(const std::string& string);
    static std::string escapedTemplateForString(const std::string& string);

    struct Compiled;
    NSRegularExpression(std::string pattern, NSRegularExpressionOptions options, std::unique_ptr<Compiled> compiled);

private:
    std::string pattern_;
    NSRegularExpressionOptions options_;
    std::unique_ptr<Compiled> compiled_;
};
