/*
 * Parses the head of an HTTP answer as a small state machine fed one line at a time. The first
 * line must be a status line, later ones add or extend header fields, and an empty line ends the
 * head. Broken input moves the parser to Malformed, where it stays until reset. The free functions
 * at the top compare and find header names without regard to case.
 */
#include "platform/foundation/HTTPResponseHead.h"

#include <algorithm>

#include "platform/foundation/ASCII.h"

namespace {

bool isTokenChar(char c) {
    if (c >= 'a' && c <= 'z') return true;
    if (c >= 'A' && c <= 'Z') return true;
    if (c >= '0' && c <= '9') return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

bool headerNameEquals(std::string_view a, std::string_view b) {
    // Sizes are compared first because std::equal reads as many characters from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return asciiToLower(x) == asciiToLower(y); });
}

// With repeated fields the first one wins. The pointer leads into the list and lasts only until
// the list changes.
const std::string* findHeader(const HeaderList& headers, std::string_view name) {
    for (const auto& [key, value] : headers) {
        if (headerNameEquals(key, name)) return &value;
    }
    return nullptr;
}

void HTTPResponseHead::reset() { *this = HTTPResponseHead(); }

HTTPResponseHead::State HTTPResponseHead::addLine(std::string_view line) {
    if (state_ != State::Reading) return state_;
    // Counted before the line ending is stripped, so endings that were delivered count towards the
    // limit.
    bytes_ += line.size();
    if (bytes_ > kMaxHeadBytes) return fail();
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A bare CR or LF inside a line or a NUL would let one line smuggle another.
    if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return fail();

    if (!haveStatus_) {
        // "HTTP/1.1 200 OK"
        if (line.size() < 12 || line.substr(0, 5) != "HTTP/") return fail();
        // The length test above makes indexes up to 11 valid here and in the next check.
        if (!isASCIIDigit(line[5]) || line[6] != '.' || !isASCIIDigit(line[7]) || line[8] != ' ') return fail();
        if (!isASCIIDigit(line[9]) || !isASCIIDigit(line[10]) || !isASCIIDigit(line[11])) return fail();
        if (line.size() > 12 && line[12] != ' ') return fail();
        // The digits '2', '0', '4' give 2 * 100 + 0 * 10 + 4 = 204.
        int status = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
        if (status < 100 || status > 599) return fail();
        version_ = std::string(line.substr(0, 8));
        status_ = status;
        haveStatus_ = true;
        return state_;
    }
    if (line.empty()) {
        if (status_ < 200) {
            // An interim answer (100 Continue): the real head follows.
            std::size_t bytes = bytes_;
            // The reset clears the byte count too, so it is saved and put back; otherwise an
            // endless run of interim heads would never reach kMaxHeadBytes.
            reset();
            bytes_ = bytes;
            return state_;
        }
        return state_ = State::Complete;
    }
    if (line.front() == ' ' || line.front() == '\t') {
        // A folded line needs an earlier field to join.
        if (headers_.empty()) return fail();
        std::string_view more = trimBlanks(line);
        auto& value = headers_.back().second;
        if (!more.empty()) {
            // One space replaces the fold: "a" followed by "  b" becomes "a b".
            if (!value.empty()) value += ' ';
            value += more;
        }
        return state_;
    }
    // The first colon splits the line, so a value may itself contain colons.
    auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return fail();
    std::string_view name = line.substr(0, colon);
    // A blank is not a token character, so "Name : x" is refused.
    if (!std::all_of(name.begin(), name.end(), isTokenChar)) return fail();
    if (headers_.size() >= kMaxHeaders) return fail();
    headers_.emplace_back(std::string(name), std::string(trimBlanks(line.substr(colon + 1))));
    return state_;
}
