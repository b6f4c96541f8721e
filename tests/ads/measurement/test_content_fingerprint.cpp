/*
 * Fixes how text becomes a fingerprint: paragraphs are split into tokens, windows of consecutive
 * tokens (shingles) are hashed, the largest hashes are kept, and the result is written as Base64.
 * It also covers the score that decides whether further text is taken in, and the user defaults
 * that tune all of this. Tests store their settings before building the record meant to see them,
 * and refresh the shared character sets after changing a range. Exact hashes and strings are
 * expected, so a change in tokenizing, hashing or encoding shows up here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ads/measurement/GADCharacterSets.h"
#include "ads/measurement/GADContent.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/sim/Simulator.h"

namespace {

class ContentFingerprintTest : public ::testing::Test {
protected:
    template <class F>
    void onDevice(F&& f) {
        device.run(f);
    }
    // The value is stored with the type it is given, so tests can pass numbers as strings, as
    // doubles or as something unusable.
    void setting(const std::string& key, const Value& value) {
        onDevice([&] { NSUserDefaults::standardUserDefaults()->setObject(value, "/vozodo/ads/" + key); });
    }
    // The tokens of a one-paragraph text: the shingle of a record whose window
    // is longer than any paragraph here.
    std::vector<std::string> tokens(const std::string& text) {
        std::vector<std::string> result;
        setting("shingle_length", Value("1000"));
        setting("minimum_paragraph_length", Value("0"));
        onDevice([&] {
            GADContent content(1);
            content.updateContentWithText(text);
            auto shingles = content.shingles();
            if (!shingles.empty()) result = shingles.front()->shingle();
        });
        return result;
    }
    std::shared_ptr<GADContent> record(std::uint32_t sequence, const std::string& text) {
        std::shared_ptr<GADContent> content;
        onDevice([&] {
            content = std::make_shared<GADContent>(sequence);
            content->updateContentWithText(text);
        });
        return content;
    }
    // Keeps the order of shingles(), smallest hash first; the comparisons below depend on that
    // order.
    static std::vector<std::uint64_t> hashes(const GADContent& content) {
        std::vector<std::uint64_t> h;
        for (const auto& t : content.shingles()) h.push_back(t->hashValue());
        return h;
    }

    Simulator sim;
    Device& device = sim.addDevice();
};

TEST_F(ContentFingerprintTest, WorkedExamplesComeOutExactly) {
    auto seven = record(1, "one two three four five six seven");
    // Seven tokens with a window of six give two shingles, "one" to "six" and "two" to "seven".
    EXPECT_EQ(hashes(*seven), (std::vector<std::uint64_t>{293462048, 546146344}));
    EXPECT_EQ(seven->fingerprint(), "3UTyAo6LgsA=");
    // One token is fewer than a window, so the whole paragraph becomes a single short shingle. Its
    // six characters just meet the default minimum paragraph length.
    auto letters = record(1, "abcdef");
    EXPECT_EQ(hashes(*letters), std::vector<std::uint64_t>{561954951});
    // Each shingle adds four bytes: one gives 8 Base64 characters here, two give the 12 above.
    EXPECT_EQ(letters->fingerprint(), "qzr4Vg==");
    // The rolling hash of a window equals the hash of the window made afresh.
    auto second = record(1, "two three four five six seven");
    EXPECT_EQ(hashes(*second), std::vector<std::uint64_t>{546146344});
}

TEST_F(ContentFingerprintTest, Tokenization) {
    struct Case {
        const char* text;
        std::vector<std::string> tokens;
    };
    const Case cases[] = {
        {"Hello WORLD hello", {"hello", "world", "hello"}},
        {"one,two;three...four", {"one", "two", "three", "four"}},
        {"\u6211\u559c\u6b22\u4f60", {"\u6211", "\u559c", "\u6b22", "\u4f60"}},
        {"abc\u6211def", {"abc", "\u6211", "def"}},
        {"caf\u00e9 na\u00efve 42", {"caf\u00e9", "na\u00efve", "42"}},
        {"\u3072\u3089\u304c\u306a \ud55c\uad6d", {"\u3072", "\u3089", "\u304c", "\u306a", "\ud55c", "\uad6d"}},
        // Outside the basic plane each surrogate is tested alone and separates
        // tokens, whatever the character is.
        {"ab\U0001D400cd \U00020000x", {"ab", "cd", "x"}},
        {"   ", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(tokens(c.text), c.tokens) << c.text;
}

TEST_F(ContentFingerprintTest, ShinglesOfAParagraphAndTheHeapBound) {
    struct Case {
        const char* text;
        std::size_t shingles;
        std::size_t tokensOfFirst;
    };
    // A paragraph of n tokens has n - 6 + 1 windows, so eight tokens give 3, and five still give
    // one shingle of 5. Line breaks separate paragraphs: the three lines of the last case have
    // five characters each, below the minimum of 6, and yield nothing.
    const Case cases[] = {
        {"a1 a2 a3 a4 a5 a6", 1, 6},
        {"a1 a2 a3 a4 a5", 1, 5},
        {"a1 a2 a3 a4 a5 a6 a7 a8", 3, 6},
        {"a1 a2 a3 a4 a5 a6 a1 a2 a3 a4 a5 a6", 6, 6},  // seven windows, the repeated one kept once
        {"short\nlines\nonly!", 0, 0},
    };
    for (const Case& c : cases) {
        auto content = record(1, c.text);
        // An ASSERT, because front() below needs a shingle to be there.
        ASSERT_EQ(content->shingleCount(), c.shingles) << c.text;
        if (c.shingles) {
            EXPECT_EQ(content->shingles().front()->shingle().size(), c.tokensOfFirst) << c.text;
        }
    }

    // Eleven distinct windows: the ten largest hashes stay; a shorter shingle
    // is the minimum and goes first.
    std::string words = "w1 w2 w3 w4 w5 w6 w7 w8 w9 w10 w11 w12 w13 w14 w15 w16";
    auto eleven = record(1, words);
    EXPECT_EQ(eleven->shingleCount(), 10u);
    std::vector<std::uint64_t> kept = hashes(*eleven);
    std::vector<std::uint64_t> everyWindow;
    onDevice([&] {
        // Hashes each window in a record of its own, giving a reference list that no limit has
        // trimmed.
        for (int first = 1; first <= 11; ++first) {
            std::string window;
            for (int i = first; i < first + 6; ++i) window += "w" + std::to_string(i) + " ";
            GADContent one(1);
            one.updateContentWithText(window);
            everyWindow.push_back(hashes(one).at(0));
        }
    });
    std::sort(everyWindow.begin(), everyWindow.end());
    // Skipping the first sorted entry leaves out the smallest hash, the one that had to give way.
    // The kept list is not sorted here, so this also checks its order.
    EXPECT_EQ(kept, std::vector<std::uint64_t>(everyWindow.begin() + 1, everyWindow.end()));
    // Ten shingles are 40 bytes, which Base64 writes as 14 groups of 4 characters. A single
    // shingle is 4 bytes: 8 characters with two padding signs.
    EXPECT_EQ(eleven->fingerprint().size(), 56u);
    EXPECT_EQ(record(1, "a1 a2 a3 a4 a5 a6")->fingerprint().size(), 8u);
    EXPECT_EQ(record(1, "a1 a2 a3 a4 a5 a6")->fingerprint().substr(6), "==");
}

TEST_F(ContentFingerprintTest, ScoreFavoursLongAndRecentTextAndDecidesRecomputation) {
    onDevice([&] {
        GADContent content(5);
        content.updateContentWithText("tiny\nbits");
        // Both lines have four characters, below the minimum, so they add no length and the score
        // is just the sequence number 5.
        EXPECT_EQ(content.contentTotalLength(), 0u);
        EXPECT_EQ(content.score(), 5);
        EXPECT_EQ(content.fingerprint(), "");

        content.updateContentWithText("one two three four five six seven");
        // The text has 33 characters; with both weights at 1 the score is length plus sequence
        // number.
        EXPECT_EQ(content.score(), 33 + 5);
        EXPECT_EQ(content.fingerprint(), "3UTyAo6LgsA=");
        content.updateContentWithText("abcdef");
        // Lengths add up over calls: 33 + 6 = 39. The shingles do too, two from the first text and
        // one from "abcdef".
        EXPECT_EQ(content.contentTotalLength(), 39u);
        EXPECT_EQ(content.shingleCount(), 3u);
        EXPECT_NE(content.fingerprint(), "3UTyAo6LgsA=");

        content.deductServedPenalty();
        // 39 + 5 = 44, and one serving costs 100, so the score may go below zero.
        EXPECT_EQ(content.score(), 44 - 100);
    });

    // Only text that raises the score is taken in. With length not weighed a
    // record's later paragraphs cannot raise it, so they leave its shingles
    // and fingerprint as they were, though taking them changes both (as the
    // record with the default weights shows).
    const std::string first = "one two three four five six seven", later = "eight nine ten eleven twelve thirteen";
    std::string takesBoth;
    onDevice([&] {
        GADContent content(5);
        content.updateContentWithText(first);
        content.updateContentWithText(later);
        takesBoth = content.fingerprint();
    });
    // Shows that the later text would change the fingerprint if taken in; without this the
    // equality checks below would prove little.
    EXPECT_NE(takesBoth, "3UTyAo6LgsA=");
    setting("content_length_weight", Value("0"));
    onDevice([&] {
        GADContent content(5);
        content.updateContentWithText(first);
        EXPECT_EQ(content.score(), 5);
        // The first paragraph is hashed even though its length adds nothing to the score.
        EXPECT_EQ(content.fingerprint(), "3UTyAo6LgsA=");
        content.updateContentWithText(later);
        // The length still grows to 33 + 37 = 70 for text that is not hashed, so the total length
        // does not tell what the fingerprint covers.
        EXPECT_EQ(content.contentTotalLength(), first.size() + later.size());
        EXPECT_EQ(content.score(), 5);
        EXPECT_EQ(content.shingleCount(), 2u);
        EXPECT_EQ(content.fingerprint(), "3UTyAo6LgsA=");
    });
}

TEST_F(ContentFingerprintTest, SettingsAreCheckedBeforeUse) {
    struct Case {
        const char* key;
        Value value;
        std::uint32_t maximumShingleCount, minimumParagraphLength, shingleLength;
        std::int32_t ageWeight, lengthWeight;
    };
    // Rejected values fall back to the defaults 10, 6, 6, 1 and 1. 4294967296 is one more than 32
    // unsigned bits hold, and 3000000000 is above the signed maximum of 2147483647. Fractions are
    // cut, so 2.9 becomes 2. A shingle length of 0 is refused, and a weight of "nan" becomes 0
    // instead of the default.
    const Case cases[] = {
        {"maximum_shingle_count", Value("3"), 3, 6, 6, 1, 1},
        {"maximum_shingle_count", Value("-3"), 10, 6, 6, 1, 1},
        {"maximum_shingle_count", Value("4294967296"), 10, 6, 6, 1, 1},
        {"minimum_paragraph_length", Value(2.9), 10, 2, 6, 1, 1},
        {"minimum_paragraph_length", Value(Array{Value(1)}), 10, 6, 6, 1, 1},
        {"shingle_length", Value("0"), 10, 6, 6, 1, 1},
        {"shingle_length", Value("abc"), 10, 6, 6, 1, 1},
        {"content_age_weight", Value("-7"), 10, 6, 6, -7, 1},
        {"content_length_weight", Value("3000000000"), 10, 6, 6, 1, 1},
        {"content_length_weight", Value("nan"), 10, 6, 6, 1, 0},
    };
    for (const Case& c : cases) {
        onDevice([&] {
            auto defaults = NSUserDefaults::standardUserDefaults();
            // Clears all five keys first, since the value of the previous case would otherwise
            // still be stored and spoil this one.
            for (const char* key : {"maximum_shingle_count", "minimum_paragraph_length", "shingle_length",
                                    "content_age_weight", "content_length_weight"})
                defaults->removeObjectForKey(std::string("/vozodo/ads/") + key);
            defaults->setObject(c.value, std::string("/vozodo/ads/") + c.key);
            GADContent content(1);
            std::string what = std::string(c.key) + " " + c.value.description();
            EXPECT_EQ(content.maximumShingleCount(), c.maximumShingleCount) << what;
            EXPECT_EQ(content.minimumParagraphLength(), c.minimumParagraphLength) << what;
            EXPECT_EQ(content.shingleLength(), c.shingleLength) << what;
            EXPECT_EQ(content.contentAgeWeight(), c.ageWeight) << what;
            EXPECT_EQ(content.contentLengthWeight(), c.lengthWeight) << what;
        });
    }
    // A maximum of 0 keeps nothing; a huge weight wraps the score without harm.
    setting("shingle_length", Value("6"));
    setting("maximum_shingle_count", Value("0"));
    setting("content_length_weight", Value("2147483647"));
    // 33 * 2147483647 is 70866960351, far beyond 32 bits, and the sequence number alone is already
    // above the signed maximum.
    auto empty = record(4000000000u, "one two three four five six seven");
    EXPECT_EQ(empty->shingleCount(), 0u);
    EXPECT_EQ(empty->fingerprint(), "");
}

TEST_F(ContentFingerprintTest, RangeSettingsReplaceTheCharacterClasses) {
    struct Case {
        // The JSON is a list of pairs, each a first code point and a length, not a first and a
        // last.
        const char* json;
        bool valid;
    };
    // An empty list is valid, but one bad entry rejects the whole text. 9007199254740993 is 2^53 +
    // 1, which a double cannot hold exactly.
    const Case cases[] = {
        {"[[19968, 20941], [12352, 96]]", true},
        {"[]", true},
        {"[[19968]]", false},
        {"[[19968, 1, 2]]", false},
        {"[[\"a\", 1]]", false},
        {"{\"a\": 1}", false},
        {"12", false},
        {"[[1e300, 1]]", false},
        {"[[9007199254740993, 1]]", false},
        {"not json", false},
        {"[[-5, 10], [1114100, 100]]", true},
    };
    for (const Case& c : cases) EXPECT_EQ(GADCharacterSetFromUnicodeRanges(c.json).has_value(), c.valid) << c.json;
    // Ranges are cut to valid code points. -5 with length 10 covers -5 to 4, leaving 0 to 4, so 5
    // is outside. The second range would run to 1114199 and stops at 0x10FFFF, which is 1114111.
    auto clipped = GADCharacterSetFromUnicodeRanges("[[-5, 10], [1114100, 100]]");
    EXPECT_TRUE(clipped->characterIsMember(0));
    EXPECT_TRUE(clipped->characterIsMember(4));
    EXPECT_FALSE(clipped->characterIsMember(5));
    EXPECT_TRUE(clipped->characterIsMember(0x10FFFF));

    // Only ideographs and hiragana are single-character tokens now; katakana
    // are letters again and run together.
    setting("character_delimited_unicode_range", Value("[[19968, 20941], [12352, 96]]"));
    onDevice([] { GADCharacterSets::sharedInstance()->updateCharacterSets(); });
    EXPECT_EQ(tokens("\u6211\u3072\u30ab\u30ca"), (std::vector<std::string>{"\u6211", "\u3072", "\u30ab\u30ca"}));
    // An invalid list falls back to the built-in set and stays stored.
    setting("character_delimited_unicode_range", Value("[[19968]]"));
    onDevice([] { GADCharacterSets::sharedInstance()->updateCharacterSets(); });
    EXPECT_EQ(tokens("\u30ab\u30ca"), (std::vector<std::string>{"\u30ab", "\u30ca"}));
    onDevice([] {
        EXPECT_EQ(NSUserDefaults::standardUserDefaults()->objectForKey("/vozodo/ads/character_delimited_unicode_range"),
                  Value("[[19968]]"));
    });
    // Only digits form words.
    setting("space_delimited_unicode_range", Value("[[48, 10]]"));
    onDevice([] { GADCharacterSets::sharedInstance()->updateCharacterSets(); });
    EXPECT_EQ(tokens("abc 123x45"), (std::vector<std::string>{"123", "45"}));
}

}  // namespace
