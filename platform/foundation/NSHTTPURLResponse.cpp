/*
 * Turns a status code and the received header list into a response whose MIME type, charset and
 * expected length come from the headers. The constructor first merges repeated headers, then
 * parses Content-Type and Content-Length from the merged list; the lookups and the suggested file
 * name read that same list. Header text that cannot be used leads to a missing value, an unknown
 * length or the base class's answer, not to an error.
 */
#include "platform/foundation/NSHTTPURLResponse.h"

#include <cstdlib>
#include <map>

#include "platform/foundation/ASCII.h"
#include "platform/foundation/NSURL.h"

namespace {

std::string trim(std::string s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.erase(s.begin());
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    return s;
}


// Joins repeated headers under the first spelling seen and keeps their order: "Vary: Accept" and
// "Vary: Origin" become "Vary: Accept, Origin".
HeaderList merged(const HeaderList& received) {
    HeaderList out;
    for (const auto& [name, value] : received) {
        bool joined = false;
        for (auto& [have, existing] : out) {
            if (headerNameEquals(have, name)) {
                existing += ", " + value;
                joined = true;
                break;
            }
        }
        if (!joined) out.emplace_back(name, value);
    }
    return out;
}

// "text/html; charset=UTF-8" -> MIME type and charset.
std::pair<std::optional<std::string>, std::optional<std::string>> contentType(const std::string* header) {
    if (!header) return {};
    std::string text = *header;
    auto semicolon = text.find(';');
    // Without a semicolon the position is npos and substr takes the whole header.
    std::optional<std::string> mime = asciiLowercase(trim(text.substr(0, semicolon)));
    if (mime->empty()) mime.reset();
    std::optional<std::string> charset;
    while (semicolon != std::string::npos) {
        auto next = text.find(';', semicolon + 1);
        // For the last parameter next is npos; the count is then huge and substr stops at the end
        // of the text.
        std::string parameter = trim(text.substr(semicolon + 1, next - semicolon - 1));
        if (asciiLowercase(parameter).rfind("charset=", 0) == 0) {
            std::string value = parameter.substr(8);
            // The size check keeps a lone quote from counting as both the opening and the closing
            // one.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
            // An empty value is ignored; if several charsets are given, the last non-empty one
            // wins.
            if (!value.empty()) charset = asciiLowercase(value);
        }
        semicolon = next;
    }
    return {mime, charset};
}

// Accepts digits only, so "-5", "+5" and "12 " are unknown. So is a repeated length, which merging
// has turned into "5, 5".
long long contentLength(const std::string* header) {
    if (!header || header->empty()) return NSURLResponseUnknownLength;
    for (char c : *header) {
        if (c < '0' || c > '9') return NSURLResponseUnknownLength;
    }
    // Any 18-digit number fits in a long long, whose maximum has 19 digits, so strtoll cannot
    // overflow.
    if (header->size() > 18) return NSURLResponseUnknownLength;
    return std::strtoll(header->c_str(), nullptr, 10);
}

}  // namespace

NSHTTPURLResponse::NSHTTPURLResponse(std::shared_ptr<NSURL> url, long statusCode, std::string HTTPVersion,
                                     HeaderList headers)
    : NSURLResponse(std::move(url), std::nullopt, NSURLResponseUnknownLength, std::nullopt),
      statusCode_(statusCode),
      version_(std::move(HTTPVersion)),
      headers_(merged(headers)) {
    // Parsed from headers_, not from the parameter, so the merged values count. The base class is
    // built before headers_ exists, which is why it starts with unknowns that are filled in here.
    auto [mime, charset] = contentType(findHeader(headers_, "Content-Type"));
    mimeType_ = mime;
    textEncodingName_ = charset;
    expectedContentLength_ = contentLength(findHeader(headers_, "Content-Length"));
}

Dictionary NSHTTPURLResponse::allHeaderFields() const {
    Dictionary fields;
    // Without the earlier merging, a repeated name would overwrite its previous value here.
    for (const auto& [name, value] : headers_) fields[name] = Value(value);
    return fields;
}

// A header that is present but empty gives an empty string; nullopt means it is absent.
std::optional<std::string> NSHTTPURLResponse::valueForHTTPHeaderField(const std::string& field) const {
    if (const std::string* value = findHeader(headers_, field)) return *value;
    return std::nullopt;
}

std::string NSHTTPURLResponse::suggestedFilename() const {
    // Content-Disposition: attachment; filename="report.pdf". The name comes
    // from a server: only its last path component is kept.
    if (const std::string* disposition = findHeader(headers_, "Content-Disposition")) {
        // The search runs on a lowercase copy, and its position is then used in the original so
        // the name keeps its case.
        auto at = asciiLowercase(*disposition).find("filename=");
        if (at != std::string::npos) {
            std::string name = disposition->substr(at + 9);
            auto end = name.find(';');
            name = trim(name.substr(0, end));
            if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
            // Both separators count: "../a/report.pdf" and "C:\a\report.pdf" each give
            // "report.pdf".
            auto slash = name.find_last_of("/\\");
            if (slash != std::string::npos) name = name.substr(slash + 1);
            // A name ending in a slash is empty by now. That, the two dot names and names with a
            // NUL byte fall through to the base class's suggestion.
            if (!name.empty() && name != "." && name != ".." && name.find('\0') == std::string::npos) return name;
        }
    }
    return NSURLResponse::suggestedFilename();
}

std::string NSHTTPURLResponse::localizedStringForStatusCode(long statusCode) {
    const std::map<long, const char*> named{
        {100, "continue"},
        {101, "switching protocols"},
        {200, "no error"},
        {201, "created"},
        {202, "accepted"},
        {203, "non-authoritative information"},
        {204, "no content"},
        {205, "reset content"},
        {206, "partial content"},
        {300, "multiple choices"},
        {301, "moved permanently"},
        {302, "found"},
        {303, "see other"},
        {304, "not modified"},
        {305, "needs proxy"},
        {307, "temporarily redirected"},
        {400, "bad request"},
        {401, "unauthorized"},
        {402, "payment required"},
        {403, "forbidden"},
        {404, "not found"},
        {405, "method not allowed"},
        {406, "no acceptable response"},
        {407, "proxy authentication required"},
        {408, "request timed out"},
        {409, "conflict"},
        {410, "no longer exists"},
        {411, "length required"},
        {412, "precondition failed"},
        {413, "request too large"},
        {414, "requested URL too long"},
        {415, "unsupported media type"},
        {416, "requested range not satisfiable"},
        {417, "expectation failed"},
        {500, "internal server error"},
        {501, "unimplemented"},
        {502, "bad gateway"},
        {503, "service unavailable"},
        {504, "gateway timed out"},
        {505, "unsupported version"},
    };
    // Exact entries come first, then the hundreds range: 404 is "not found", while 418 has no
    // entry and gives "client error".
    if (auto it = named.find(statusCode); it != named.end()) return it->second;
    if (statusCode >= 100 && statusCode < 200) return "informational";
    if (statusCode >= 200 && statusCode < 300) return "success";
    if (statusCode >= 300 && statusCode < 400) return "redirected";
    if (statusCode >= 400 && statusCode < 500) return "client error";
    // Takes 5xx codes without an entry, and also numbers outside 100 to 599.
    return "server error";
}
