#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/NSCharacterSet.h"
#include "platform/foundation/NSObject.h"

// A URL as the platform parses it: strict about the characters it accepts
// (anything outside the URL character set, non-ASCII text or a bad percent
// escape makes the text invalid), relative references resolved against a base
// URL by RFC 3986. Accessors answer for the absolute URL; `path` and the path
// helpers are percent-decoded, `query` and `fragment` are returned as written.
class NSURL : public NSObject {
public:
    // nullptr for empty or invalid text.
    static std::shared_ptr<NSURL> URLWithString(std::string_view string);
    // A relative reference kept together with its base (nullptr base: as
    // URLWithString). Text that carries its own scheme ignores the base.
    static std::shared_ptr<NSURL> URLWithStringRelativeToURL(std::string_view string,
                                                             const std::shared_ptr<const NSURL>& base);
    // A file URL for a file-system path; a relative path is taken from the
    // current directory. Without isDirectory the file system is asked whether
    // the path is a directory (directory URLs end in "/"). nullptr for "".
    static std::shared_ptr<NSURL> fileURLWithPath(std::string_view path);
    static std::shared_ptr<NSURL> fileURLWithPathIsDirectory(std::string_view path, bool isDirectory);

    std::string className() const override { return "NSURL"; }
    // The relative text, followed by " -- " and the base's description when relative.
    std::string description() const override;

    std::string absoluteString() const;
    // The text the URL was made from.
    const std::string& relativeString() const { return relative_; }
    std::shared_ptr<const NSURL> baseURL() const { return base_; }
    // This URL without its base (itself when it has none).
    std::shared_ptr<const NSURL> absoluteURL() const;

    std::optional<std::string> scheme() const;
    // Everything after "scheme:"; the relative text for a relative URL.
    std::string resourceSpecifier() const;
    std::optional<std::string> host() const;
    std::optional<int> port() const;
    std::optional<std::string> user() const;
    std::optional<std::string> password() const;
    // Decoded, without a trailing "/" (except for the root path itself); empty
    // when the URL has no path or it does not decode to valid UTF-8.
    std::string path() const;
    // The relative reference's own path, decoded the same way.
    std::string relativePath() const;
    // "/" first for an absolute path, then the decoded segments.
    std::vector<std::string> pathComponents() const;
    std::string lastPathComponent() const;
    std::string pathExtension() const;
    std::optional<std::string> query() const;
    std::optional<std::string> fragment() const;
    bool isFileURL() const;

    // Results are absolute URLs; the query and fragment are kept.
    std::shared_ptr<NSURL> URLByAppendingPathComponent(std::string_view component) const;
    std::shared_ptr<NSURL> URLByAppendingPathComponentIsDirectory(std::string_view component, bool isDirectory) const;
    std::shared_ptr<NSURL> URLByDeletingLastPathComponent() const;
    std::shared_ptr<NSURL> URLByAppendingPathExtension(std::string_view extension) const;
    std::shared_ptr<NSURL> URLByDeletingPathExtension() const;
    // The absolute URL with "." and ".." segments removed.
    std::shared_ptr<NSURL> standardizedURL() const;

    bool isEqual(const NSURL& other) const { return absoluteString() == other.absoluteString(); }
    friend bool operator==(const NSURL& a, const NSURL& b) { return a.isEqual(b); }

    // RFC 3986 parts of a reference, still percent-encoded.
    struct Parts {
        std::optional<std::string> scheme;
        std::optional<std::string> authority;
        std::string path;
        std::optional<std::string> query;
        std::optional<std::string> fragment;
    };
    struct PrivateTag {};
    NSURL(PrivateTag, std::string relative, Parts relativeParts, Parts absoluteParts,
          std::shared_ptr<const NSURL> base);

private:
    // Opaque URLs ("mailto:x@y") have a scheme but no hierarchical path.
    bool isOpaque() const;
    std::shared_ptr<NSURL> withPath(std::string rawPath) const;

    std::string relative_;
    Parts relParts_;
    Parts abs_;
    std::shared_ptr<const NSURL> base_;
};

// Percent-encodes every UTF-8 byte of the characters outside `allowed`.
std::string addPercentEscapes(std::string_view string, const NSCharacterSet& allowed);
// Decodes %XX escapes; nullopt for a malformed escape or when the result is not valid UTF-8.
std::optional<std::string> removePercentEncoding(std::string_view string);
