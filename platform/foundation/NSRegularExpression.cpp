/*
 * Compiles patterns with ICU and runs searches and replacements over strings that arrive as UTF-8
 * but are matched as UTF-16, so offsets count UTF-16 units. A pattern is compiled once in the
 * factory and then kept as a prototype; each search clones it into a short-lived matcher that owns
 * the converted text and the match position. The counting, finding and replacing methods all step
 * that matcher and read a result only after a step has succeeded. Replacement also expands a
 * template per match and converts the assembled text back to UTF-8.
 */
#include "platform/foundation/NSRegularExpression.h"

#include <unicode/uregex.h>

#include "platform/foundation/ICUText.h"

// Named, not anonymous: NSRegularExpression::Compiled holds one.
namespace regexdetail {
struct RegexDeleter {
    // unique_ptr calls this only for a non-null handle, so a failed open or clone needs no special
    // cleanup.
    void operator()(URegularExpression* r) const { uregex_close(r); }
};
using RegexPtr = std::unique_ptr<URegularExpression, RegexDeleter>;
}  // namespace regexdetail

namespace {

// Translates bit by bit because the platform's option values and ICU's flag values are separate
// numberings. Bits not listed here have no effect on the compiled pattern.
uint32_t icuFlags(NSRegularExpressionOptions o) {
    uint32_t f = 0;
    if (o & NSRegularExpressionCaseInsensitive) f |= UREGEX_CASE_INSENSITIVE;
    if (o & NSRegularExpressionAllowCommentsAndWhitespace) f |= UREGEX_COMMENTS;
    if (o & NSRegularExpressionIgnoreMetacharacters) f |= UREGEX_LITERAL;
    if (o & NSRegularExpressionDotMatchesLineSeparators) f |= UREGEX_DOTALL;
    if (o & NSRegularExpressionAnchorsMatchLines) f |= UREGEX_MULTILINE;
    if (o & NSRegularExpressionUseUnixLineSeparators) f |= UREGEX_UNIX_LINES;
    if (o & NSRegularExpressionUseUnicodeWordBoundaries) f |= UREGEX_UWORD;
    return f;
}

// One pass of matching over a string: a private clone of the compiled pattern
// (clones share the pattern but not the match state) bound to the UTF-16 text.
class Matcher {
public:
    Matcher(URegularExpression* proto, const std::string& text, std::optional<NSRange> range)
        : text_(toUTF16(text)) {
        UErrorCode err = U_ZERO_ERROR;
        re_.reset(uregex_clone(proto, &err));
        if (U_FAILURE(err)) throw NSException(NSInternalInconsistencyException, "cannot clone regular expression");
        // ICU keeps a pointer to this buffer instead of copying it, so text_ must stay unchanged
        // and in place for as long as re_ is used.
        uregex_setText(re_.get(), icuChars(text_), static_cast<int32_t>(text_.size()), &err);
        if (range) {
            // Testing the location first keeps the subtraction from wrapping, and location +
            // length is never formed before it is known to fit. With 5 units, {3, 3} throws
            // because 3 > 2, while the empty range {5, 0} passes.
            if (range->location > text_.size() || range->length > text_.size() - range->location) {
                throw NSException(NSRangeException, "Range {" + std::to_string(range->location) + ", " +
                                                        std::to_string(range->length) + "} out of bounds; string length " +
                                                        std::to_string(text_.size()));
            }
            // Must follow uregex_setText, which resets the region to the whole text. With ICU's
            // default bounds, ^ and $ match at the region's edges and look-behind can't see past
            // them.
            uregex_setRegion(re_.get(), static_cast<int32_t>(range->location),
                             static_cast<int32_t>(NSMaxRange(*range)), &err);
        }
        // One check covers both calls above, since ICU functions return at once when err already
        // holds a failure.
        if (U_FAILURE(err)) throw NSException(NSInternalInconsistencyException, u_errorName(err));
    }

