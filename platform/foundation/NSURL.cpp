/*
 * Parses, resolves, queries and rebuilds URLs. parseReference() checks the text and splits it into
 * Parts that stay percent-encoded; with a base, resolveReference() combines them with the base's
 * absolute parts. An NSURL keeps both the parts as written and the resolved ones, and most
 * accessors read the resolved ones, splitting first and decoding last so that an escaped delimiter
 * is not taken for a real one. The methods that derive a new URL edit the encoded path and go
 * through withPath(), which composes the text and parses it again.
 */
#include "platform/foundation/NSURL.h"

#include <unicode/utf8.h>

#include <filesystem>
#include <system_error>

#include "platform/foundation/ASCII.h"
#include "platform/foundation/NSString.h"

namespace {

using Parts = NSURL::Parts;

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isUnreserved(char c) { return isAlpha(c) || isASCIIDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char c) { return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos; }

// Characters of a URL other than '%', '[' and ']', which have rules of their own.
bool isURLChar(char c) { return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '/' || c == '?' || c == '#' || c == '@'; }

// Every '%' starts a two-digit hex escape.
bool escapesWellFormed(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') continue;
        // Two digits must follow the '%': "%41" passes, while "%4" at the end of the text fails.
        if (i + 2 >= s.size() || !isASCIIHexDigit(s[i + 1]) || !isASCIIHexDigit(s[i + 2])) return false;
        i += 2;
    }
    return true;
}

// Takes the text before a ':'. When this fails, parseReference() leaves the colon where it is, so
// "1a:b" becomes a plain path.
bool isScheme(std::string_view s) {
    if (s.empty() || !isAlpha(s[0])) return false;
    for (char c : s) {
        if (!(isAlpha(c) || isASCIIDigit(c) || c == '+' || c == '-' || c == '.')) return false;
    }
    return true;
}

// The pieces of an authority "user:password@host:port", still encoded.
struct Authority {
    std::optional<std::string> userinfo;
    std::string host;  // without the brackets of an IP literal
    std::optional<std::string> port;
};

std::optional<Authority> splitAuthority(std::string_view a) {
    Authority out;
    std::size_t at = a.find('@');
    if (at != std::string_view::npos) {
        // A second '@' makes the split ambiguous, so the authority is rejected; inside user info
        // it has to be written as %40.
        if (a.find('@', at + 1) != std::string_view::npos) return std::nullopt;
        out.userinfo = std::string(a.substr(0, at));
        a.remove_prefix(at + 1);
    }
    std::string_view rest;
    if (!a.empty() && a[0] == '[') {
        std::size_t close = a.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        std::string_view literal = a.substr(1, close - 1);
        if (literal.empty()) return std::nullopt;
        for (char c : literal) {
            if (!(isASCIIHexDigit(c) || c == ':' || c == '.')) return std::nullopt;
        }
        out.host = std::string(literal);
        rest = a.substr(close + 1);
        // After an IP literal's closing bracket there may be a port or nothing: "[::1]:80" passes,
        // "[::1]x" does not.
        if (!rest.empty() && rest[0] != ':') return std::nullopt;
    } else {
        std::size_t colon = a.rfind(':');
        out.host = std::string(a.substr(0, colon));
        if (colon != std::string_view::npos) rest = a.substr(colon);
        // The last colon started the port, so a colon left in the host means an unbracketed IPv6
        // address or a stray separator, as in "a:b:80".
        if (out.host.find(':') != std::string::npos) return std::nullopt;
    }
    // The leading ':' is still in rest, so "host:" gives a port that is present but empty, while
    // "host" gives none.
    if (!rest.empty()) {
        std::string_view digits = rest.substr(1);
        // Nine digits at most, so that std::stoi in port() fits an int: 999999999 is below
        // 2147483647.
        if (digits.size() > 9) return std::nullopt;
        for (char c : digits) {
            if (!isASCIIDigit(c)) return std::nullopt;
        }
        out.port = std::string(digits);
    }
    if (out.host.find_first_of("[]") != std::string::npos) return std::nullopt;
    if (out.userinfo && out.userinfo->find_first_of("[]") != std::string::npos) return std::nullopt;
    return out;
}

