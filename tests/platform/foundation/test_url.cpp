#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>

#include "platform/foundation/NSURL.h"

namespace {

TEST(URLParsing, AcceptsOnlyWellFormedText) {
    const char* valid[] = {
        "http://example.com",       "http://example.com/a/b?x=1&y=2#frag", "mailto:ann@example.com",
        "a/b",                      "?q",                                  "#f",
        "http://[::1]:8080/",       "http://u:p@h:1/",                     "http://h/a?b?c",
        "http://h/%20%e9",          "file:///tmp/x",                       "http://h/a#b?c",
        "http://h:/",               "//host/only",                         "http://h/!$&'()*+,;=:@-._~",
    };
    for (const char* text : valid) EXPECT_NE(NSURL::URLWithString(text), nullptr) << text;

    const char* invalid[] = {
        "",                 "http://h/a b",   "http://h/\"",      "<http://h/>",     "http://h/a\\b",
        "http://h/^",       "http://h/`",     "http://h/{x}",     "http://h/a|b",    "http://h/caf\u00e9",
        "http://h/%zz",     "http://h/%4",    "http://h/a%",      "http://h/a#b#c",  "http://h/a[1]",
        "http://h?a=[]",    "http://h:port/", "http://a@b@c/",    "http://[::1/",    "http://h/\t",
        "http://[zz]/",     "http://h:1:2/",  "http://h/\x7f",
    };
    for (const char* text : invalid) EXPECT_EQ(NSURL::URLWithString(text), nullptr) << text;
}

TEST(URLParsing, Accessors) {
    auto url = NSURL::URLWithString("https://user:pa%20ss@Example.com:8443/dir/sub/file.tar.gz?q=a%20b&x#frag%21");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->className(), "NSURL");
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->user(), "user");
    EXPECT_EQ(url->password(), "pa ss");
    EXPECT_EQ(url->host(), "Example.com");
    EXPECT_EQ(url->port(), 8443);
    EXPECT_EQ(url->path(), "/dir/sub/file.tar.gz");
    EXPECT_EQ(url->pathComponents(), (std::vector<std::string>{"/", "dir", "sub", "file.tar.gz"}));
    EXPECT_EQ(url->lastPathComponent(), "file.tar.gz");
    EXPECT_EQ(url->pathExtension(), "gz");
    EXPECT_EQ(url->query(), "q=a%20b&x");
    EXPECT_EQ(url->fragment(), "frag%21");
    EXPECT_EQ(url->resourceSpecifier(), "//user:pa%20ss@Example.com:8443/dir/sub/file.tar.gz?q=a%20b&x#frag%21");
    EXPECT_FALSE(url->isFileURL());
    EXPECT_EQ(url->baseURL(), nullptr);

    auto bare = NSURL::URLWithString("http://h");
    EXPECT_EQ(bare->path(), "");
    EXPECT_TRUE(bare->pathComponents().empty());
    EXPECT_EQ(bare->port(), std::nullopt);
    EXPECT_EQ(bare->query(), std::nullopt);
    EXPECT_EQ(bare->user(), std::nullopt);
    EXPECT_EQ(NSURL::URLWithString("http://h/?")->query(), "");
    EXPECT_EQ(NSURL::URLWithString("http://[::1]:80/")->host(), "::1");
    EXPECT_EQ(NSURL::URLWithString("http://u@h/")->password(), std::nullopt);

    auto mail = NSURL::URLWithString("mailto:ann@example.com?subject=hi");
    EXPECT_EQ(mail->scheme(), "mailto");
    EXPECT_EQ(mail->resourceSpecifier(), "ann@example.com?subject=hi");
    EXPECT_EQ(mail->host(), std::nullopt);
    EXPECT_EQ(mail->path(), "");
    EXPECT_EQ(mail->query(), std::nullopt);
}

TEST(URLParsing, PathsAreDecodedWithoutATrailingSlash) {
    struct Case {
        const char* url;
        const char* path;
        std::vector<std::string> components;
        const char* extension;
    } cases[] = {
        {"http://h/", "/", {"/"}, ""},
        {"http://h/a/b/", "/a/b", {"/", "a", "b"}, ""},
        {"http://h//a//b", "//a//b", {"/", "a", "b"}, ""},
        {"http://h/a%20b/c%2Fd.txt", "/a b/c/d.txt", {"/", "a b", "c/d.txt"}, "txt"},
        {"http://h/caf%C3%A9", "/caf\u00e9", {"/", "caf\u00e9"}, ""},
        {"http://h/%FF", "", {"/", "%FF"}, ""},  // not UTF-8 once decoded
        {"http://h/.hidden", "/.hidden", {"/", ".hidden"}, ""},
        {"http://h/file.", "/file.", {"/", "file."}, ""},
        {"rel/x.png", "rel/x.png", {"rel", "x.png"}, "png"},
    };
    for (const auto& c : cases) {
        auto url = NSURL::URLWithString(c.url);
        ASSERT_TRUE(url) << c.url;
        EXPECT_EQ(url->path(), c.path) << c.url;
        EXPECT_EQ(url->pathComponents(), c.components) << c.url;
        EXPECT_EQ(url->pathExtension(), c.extension) << c.url;
    }
}