    // Advances to the next match; an ICU error during the search ends the iteration just as
    // running out of matches does. ICU moves on after an empty match, so loops over this
    // terminate.
    bool next() {
        UErrorCode err = U_ZERO_ERROR;
        return uregex_findNext(re_.get(), &err) && U_SUCCESS(err);
    }

    // Valid only after next() has returned true, because it reads the matcher's current match.
    NSTextCheckingResult result() const {
        UErrorCode err = U_ZERO_ERROR;
        int32_t groups = uregex_groupCount(re_.get(), &err);
        NSTextCheckingResult r;
        // Inclusive bound: ICU's group count leaves out group 0, the whole match, so a pattern
        // with 2 groups yields 3 ranges.
        for (int32_t g = 0; g <= groups; ++g) {
            int32_t s = uregex_start(re_.get(), g, &err), e = uregex_end(re_.get(), g, &err);
            // ICU reports a start of -1 for a group that took no part. The entry is still pushed
            // so that later groups keep their index.
            if (U_FAILURE(err) || s < 0) {
                r.ranges.push_back({NSNotFound, 0});
            } else {
                r.ranges.push_back({static_cast<std::uint64_t>(s), static_cast<std::uint64_t>(e - s)});
            }
        }
        return r;
    }

    const std::u16string& text() const { return text_; }

private:
    // Declared before re_ so that it is destroyed after it; the matcher refers to this buffer.
    std::u16string text_;
    regexdetail::RegexPtr re_;
};

// Expands a replacement template for one match.
void appendTemplate(std::u16string& out, const std::u16string& templ, const NSTextCheckingResult& m,
                    const std::u16string& text) {
    const std::size_t groups = m.numberOfRanges();
    for (std::size_t i = 0; i < templ.size(); ++i) {
        char16_t c = templ[i];
        // A backslash at the very end has nothing to escape and falls through to be copied as
        // itself.
        if (c == u'\\' && i + 1 < templ.size()) {
            out += templ[++i];
            continue;
        }
        // A dollar sign without a digit after it is ordinary text.
        if (c != u'$' || i + 1 >= templ.size() || templ[i + 1] < u'0' || templ[i + 1] > u'9') {
            out += c;
            continue;
        }
        // The first digit always belongs to the reference; later ones only
        // while they still name an existing group.
        std::size_t group = static_cast<std::size_t>(templ[++i] - u'0');
        while (i + 1 < templ.size() && templ[i + 1] >= u'0' && templ[i + 1] <= u'9') {
            std::size_t longer = group * 10 + static_cast<std::size_t>(templ[i + 1] - u'0');
            // With 3 ranges, "$12" stops here because 12 >= 3, so it expands to group 1 followed
            // by a literal "2"; with 13 or more ranges it names group 12.
            if (longer >= groups) break;
            group = longer;
            ++i;
        }
        // A single digit beyond the last group also comes back as NSNotFound, so it expands to
        // nothing, like a group that took no part.
        NSRange r = m.rangeAtIndex(group);
        if (r.location != NSNotFound) out.append(text, r.location, r.length);
    }
}

}  // namespace

// Defined here so that the header needs no ICU types.
struct NSRegularExpression::Compiled {
    regexdetail::RegexPtr re;
};

NSRegularExpression::NSRegularExpression(std::string pattern, NSRegularExpressionOptions options,
                                         std::unique_ptr<Compiled> compiled)
    : pattern_(std::move(pattern)), options_(options), compiled_(std::move(compiled)) {}

// Defaulted here, not in the header, because destroying the unique_ptr needs Compiled to be a
// complete type.
NSRegularExpression::~NSRegularExpression() = default;

