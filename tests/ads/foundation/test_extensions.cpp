/*
 * Checks the helpers that escape, parse and rewrite strings, dictionaries and URLs, and those that
 * read caching headers and build requests. The string, dictionary and URL tests call free
 * functions directly on fixed input. Header and request tests go through a simulated device,
 * because expiry depends on its clock and requests take the user agent from the shared device
 * object. Results are compared exactly, which relies on that clock standing still between calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ads/foundation/NSDictionary+GADAdditions.h"
#include "ads/foundation/NSHTTPURLResponse+GADHeaderParser.h"
#include "ads/foundation/NSString+GADAdditions.h"
#include "ads/foundation/GADDevice.h"
#include "ads/foundation/NSURL+GADNSURLUtilities.h"
#include "ads/foundation/NSURLRequest+GADNSURLRequestUtilities.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSHTTPURLResponse.h"
#include "platform/sim/Simulator.h"

namespace {

// Parses a URL the tests expect to be valid; if it is not, the failure names the text.
std::shared_ptr<NSURL> url(const char* text) {
    auto u = NSURL::URLWithString(text);
    EXPECT_NE(u, nullptr) << text;
    return u;
}

TEST(StringExtensions, EscapingPathsJSONAndMacros) {
    // Letters and "~-._" stay as they are. A space becomes %20, not "+", and a non-ASCII character
    // is escaped byte by byte from its UTF-8 form.
    EXPECT_EQ(gad_stringByEscapingAsURLParameter("a b!*'();:@&=+$,/?%#[]~-._\xc3\xa9"),
              "a%20b%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D~-._%C3%A9");
    // Only one slash is removed, even when there are two.
    EXPECT_EQ(gad_stripTrailingSlash("http://a//"), "http://a/");
    // A trailing slash makes no difference to equivalence, but the case of the path does.
    EXPECT_TRUE(gad_isEquivalentToURLString("http://a/b/", "http://a/b"));
    EXPECT_FALSE(gad_isEquivalentToURLString("http://a/B", "http://a/b"));

    // A bare string is accepted at the top level, not just an object or array.
    EXPECT_EQ(gad_decodedJSONObjectError("\"fragment\""), Value("fragment"));
    EXPECT_EQ(gad_decodedJSONObjectError("{\"a\":[1]}"), Value(Dictionary{{"a", Value(Array{Value(1)})}}));
    NSError error;
    EXPECT_EQ(gad_decodedJSONObjectError("{oops", &error), std::nullopt);
    EXPECT_EQ(error.code, 3840);

    // Follows the intended order of calls. Filling in "kw" gives "ax@@yb@@c@other@", removing the
    // unused macro leaves "ax@@yb@@c", and unescaping comes last. Unescaped any earlier, the
    // "@yb@" in the middle would look like a macro and be removed.
    std::string text = "a@kw@b@@c@other@";
    gad_replaceAtQuotedKeywordPattern(text, "kw", gad_escapeAts("x@y"));
    gad_removeAtQuotedKeywords(text);
    gad_unescapeAts(text);
    EXPECT_EQ(text, "ax@yb@c");
    // An escaped "@@" never opens a macro; "$" in a value stays literal.
    std::string escaped = "@@kw@ and @kw@";
    gad_replaceAtQuotedKeywordPattern(escaped, "kw", "$1");
    EXPECT_EQ(escaped, "@@kw@ and $1");
    std::string unchanged = "@kw@";
    // A keyword that is no valid regular expression by itself, and a missing keyword, both leave
    // the text untouched.
    gad_replaceAtQuotedKeywordPattern(unchanged, "(", "x");
    gad_replaceAtQuotedKeywordPattern(unchanged, std::nullopt, "x");
    EXPECT_EQ(unchanged, "@kw@");
}

TEST(DictionaryExtensions, TypedReadsJSONTextAndJSONSafety) {
    Dictionary d{{"n", Value(3)}, {"s", Value("x")}};
    // The type test is passed as a member function pointer. A value of the wrong type and a
    // missing key both give a null value, so the caller cannot tell them apart.
    EXPECT_EQ(gad_objectForKeyIfIsKindOfClass(d, "n", &Value::isNumber), Value(3));
    EXPECT_TRUE(gad_objectForKeyIfIsKindOfClass(d, "n", &Value::isString).isNull());
    EXPECT_TRUE(gad_objectForKeyIfIsKindOfClass(d, "missing", &Value::isString).isNull());
    Dictionary withURL{{"u", Value(url("http://a/b"))}};
    // The template form checks for an object class instead and returns a pointer, null when the
    // value is something else.
    EXPECT_EQ(gad_objectForKeyIfIsKindOfClass<NSURL>(withURL, "u")->absoluteString(), "http://a/b");
    EXPECT_EQ(gad_objectForKeyIfIsKindOfClass<NSURL>(d, "s"), nullptr);

    EXPECT_EQ(gad_JSONStringPretty(d, false), "{\"n\":3,\"s\":\"x\"}");
    NSError error;
    // A URL object is no JSON type, so there is no text and the error is filled in.
    EXPECT_EQ(gad_JSONStringPretty(withURL, false, &error), std::nullopt);
    EXPECT_EQ(error.domain, "com.vozodo.ads.private");
    EXPECT_EQ(error.code, 2);
    EXPECT_EQ(error.localizedDescription(), "Invalid JSON object.");

    Value plain(Dictionary{{"n", Value(1)}, {"s", Value("x")}, {"inner", Value(Dictionary{{"a", Value("b")}})}});
    EXPECT_EQ(gad_JSONSafeDictionary(plain).dictionary(), plain.dictionary());  // the very same object
    Date date = Date::fromUnix(0);
    Value mixed(Dictionary{{"u", Value(url("http://a/b"))},
                           {"d", Value(date)},
                           {"inner", Value(Dictionary{{"d", Value(date)}})},
                           {"list", Value(Array{Value(url("http://c/"))})}});
    // URLs become their absolute strings and dates their descriptions. Nested dictionaries are
    // converted in the same way, so the date inside "inner" turns into text too.
    Value safe = gad_JSONSafeDictionary(mixed);
    EXPECT_EQ(safe["u"], Value("http://a/b"));
    EXPECT_EQ(safe["d"], Value(Value(date).description()));
    EXPECT_EQ(safe["inner"]["d"], Value(Value(date).description()));
    // An array holding something JSON can't express is not converted item by item: the whole array
    // becomes one description string.
    EXPECT_EQ(safe["list"], Value(mixed["list"].description()));
    EXPECT_TRUE(gad_JSONStringPretty(*safe.dictionary(), true).has_value());
}

TEST(URLExtensions, AppendingKeepsLandingPageAndFragmentLast) {
    struct Case {
        const char* base;
        Dictionary parameters;
        const char* want;
    };
    // An "adurl" value runs unescaped to the end of the query, so new parameters go in front of it
    // or they would become part of the landing page address. The last case has a second "&adurl="
    // inside the fragment, and the insertion must still happen at the first. A lone "?" needs no
    // "&" after it, a later "?" is ordinary query text, and an empty value leaves just the key.
    const std::vector<Case> cases{
        {"http://a/p", {{"a", Value("b c")}}, "http://a/p?a=b%20c"},
        {"http://a/p?x=1", {{"a", Value("b")}, {"e", Value("")}}, "http://a/p?x=1&a=b&e"},
        {"http://a/p?", {{"a", Value(2)}}, "http://a/p?a=2"},
        {"http://a/p?q?", {{"a", Value(2)}}, "http://a/p?q?&a=2"},
        {"http://a/p?x=1&adurl=http://l/?q", {{"a", Value("b c")}}, "http://a/p?x=1&a=b%20c&adurl=http://l/?q"},
        {"http://a/p#frag", {{"a", Value("b")}}, "http://a/p?a=b#frag"},
        {"http://a/p?x=1&adurl=l#f&adurl=", {{"a", Value("b")}}, "http://a/p?x=1&a=b&adurl=l#f&adurl="},
    };
    for (const auto& c : cases) {
        auto appended = gad_appendQueryParameters(*url(c.base), c.parameters);
        // Fatal, because the next line dereferences the result.
        ASSERT_NE(appended, nullptr) << c.base;
        EXPECT_EQ(appended->absoluteString(), c.want);
    }
    EXPECT_EQ(gad_appendQueryValueForKey(*url("http://a/"), std::nullopt, "k")->absoluteString(), "http://a/?k");
}

TEST(URLExtensions, ReadingQueries) {
    // "x" repeats, so the list has both values and the single read takes the first. "y" has a
    // second "=" and yields nothing, and "w" yields nothing because %C3 alone is an incomplete
    // UTF-8 sequence.
    auto u = url("http://a/p?x=1&y=a=b&x=2&z=%C3%A9&w=%C3");
    EXPECT_EQ(gad_parameterValuesForKey(*u, "x"), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(gad_parameterValueForKey(*u, "x"), "1");
    EXPECT_EQ(gad_parameterValuesForKey(*u, "y"), std::nullopt);
    EXPECT_EQ(gad_parameterValueForKey(*u, "z"), "\xc3\xa9");
    EXPECT_EQ(gad_parameterValueForKey(*u, "w"), std::nullopt);
    EXPECT_EQ(gad_parameterValueForKey(*url("http://a/p"), "x"), std::nullopt);

    // Both ";" and "&" separate pairs, and with a repeated key the last value wins, so "b" is 3. A
    // key without "=" and a value that does not decode to UTF-8 are dropped.
    EXPECT_EQ(gad_dictionaryFromQueryParametersAndConvertKeysToLowercase(*url("gmsg://x/y?Key=V%20v;b=2&b=3&c&d=%FF"),
                                                                         true),
              (Dictionary{{"key", Value("V v")}, {"b", Value("3")}}));
    // The query is found even when the URL has no "//" after its scheme.
    EXPECT_EQ(gad_dictionaryFromQueryParametersAndConvertKeysToLowercase(*url("gmsg:click?Key=1"), false),
              (Dictionary{{"Key", Value("1")}}));
    EXPECT_TRUE(gad_dictionaryFromQueryParametersAndConvertKeysToLowercase(*url("http://a/b"), true).empty());

    // Three path parts yield the last two; two parts are not enough for a ticket.
    EXPECT_EQ(gad_impressionTicket(*url("http://h/a/b/c")), "b/c");
    EXPECT_EQ(gad_impressionTicket(*url("http://h/a/b")), std::nullopt);
    EXPECT_EQ(gad_absoluteStringWithoutFragmentComponent(*url("http://h/a?q#frag")), "http://h/a?q");
    // An empty fragment loses its "#" as well.
    EXPECT_EQ(gad_absoluteStringWithoutFragmentComponent(*url("http://h/a#")), "http://h/a");
    EXPECT_EQ(gad_absoluteStringWithoutFragmentComponent(*url("http://h/a")), "http://h/a");

    auto mixedCase = url("HTTP://Example.COM/");
    // The last argument asks for a case-sensitive comparison.
    EXPECT_TRUE(gad_isHostEqualToString(*mixedCase, "example.com", false));
    EXPECT_FALSE(gad_isHostEqualToString(*mixedCase, "example.com", true));
    EXPECT_TRUE(gad_isSchemeEqualToString(*mixedCase, "http", false));
    // A mailto URL has no host, and that does not count as equal to an empty string.
    EXPECT_FALSE(gad_isHostEqualToString(*url("mailto:a@b"), "", false));
}

class HeaderParserTest : public ::testing::Test {
protected:
    // Runs on the device so that "now" is the simulated clock, and carries the result out through
    // a captured variable.
    std::optional<Date> expiry(const Dictionary& headers) {
        std::optional<Date> result;
        device.run([&] { result = gad_expirationDateForHeaderFields(headers); });
        return result;
    }
    // The date must hold a value, since it is dereferenced unchecked. A negative result means it
    // has already passed.
    double secondsFromNow(const std::optional<Date>& date) {
        double s = 0;
        device.run([&] { s = date->sinceReferenceDate - dateNow().sinceReferenceDate; });
        return s;
    }
    std::string httpDate(double secondsFromNow) {
        std::string s;
        device.run([&] { s = formatHTTPDate(dateWithTimeIntervalSinceNow(secondsFromNow)); });
        return s;
    }

    Simulator sim;
    // Refers to an object made by `sim`, so it has to be declared after it: members are
    // initialized in order of declaration.
    Device& device = sim.addDevice();
};

TEST_F(HeaderParserTest, DatesInTheirThreeForms) {
    device.run([] {
        const Date expected = Date::fromUnix(784111777);  // 1994-11-06 08:49:37 UTC
        // These are the three date forms HTTP allows. The last has a two-digit year, and 94 must
        // be read as 1994.
        for (const char* text : {"Sun, 06 Nov 1994 08:49:37 GMT", "Sun Nov 6 08:49:37 1994",
                                 "Sunday, 06-Nov-94 08:49:37 GMT"}) {
            EXPECT_EQ(gad_dateFromHttpDateString(text), expected) << text;
        }
        // The whole text has to match, so a correct date followed by other words is refused, as is
        // a day out of range.
        for (const char* text : {"", "yesterday", "Sun, 06 Nov 1994 08:49:37 GMT trailing", "Sun, 99 Nov 1994 08:49:37 GMT"}) {
            EXPECT_EQ(gad_dateFromHttpDateString(text), std::nullopt) << text;
        }
    });
}

TEST_F(HeaderParserTest, ExpiryFromCachingHeaders) {
    // The lifetime counts from the Date header: 600 seconds ago plus 60 is 540 seconds ago. The
    // lifetime itself is positive, so the date is returned although it has passed.
    EXPECT_DOUBLE_EQ(secondsFromNow(expiry({{"Cache-Control", Value("public, max-age=60")},
                                            {"Date", Value(httpDate(-600))}})),
                     -540);
    EXPECT_DOUBLE_EQ(secondsFromNow(expiry({{"cache-control", Value("max-age=60")}})), 60);
    // The lifetime is Expires minus Date, 120 - (-30) = 150 seconds, and it is counted from the
    // device's own time. A server clock that is wrong by a constant amount therefore cancels out.
    EXPECT_DOUBLE_EQ(secondsFromNow(expiry({{"Expires", Value(httpDate(120))}, {"Date", Value(httpDate(-30))}})), 150);
    // A garbage max-age falls through to Expires; a garbage Date counts as now.
    EXPECT_DOUBLE_EQ(secondsFromNow(expiry({{"Cache-Control", Value("max-age=soon")},
                                            {"Expires", Value(httpDate(120))},
                                            {"Date", Value("garbage")}})),
                     120);
    // Untrusted lifetimes are capped.
    EXPECT_DOUBLE_EQ(secondsFromNow(expiry({{"Cache-Control", Value("max-age=99999999999999999999999999")}})),
                     2147483648.0);
    // "no-cache" and "no-store" outweigh a positive max-age. A max-age of 0 is a valid answer and
    // ends the search, so the later Expires is not used, unlike after a garbage max-age. An
    // Expires in the past, or one that is no date, gives no expiry either.
    const std::vector<Dictionary> uncached{
        {},
        {{"Pragma", Value("no-cache")}, {"Cache-Control", Value("max-age=60")}},
        {{"Cache-Control", Value("private, no-store, max-age=60")}},
        {{"Cache-Control", Value("max-age=0")}, {"Expires", Value(httpDate(120))}},
        {{"Cache-Control", Value("max-age=-99999999999999999999")}},
        {{"Expires", Value(httpDate(-1))}},
        {{"Expires", Value("0")}},
    };
    for (const auto& headers : uncached) EXPECT_EQ(expiry(headers), std::nullopt) << Value(headers).description();

    // A response's own fields, whatever the case of their names.
    NSHTTPURLResponse response(url("http://a/"), 200, "HTTP/1.1", {{"cache-control", "max-age=30"}});
    device.run([&] { EXPECT_DOUBLE_EQ(gad_expirationDate(response)->sinceReferenceDate - dateNow().sinceReferenceDate, 30); });
}

TEST_F(HeaderParserTest, RequestsCarryTheUserAgentAndPostOnlyWithBodyAndType) {
    device.run([] {
        EXPECT_EQ(gad_requestForURL(nullptr, std::nullopt, std::nullopt, std::nullopt), nullptr);
        // Without a content type the body is dropped and the method stays GET. No user agent has
        // been stored yet, so the headers are just those passed in.
        auto plain = gad_requestForURL(url("http://a/"), Data{1, 2}, Dictionary{{"X-A", Value("1")}}, std::nullopt);
        EXPECT_EQ(plain->HTTPMethod(), "GET");
        EXPECT_EQ(plain->HTTPBody(), std::nullopt);
        EXPECT_EQ(plain->allHTTPHeaderFields(), (Dictionary{{"X-A", Value("1")}}));

        // Has to follow the plain request above, which expects no User-Agent. From here on the
        // stored agent replaces the caller's own "mine".
        GADDevice::sharedInstance()->setUserAgentString("Agent/1");
        auto post = gad_requestForURL(url("http://a/"), Data{1, 2, 3},
                                      Dictionary{{"User-Agent", Value("mine")}, {"X-A", Value("1")}},
                                      "application/json");
        EXPECT_EQ(post->HTTPMethod(), "POST");
        EXPECT_EQ(post->HTTPBody(), (Data{1, 2, 3}));
        // Content-Length comes from the three bytes of the body, and unrelated headers from the
        // caller are kept.
        EXPECT_EQ(post->allHTTPHeaderFields(), (Dictionary{{"Content-Length", Value("3")},
                                                           {"Content-Type", Value("application/json")},
                                                           {"User-Agent", Value("Agent/1")},
                                                           {"X-A", Value("1")}}));
    });
}

}  // namespace