TEST(URLResolution, RelativeReferencesFollowRFC3986) {
    auto base = NSURL::URLWithString("http://a/b/c/d;p?q");
    ASSERT_TRUE(base);
    struct Case {
        const char* ref;
        const char* expected;
    } cases[] = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"//g/x?y", "http://g/x?y"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {";x", "http://a/b/c/;x"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
    };
    for (const auto& c : cases) {
        auto url = NSURL::URLWithStringRelativeToURL(c.ref, base);
        ASSERT_TRUE(url) << c.ref;
        EXPECT_EQ(url->absoluteString(), c.expected) << c.ref;
    }
    EXPECT_EQ(NSURL::URLWithStringRelativeToURL("x", NSURL::URLWithString("http://h"))->absoluteString(), "http://h/x");
    EXPECT_EQ(NSURL::URLWithStringRelativeToURL("a b", base), nullptr);
}

TEST(URLResolution, RelativeURLKeepsItsBase) {
    auto base = NSURL::URLWithString("http://a/b/c/d?q");
    auto rel = NSURL::URLWithStringRelativeToURL("../g/h.txt?y#z", base);
    ASSERT_TRUE(rel);
    EXPECT_EQ(rel->baseURL(), base);
    EXPECT_EQ(rel->relativeString(), "../g/h.txt?y#z");
    EXPECT_EQ(rel->relativePath(), "../g/h.txt");
    EXPECT_EQ(rel->path(), "/b/g/h.txt");
    EXPECT_EQ(rel->host(), "a");
    EXPECT_EQ(rel->scheme(), "http");
    EXPECT_EQ(rel->query(), "y");
    EXPECT_EQ(rel->resourceSpecifier(), "../g/h.txt?y#z");
    EXPECT_EQ(rel->description(), "../g/h.txt?y#z -- http://a/b/c/d?q");
    EXPECT_EQ(rel->absoluteURL()->baseURL(), nullptr);
    EXPECT_EQ(rel->absoluteURL()->absoluteString(), "http://a/b/g/h.txt?y#z");

    // Equality goes by the absolute text.
    EXPECT_TRUE(*rel == *NSURL::URLWithString("http://a/b/g/h.txt?y#z"));
    EXPECT_FALSE(*rel == *NSURL::URLWithString("http://a/b/g/h.txt?y"));
    // Text with its own scheme ignores the base.
    EXPECT_EQ(NSURL::URLWithStringRelativeToURL("ftp://x/", base)->baseURL(), nullptr);
}

TEST(URLFiles, FileURLsFromPaths) {
    auto file = NSURL::fileURLWithPathIsDirectory("/tmp/a b#c;d.txt", false);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->absoluteString(), "file:///tmp/a%20b%23c%3Bd.txt");
    EXPECT_EQ(file->path(), "/tmp/a b#c;d.txt");
    EXPECT_TRUE(file->isFileURL());
    EXPECT_EQ(file->host(), std::nullopt);
    EXPECT_EQ(NSURL::fileURLWithPathIsDirectory("/tmp/d", true)->absoluteString(), "file:///tmp/d/");
    EXPECT_EQ(NSURL::fileURLWithPathIsDirectory("/tmp/d", true)->path(), "/tmp/d");
    EXPECT_EQ(NSURL::fileURLWithPath(""), nullptr);
    EXPECT_TRUE(NSURL::URLWithString("FILE:///x")->isFileURL());

    std::string relative = NSURL::fileURLWithPathIsDirectory("rel/x", false)->path();
    EXPECT_EQ(relative, (std::filesystem::current_path() / "rel/x").string());

    // Without a hint the file system decides whether it is a directory.
    char dirTemplate[] = "/tmp/url-test-XXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    std::string dir = dirTemplate;
    std::filesystem::create_directory(dir + "/sub");
    auto dirURL = NSURL::fileURLWithPath(dir);
    EXPECT_EQ(dirURL->absoluteString(), "file://" + dir + "/");
    EXPECT_EQ(dirURL->URLByAppendingPathComponent("sub")->absoluteString(), "file://" + dir + "/sub/");
    EXPECT_EQ(dirURL->URLByAppendingPathComponent("none")->absoluteString(), "file://" + dir + "/none");
    EXPECT_EQ(NSURL::fileURLWithPath(dir + "/none")->absoluteString(), "file://" + dir + "/none");
    std::filesystem::remove_all(dir);
}