std::shared_ptr<NSRegularExpression> NSRegularExpression::create(const std::string& pattern,
                                                                 NSRegularExpressionOptions options, NSError* error) {
    std::u16string p = toUTF16(pattern);
    UParseError parseError{};
    UErrorCode err = U_ZERO_ERROR;
    regexdetail::RegexPtr re(
        uregex_open(icuChars(p), static_cast<int32_t>(p.size()), icuFlags(options), &parseError, &err));
    // ICU sees only the converted pattern, so malformed UTF-8 has to be checked on the original
    // bytes; such a pattern is refused even if its converted form compiles.
    if (U_FAILURE(err) || !isValidUTF8(pattern)) {
        NSError e = NSError::make(NSCocoaErrorDomain, 2048, "The value \u201c" + pattern + "\u201d is invalid.");
        e.userInfo["NSInvalidValue"] = Value(pattern);
        setError(error, std::move(e));
        return nullptr;
    }
    auto compiled = std::make_unique<Compiled>();
    compiled->re = std::move(re);
    return std::make_shared<NSRegularExpression>(pattern, options, std::move(compiled));
}

// Leaves out the whole match: "(a)(b)" gives 2, while each of its results holds 3 ranges.
std::size_t NSRegularExpression::numberOfCaptureGroups() const {
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = uregex_groupCount(compiled_->re.get(), &err);
    return U_SUCCESS(err) ? static_cast<std::size_t>(n) : 0;
}

std::size_t NSRegularExpression::numberOfMatchesInString(const std::string& string, std::optional<NSRange> range) const {
    Matcher m(compiled_->re.get(), string, range);
    std::size_t n = 0;
    while (m.next()) ++n;
    return n;
}

std::optional<NSTextCheckingResult> NSRegularExpression::firstMatchInString(const std::string& string,
                                                                            std::optional<NSRange> range) const {
    Matcher m(compiled_->re.get(), string, range);
    if (!m.next()) return std::nullopt;
    return m.result();
}

NSRange NSRegularExpression::rangeOfFirstMatchInString(const std::string& string, std::optional<NSRange> range) const {
    auto match = firstMatchInString(string, range);
    return match ? match->range() : NSRange{NSNotFound, 0};
}

std::vector<NSTextCheckingResult> NSRegularExpression::matchesInString(const std::string& string,
                                                                      std::optional<NSRange> range) const {
    Matcher m(compiled_->re.get(), string, range);
    std::vector<NSTextCheckingResult> out;
    while (m.next()) out.push_back(m.result());
    return out;
}

// Copies the gaps between matches unchanged and puts the expanded template in place of each match.
// For "a1b2", pattern \d and template "<$0>", it appends "a", "<1>", "b", "<2>" and gives
// "a<1>b<2>".
std::string NSRegularExpression::stringByReplacingMatchesInString(const std::string& string, const std::string& templ,
                                                                  std::optional<NSRange> range) const {
    Matcher m(compiled_->re.get(), string, range);
    const std::u16string& text = m.text();
    const std::u16string t = toUTF16(templ);
    std::u16string out;
    // End of the last match in UTF-16 units. Matches arrive in order without overlapping, so the
    // gap length computed from it can't go negative; an empty match inserts the template and
    // consumes no text.
    std::size_t copied = 0;
    while (m.next()) {
        NSTextCheckingResult r = m.result();
        out.append(text, copied, r.range().location - copied);
        appendTemplate(out, t, r, text);
        copied = NSMaxRange(r.range());
    }
    // The range limits only the search: text before it was copied with the first gap, and text
    // after it is copied here. When nothing matched, this copies the whole string.
    out.append(text, copied);
    return fromUTF16(out);
}

// Working byte by byte can't split a character, since the escaped ones are all ASCII and the bytes
// of a multi-byte UTF-8 sequence never are. "1.5" becomes "1\.5".
std::string NSRegularExpression::escapedPatternForString(const std::string& string) {
    std::string out;
    for (char c : string) {
        if (std::string_view("\\*?+[](){}^$|./-#").find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

// Escapes just the two characters that appendTemplate treats specially, so "$5" becomes "\$5" and
// expands back to "$5" instead of naming group 5.
std::string NSRegularExpression::escapedTemplateForString(const std::string& string) {
    std::string out;
    for (char c : string) {
        if (c == '\\' || c == '$') out += '\\';
        out += c;
    }
    return out;
}
