/*
 * Text helpers for URLs, JSON and MD5, most of them serving URL templates with macros between "@"
 * signs. Filling a template substitutes the known macros, strips the rest and unescapes "@@" last.
 * Unescaping earlier would turn literal "@" signs into delimiters, and the stripping step could
 * then delete real text between them.
 */
#include "ads/foundation/NSString+GADAdditions.h"

#include "platform/foundation/CommonDigest.h"
#include "platform/foundation/NSCharacterSet.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/foundation/NSRegularExpression.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSStringFormat.h"
#include "platform/foundation/NSURL.h"

namespace {

// Works from left to right and does not search inserted text again, so "@@@" with "@@" replaced by
// "@" gives "@@". The searched text must not be empty, or the position would never advance.
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t i = 0;
    while (true) {
        auto hit = s.find(from, i);
        if (hit == std::string_view::npos) break;
        out.append(s.substr(i, hit - i));
        out.append(to);
        i = hit + from.size();
    }
    out.append(s.substr(i));
    return out;
}

}  // namespace

std::string gad_stringByEscapingAsURLParameter(std::string_view s) {
    const auto allowed = NSCharacterSet::characterSetWithCharactersInString(
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~");
    return addPercentEscapes(s, allowed);
}

std::string gad_stripTrailingSlash(std::string_view s) {
    // Just one slash goes: "a//" becomes "a/", and "/" becomes empty.
    if (hasSuffix(s, "/")) s.remove_suffix(1);
    return std::string(s);
}

bool gad_isEquivalentToURLString(std::string_view s, std::string_view other) {
    return gad_stripTrailingSlash(s) == gad_stripTrailingSlash(other);
}

std::optional<Value> gad_decodedJSONObjectError(std::string_view s, NSError* error) {
    Data bytes(s.begin(), s.end());
    return NSJSONSerialization::JSONObjectWithData(bytes, NSJSONReadingFragmentsAllowed, error);
}

std::optional<Data> gad_MD5Data(std::string_view s) {
    if (!isValidUTF8(s)) return std::nullopt;
    auto digest = md5(s.data(), s.size());
    return Data(digest.begin(), digest.end());
}

std::string gad_MD5String(std::string_view s) {
    auto digest = gad_MD5Data(s);
    // Text that is not UTF-8 gives an empty string, not a digest.
    return digest ? hexString(digest->data(), digest->size()) : std::string();
}

std::string gad_escapeAts(std::string_view s) { return replaceAll(s, "@", "@@"); }

void gad_replaceAtQuotedKeywordPattern(std::string& s, const std::optional<std::string>& keywordPattern,
                                       const std::optional<std::string>& replacement) {
    if (!keywordPattern || !replacement) return;
    // Only an odd run of "@" opens or closes a macro: the pairs in it are literals, captured as $1
    // and $2 and put back. With id replaced by 7, "@@@id@" becomes "@@7", while "@@id@@" does not
    // match and later unescapes to "@id@". The lookbehinds stop a match from starting or ending
    // its keyword in the middle of a run.
    auto regex =
        NSRegularExpression::create(stringWithFormat("(?<!@)((?:@@)*)@%@(?<!@)((?:@@)*)@", *keywordPattern));
    if (!regex) return;
    // The replacement is escaped so that a "$" or backslash in it is not read as a group
    // reference.
    s = regex->stringByReplacingMatchesInString(
        s, stringWithFormat("$1%@$2", NSRegularExpression::escapedTemplateForString(*replacement)));
}

void gad_removeAtQuotedKeywords(std::string& s) { gad_replaceAtQuotedKeywordPattern(s, "[^@]+", ""); }

void gad_unescapeAts(std::string& s) { s = replaceAll(s, "@@", "@"); }

std::string gad_fillURLTemplate(std::string_view format,
                                const std::vector<std::pair<std::string, std::string>>& values) {
    std::string url(format);
    for (const auto& [key, value] : values) {
        // The key acts as a pattern, so a "." in it matches any character. With q as "a b",
        // "q=@q@&z=@z@&m=a@@b" ends as "q=a%20b&z=&m=a@b".
        gad_replaceAtQuotedKeywordPattern(url, key, gad_stringByEscapingAsURLParameter(value));
    }
    gad_removeAtQuotedKeywords(url);
    gad_unescapeAts(url);
    return url;
}