TEST(URLEditing, PathComponentOperations) {
    struct Case {
        const char* url;
        std::shared_ptr<NSURL> (*edit)(const NSURL&);
        const char* expected;
    } cases[] = {
        {"http://h/a?q#f", [](const NSURL& u) { return u.URLByAppendingPathComponent("b c"); }, "http://h/a/b%20c?q#f"},
        {"http://h/a/", [](const NSURL& u) { return u.URLByAppendingPathComponent("x?y#z"); }, "http://h/a/x%3Fy%23z"},
        {"http://h", [](const NSURL& u) { return u.URLByAppendingPathComponent("x"); }, "http://h/x"},
        {"http://h/a", [](const NSURL& u) { return u.URLByAppendingPathComponent("s/t"); }, "http://h/a/s/t"},
        {"http://h/a", [](const NSURL& u) { return u.URLByAppendingPathComponentIsDirectory("d", true); },
         "http://h/a/d/"},
        {"http://h/a/b", [](const NSURL& u) { return u.URLByDeletingLastPathComponent(); }, "http://h/a/"},
        {"http://h/a/b/?q", [](const NSURL& u) { return u.URLByDeletingLastPathComponent(); }, "http://h/a/?q"},
        {"http://h/a", [](const NSURL& u) { return u.URLByDeletingLastPathComponent(); }, "http://h/"},
        {"http://h/", [](const NSURL& u) { return u.URLByDeletingLastPathComponent(); }, "http://h/"},
        {"a", [](const NSURL& u) { return u.URLByDeletingLastPathComponent(); }, "./"},
        {"http://h/f", [](const NSURL& u) { return u.URLByAppendingPathExtension("zip"); }, "http://h/f.zip"},
        {"http://h/dir/", [](const NSURL& u) { return u.URLByAppendingPathExtension("x"); }, "http://h/dir.x/"},
        {"http://h/f.tar.gz", [](const NSURL& u) { return u.URLByDeletingPathExtension(); }, "http://h/f.tar"},
        {"http://h/.rc", [](const NSURL& u) { return u.URLByDeletingPathExtension(); }, "http://h/.rc"},
        {"http://h/a/./b/../c", [](const NSURL& u) { return u.standardizedURL(); }, "http://h/a/c"},
    };
    for (const auto& c : cases) {
        auto url = NSURL::URLWithString(c.url);
        ASSERT_TRUE(url) << c.url;
        auto edited = c.edit(*url);
        ASSERT_TRUE(edited) << c.url;
        EXPECT_EQ(edited->absoluteString(), c.expected) << c.url;
    }
}

TEST(URLEscaping, AddAndRemovePercentEncoding) {
    struct Case {
        const char* text;
        const NSCharacterSet& allowed;
        const char* expected;
    } cases[] = {
        {"a b/\u00e9?&=#", NSCharacterSet::URLQueryAllowedCharacterSet(), "a%20b/%C3%A9?&=%23"},
        {"a b/\u00e9?;", NSCharacterSet::URLPathAllowedCharacterSet(), "a%20b/%C3%A9%3F%3B"},
        {"[::1]:8", NSCharacterSet::URLHostAllowedCharacterSet(), "[::1]:8"},
        {"a/b", NSCharacterSet::URLHostAllowedCharacterSet(), "a%2Fb"},
        {"u:@", NSCharacterSet::URLUserAllowedCharacterSet(), "u%3A%40"},
        {"#x%", NSCharacterSet::URLFragmentAllowedCharacterSet(), "%23x%25"},
        {"\u00e91 _", NSCharacterSet::alphanumericCharacterSet(), "\u00e91%20%5F"},
        {"a\xFF", NSCharacterSet::alphanumericCharacterSet(), "a%FF"},
    };
    for (const auto& c : cases) EXPECT_EQ(addPercentEscapes(c.text, c.allowed), c.expected) << c.text;

    struct Decode {
        const char* text;
        std::optional<std::string> expected;
    } decodes[] = {
        {"a%20b%C3%a9", "a b\u00e9"}, {"", ""},          {"%25", "%"},           {"%zz", std::nullopt},
        {"%4", std::nullopt},          {"100%", std::nullopt}, {"%FF", std::nullopt}, {"%C3", std::nullopt},
        {"%00", std::string(1, '\0')},
    };
    for (const auto& d : decodes) EXPECT_EQ(removePercentEncoding(d.text), d.expected) << d.text;

    const std::string original = "key=va lue&\u00fc/\xF0\x9F\x98\x80";
    auto roundTrip = removePercentEncoding(addPercentEscapes(original, NSCharacterSet::URLQueryAllowedCharacterSet()));
    EXPECT_EQ(roundTrip, original);
}

}  // namespace