// Splits and checks a URL reference; nullopt when the text is not a valid URL.
std::optional<Parts> parseReference(std::string_view s) {
    // Spaces, control characters and non-ASCII bytes are refused rather than escaped; callers with
    // raw text escape it first.
    for (char c : s) {
        if (!(isURLChar(c) || c == '%' || c == '[' || c == ']')) return std::nullopt;
    }
    if (!escapesWellFormed(s)) return std::nullopt;
    Parts p;
    // The fragment comes off first because it may itself contain ':', '/' and '?', which the later
    // steps would take for delimiters.
    if (std::size_t hash = s.find('#'); hash != std::string_view::npos) {
        p.fragment = std::string(s.substr(hash + 1));
        if (p.fragment->find('#') != std::string::npos) return std::nullopt;
        s = s.substr(0, hash);
    }
    // A colon ends a scheme only when it comes before any '/' or '?': "a:b" has the scheme "a",
    // but "a/b:c" is all path.
    if (std::size_t colon = s.find_first_of(":/?"); colon != std::string_view::npos && s[colon] == ':' &&
                                                     isScheme(s.substr(0, colon))) {
        p.scheme = std::string(s.substr(0, colon));
        s.remove_prefix(colon + 1);
    }
    if (s.substr(0, 2) == "//") {
        std::size_t end = s.find_first_of("/?", 2);
        if (end == std::string_view::npos) end = s.size();
        p.authority = std::string(s.substr(2, end - 2));
        if (!splitAuthority(*p.authority)) return std::nullopt;
        s.remove_prefix(end);
    }
    // The first '?' splits and later ones stay in the query: "a?b?c" has the query "b?c".
    if (std::size_t q = s.find('?'); q != std::string_view::npos) {
        p.query = std::string(s.substr(q + 1));
        s = s.substr(0, q);
    }
    p.path = std::string(s);
    // Square brackets belong to IP literals only.
    for (const std::string* part : {&p.path, p.query ? &*p.query : nullptr, p.fragment ? &*p.fragment : nullptr}) {
        if (part && part->find_first_of("[]") != std::string::npos) return std::nullopt;
    }
    return p;
}

// Joins the parts back together. A delimiter depends on the part being present, not on its being
// non-empty, so "a?" keeps its '?'.
std::string compose(const Parts& p) {
    std::string out;
    if (p.scheme) out += *p.scheme + ":";
    if (p.authority) out += "//" + *p.authority;
    out += p.path;
    if (p.query) out += "?" + *p.query;
    if (p.fragment) out += "#" + *p.fragment;
    return out;
}

