/*
 * Turns address text from a page into an NSURL. The text is trimmed and percent-encoded, then
 * resolved against the base, and the result is rebuilt from its absolute string, so the URL
 * returned is created without a base.
 */
#include "platform/webkit/WebURL.h"

#include <cctype>

#include "platform/foundation/ASCII.h"
#include "platform/foundation/NSURL.h"

namespace {

bool allowed(unsigned char c) {
    if (std::isalnum(c)) return true;
    switch (c) {
        case '-': case '.': case '_': case '~':  // unreserved
        case ':': case '/': case '?': case '#': case '[': case ']': case '@':  // general delimiters
        case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';':
        case '=':  // sub-delimiters
            return true;
        default:
            return false;
    }
}

}  // namespace

std::string webPercentEncodeForbidden(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::size_t b = 0, e = text.size();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
    while (b < e && blank(text[b])) ++b;
    while (e > b && blank(text[e - 1])) --e;
    std::string out;
    out.reserve(e - b);
    bool fragment = false;
    for (std::size_t i = b; i < e; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        bool keep = allowed(c);
        // A percent sign stays only before two hex digits, so existing escapes are not encoded
        // twice: "%20" is kept, while "100%" becomes "100%25".
        if (c == '%') keep = i + 2 < e && isASCIIHexDigit(text[i + 1]) && isASCIIHexDigit(text[i + 2]);
        if (c == '#') {
            // Only the first # can start the fragment, so "a#b#c" becomes "a#b%23c".
            keep = !fragment;
            fragment = true;
        }
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::shared_ptr<NSURL> webURLFromPageText(std::string_view text, const std::shared_ptr<const NSURL>& base) {
    std::string encoded = webPercentEncodeForbidden(text);
    // Text that is empty after trimming refers to the base itself, and without a base there is no
    // URL.
    if (encoded.empty()) return base ? NSURL::URLWithString(base->absoluteString()) : nullptr;
    auto url = NSURL::URLWithStringRelativeToURL(encoded, base);
    if (!url) return nullptr;
    return NSURL::URLWithString(url->absoluteString());
}