// Moves the path from in to out one segment at a time, dropping "." and letting ".." take back the
// last segment written. For "/a/b/../c", out reaches "/a/b", the ".." cuts it to "/a", and "/c"
// follows, giving "/a/c".
std::string removeDotSegments(std::string_view in) {
    std::string out;
    while (!in.empty()) {
        if (in.substr(0, 3) == "../") {
            in.remove_prefix(3);
        } else if (in.substr(0, 2) == "./") {
            in.remove_prefix(2);
        } else if (in.substr(0, 3) == "/./") {
            in.remove_prefix(2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.substr(0, 4) == "/../" || in == "/..") {
            in = in.size() == 3 ? std::string_view("/") : in.substr(3);
            // With nothing left to take back, out stays empty, so ".." cannot climb above the
            // root: "/../a" gives "/a". A final "/.." leaves "/" in the input, which keeps the
            // trailing slash.
            std::size_t cut = out.rfind('/');
            out.resize(cut == std::string::npos ? 0 : cut);
        } else if (in == "." || in == "..") {
            in = {};
        } else {
            // The search starts at 1 so that a segment's leading '/' moves along with it.
            std::size_t next = in.find('/', 1);
            if (next == std::string_view::npos) next = in.size();
            out += in.substr(0, next);
            in.remove_prefix(next);
        }
    }
    return out;
}

Parts resolveReference(const Parts& r, const Parts& base) {
    Parts t;
    if (r.scheme) {
        t = r;
        t.path = removeDotSegments(r.path);
        return t;
    }
    if (r.authority) {
        t.authority = r.authority;
        t.path = removeDotSegments(r.path);
        t.query = r.query;
    } else {
        if (r.path.empty()) {
            t.path = base.path;
            // An empty path means the base document itself, so the base's query is kept unless r
            // brings its own.
            t.query = r.query ? r.query : base.query;
        } else {
            if (r.path[0] == '/') {
                t.path = removeDotSegments(r.path);
            } else if (base.authority && base.path.empty()) {
                t.path = removeDotSegments("/" + r.path);
            } else {
                // r replaces what follows the base's last slash: "/a/b" with "c" merges to "/a/c",
                // and "/a/b/" with "c" to "/a/b/c".
                std::size_t slash = base.path.rfind('/');
                std::string merged = slash == std::string::npos ? r.path : base.path.substr(0, slash + 1) + r.path;
                t.path = removeDotSegments(merged);
            }
            t.query = r.query;
        }
        t.authority = base.authority;
    }
    t.scheme = base.scheme;
    // The fragment comes from r alone; the base's fragment is not inherited.
    t.fragment = r.fragment;
    return t;
}

// Gives an empty string when the decoded bytes are not valid UTF-8. One trailing slash is removed,
// except from the root "/".
std::string decodedPath(const std::string& raw) {
    std::string p = removePercentEncoding(raw).value_or("");
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

std::string lastComponentOf(const std::vector<std::string>& components) {
    return components.empty() ? std::string() : components.back();
}

bool isDirectoryOnDisk(const std::string& path) {
    // With an error code the check does not throw; a missing or unreadable path counts as no
    // directory.
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

}  // namespace

NSURL::NSURL(PrivateTag, std::string relative, Parts relativeParts, Parts absoluteParts,
             std::shared_ptr<const NSURL> base)
    : relative_(std::move(relative)),
      relParts_(std::move(relativeParts)),
      abs_(std::move(absoluteParts)),
      base_(std::move(base)) {}

std::shared_ptr<NSURL> NSURL::URLWithString(std::string_view string) { return URLWithStringRelativeToURL(string, nullptr); }

std::shared_ptr<NSURL> NSURL::URLWithStringRelativeToURL(std::string_view string,
                                                         const std::shared_ptr<const NSURL>& base) {
    // Empty text is a valid reference only when there is a base for it to resolve to.
    if (string.empty() && !base) return nullptr;
    auto parts = parseReference(string);
    if (!parts) return nullptr;
    // Text with its own scheme ignores the base and does not store it, so a URL with a null base_
    // has the same parts in both forms.
    if (!base || parts->scheme) return std::make_shared<NSURL>(PrivateTag{}, std::string(string), *parts, *parts, nullptr);
    // The base's resolved parts are used, so one step is enough even when the base has a base of
    // its own.
    return std::make_shared<NSURL>(PrivateTag{}, std::string(string), *parts, resolveReference(*parts, base->abs_),
                                   base);
}

std::shared_ptr<NSURL> NSURL::fileURLWithPathIsDirectory(std::string_view path, bool isDirectory) {
    if (path.empty()) return nullptr;
    std::string full(path);
    // A relative path is joined to the process's working directory. If that cannot be read, cwd is
    // empty and becomes "/".
    if (full[0] != '/') {
        std::error_code ec;
        std::string cwd = std::filesystem::current_path(ec).string();
        if (cwd.empty() || cwd.back() != '/') cwd += '/';
        full = cwd + full;
    }
    // Escaping comes before parsing because parseReference() rejects raw spaces and non-ASCII
    // bytes. The result is not empty, since full starts with '/', so back() below is valid.
    std::string escaped = addPercentEscapes(full, NSCharacterSet::URLPathAllowedCharacterSet());
    if (isDirectory && escaped.back() != '/') escaped += '/';
    return URLWithString("file://" + escaped);
}

std::shared_ptr<NSURL> NSURL::fileURLWithPath(std::string_view path) {
    // Whether the URL gets a trailing slash depends on what is on disk at the time of the call.
    return fileURLWithPathIsDirectory(path, !path.empty() && isDirectoryOnDisk(std::string(path)));
}

std::string NSURL::description() const { return base_ ? relative_ + " -- " + base_->description() : relative_; }

std::string NSURL::absoluteString() const { return compose(abs_); }

std::shared_ptr<const NSURL> NSURL::absoluteURL() const {
    // shared_from_this() needs an object already owned by a shared_ptr, which the factories
    // provide through make_shared.
    if (!base_) return std::static_pointer_cast<const NSURL>(shared_from_this());
    return URLWithString(absoluteString());
}

// True for URLs such as "mailto:a@b", whose text after the scheme is no hierarchical path; path(),
// pathComponents() and query() then report nothing. "file:/x" is not opaque because its path
// starts with '/'.
bool NSURL::isOpaque() const { return abs_.scheme && !abs_.authority && (abs_.path.empty() || abs_.path[0] != '/'); }

std::optional<std::string> NSURL::scheme() const { return abs_.scheme; }

std::string NSURL::resourceSpecifier() const {
    if (!relParts_.scheme) return relative_;
    return relative_.substr(relParts_.scheme->size() + 1);
}

std::optional<std::string> NSURL::host() const {
    if (!abs_.authority) return std::nullopt;
    auto a = splitAuthority(*abs_.authority);
    if (!a || a->host.empty()) return std::nullopt;
    return removePercentEncoding(a->host);
}

std::optional<int> NSURL::port() const {
    if (!abs_.authority) return std::nullopt;
    auto a = splitAuthority(*abs_.authority);
    if (!a || !a->port || a->port->empty()) return std::nullopt;
    return std::stoi(*a->port);
}

std::optional<std::string> NSURL::user() const {
    if (!abs_.authority) return std::nullopt;
    auto a = splitAuthority(*abs_.authority);
    if (!a || !a->userinfo) return std::nullopt;
    // Cutting before decoding keeps an escaped colon (%3A) in the name. Without a colon, find()
    // returns npos and the whole user info is the name.
    return removePercentEncoding(a->userinfo->substr(0, a->userinfo->find(':')));
}

std::optional<std::string> NSURL::password() const {
    if (!abs_.authority) return std::nullopt;
    auto a = splitAuthority(*abs_.authority);
    if (!a || !a->userinfo) return std::nullopt;
    // The first colon separates, so "u:p:q" gives the password "p:q".
    std::size_t colon = a->userinfo->find(':');
    if (colon == std::string::npos) return std::nullopt;
    return removePercentEncoding(a->userinfo->substr(colon + 1));
}

std::string NSURL::path() const { return isOpaque() ? std::string() : decodedPath(abs_.path); }

std::string NSURL::relativePath() const {
    if (!base_) return path();
    return decodedPath(relParts_.path);
}

// Splits the encoded path and decodes each segment afterwards, so "/a%2Fb/c" gives "/", "a/b" and
// "c". Empty segments are skipped, which means doubled and trailing slashes add nothing.
std::vector<std::string> NSURL::pathComponents() const {
    std::vector<std::string> out;
    if (isOpaque() || abs_.path.empty()) return out;
    std::string_view p = abs_.path;
    if (p[0] == '/') out.emplace_back("/");
    while (!p.empty()) {
        std::size_t slash = p.find('/');
        std::string_view segment = p.substr(0, slash);
        // A segment that does not decode to valid UTF-8 is kept in its escaped form.
        if (!segment.empty()) out.push_back(removePercentEncoding(segment).value_or(std::string(segment)));
        p.remove_prefix(slash == std::string_view::npos ? p.size() : slash + 1);
    }
    return out;
}

std::string NSURL::lastPathComponent() const { return lastComponentOf(pathComponents()); }

std::string NSURL::pathExtension() const {
    std::string last = lastPathComponent();
    std::size_t dot = last.rfind('.');
    // A leading or final dot starts no extension: ".profile" and "a." have none, while "a.tar.gz"
    // gives "gz".
    if (dot == std::string::npos || dot == 0 || dot + 1 == last.size()) return {};
    return last.substr(dot + 1);
}

std::optional<std::string> NSURL::query() const { return isOpaque() ? std::nullopt : abs_.query; }

std::optional<std::string> NSURL::fragment() const { return abs_.fragment; }

// Schemes compare without regard to case, and the stored one keeps its spelling, so it is
// lower-cased here.
bool NSURL::isFileURL() const { return abs_.scheme && lowercaseString(*abs_.scheme) == "file"; }

// Starts from the resolved parts, so the result has no base but keeps the query and fragment. The
// path must already be percent-encoded; parsing gives nullptr if it holds characters a URL does
// not allow.
std::shared_ptr<NSURL> NSURL::withPath(std::string rawPath) const {
    Parts p = abs_;
    p.path = std::move(rawPath);
    return URLWithString(compose(p));
}

std::shared_ptr<NSURL> NSURL::URLByAppendingPathComponentIsDirectory(std::string_view component,
                                                                     bool isDirectory) const {
    std::string p = abs_.path;
    std::string escaped = addPercentEscapes(component, NSCharacterSet::URLPathAllowedCharacterSet());
    if (p.empty() ? abs_.authority.has_value() : p.back() != '/') p += '/';
    // Drops one leading slash of the component so the join is not doubled: "/x" plus "/a" gives
    // "/x/a".
    if (!escaped.empty() && escaped[0] == '/' && !p.empty() && p.back() == '/') escaped.erase(0, 1);
    p += escaped;
    if (isDirectory && (p.empty() || p.back() != '/')) p += '/';
    return withPath(std::move(p));
}

std::shared_ptr<NSURL> NSURL::URLByAppendingPathComponent(std::string_view component) const {
    // File URLs ask the file system whether the new path names a directory.
    bool isDirectory = false;
    if (isFileURL()) {
        std::string p = path();
        // path() has removed the trailing slash, so it is put back before joining. The component
        // is used unescaped because the file system needs the real name.
        if (!p.empty() && p.back() != '/') p += '/';
        isDirectory = isDirectoryOnDisk(p + std::string(component));
    }
    return URLByAppendingPathComponentIsDirectory(component, isDirectory);
}

// The result keeps the slash before the removed name: "/a/b" and "/a/b/" both give "/a/". A single
// relative name such as "b" gives "./", and an empty path or the root stays as it is.
std::shared_ptr<NSURL> NSURL::URLByDeletingLastPathComponent() const {
    std::string p = abs_.path;
    if (p.empty() || p == "/") return withPath(p);
    if (p.back() == '/') p.pop_back();
    std::size_t slash = p.rfind('/');
    return withPath(slash == std::string::npos ? std::string("./") : p.substr(0, slash + 1));
}

std::shared_ptr<NSURL> NSURL::URLByAppendingPathExtension(std::string_view extension) const {
    std::string p = abs_.path;
    // The trailing slash is set aside so the extension joins the name, then put back: "/a/b/" with
    // "txt" gives "/a/b.txt/".
    bool trailing = p.size() > 1 && p.back() == '/';
    if (trailing) p.pop_back();
    // There is no name to extend, as with the root, so the path is left as it was.
    if (p.empty() || p.back() == '/') return withPath(abs_.path);
    p += "." + addPercentEscapes(extension, NSCharacterSet::URLPathAllowedCharacterSet());
    if (trailing) p += '/';
    return withPath(std::move(p));
}

std::shared_ptr<NSURL> NSURL::URLByDeletingPathExtension() const {
    std::string p = abs_.path;
    bool trailing = p.size() > 1 && p.back() == '/';
    if (trailing) p.pop_back();
    std::size_t slash = p.rfind('/');
    std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = p.rfind('.');
    // The dot must lie inside the last name and be neither its first nor its last character. In
    // "/a.b/c" the dot is at 2 and the name starts at 5, so nothing is cut; "/a/c.txt" becomes
    // "/a/c".
    if (dot != std::string::npos && dot > start && dot + 1 < p.size()) p.resize(dot);
    if (trailing) p += '/';
    return withPath(std::move(p));
}

std::shared_ptr<NSURL> NSURL::standardizedURL() const {
    // An opaque URL's text is not made of path segments, so dots in it are left alone.
    if (isOpaque()) return withPath(abs_.path);
    return withPath(removeDotSegments(abs_.path));
}

// Works on whole characters: one in the allowed set is copied, and any other has each of its UTF-8
// bytes escaped, so "é" becomes "%C3%A9" when it is not allowed.
std::string addPercentEscapes(std::string_view s, const NSCharacterSet& allowed) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t start = i;
        UChar32 c;
        // Advances i past one character, which is why the loop has no step of its own. Malformed
        // input gives a negative c, and its bytes are escaped too.
        U8_NEXT(s.data(), i, s.size(), c);
        if (c >= 0 && allowed.characterIsMember(static_cast<char32_t>(c))) {
            out.append(s.substr(start, i - start));
            continue;
        }
        for (std::size_t k = start; k < i; ++k) {
            auto b = static_cast<unsigned char>(s[k]);
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
    return out;
}

// Fails on an incomplete escape such as "%4". A '+' stays a '+' and is not read as a space.
std::optional<std::string> removePercentEncoding(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        if (i + 2 >= s.size() || !isASCIIHexDigit(s[i + 1]) || !isASCIIHexDigit(s[i + 2])) return std::nullopt;
        // "%2F" gives 2 * 16 + 15 = 47, the code of '/'.
        out += static_cast<char>(asciiHexValue(s[i + 1]) * 16 + asciiHexValue(s[i + 2]));
        i += 2;
    }
    // Validity is checked at the end because one character may span several escapes: "%C3%A9" is
    // fine as a whole, while "%FF" fails.
    if (!isValidUTF8(out)) return std::nullopt;
    return out;
}
