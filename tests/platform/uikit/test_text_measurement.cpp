#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UILabel.h"

namespace {

TEST(UIFontTest, MetricsFollowTheSizeAndTheFace) {
    auto regular = UIFont::systemFontOfSize(20);
    EXPECT_DOUBLE_EQ(regular->characterAdvance(), 10);
    EXPECT_DOUBLE_EQ(regular->lineHeight(), 24);
    EXPECT_DOUBLE_EQ(regular->ascender() - regular->descender(), regular->lineHeight());
    EXPECT_FALSE(regular->isBold());

    auto bold = UIFont::boldSystemFontOfSize(20);
    EXPECT_TRUE(bold->isBold());
    EXPECT_DOUBLE_EQ(bold->characterAdvance(), 11);
    EXPECT_DOUBLE_EQ(bold->lineHeight(), 24);

    auto bigger = bold->fontWithSize(40);
    EXPECT_EQ(bigger->fontName(), bold->fontName());
    EXPECT_DOUBLE_EQ(bigger->characterAdvance(), 22);

    auto named = UIFont::fontWithNameSize("Serif-BoldItalic", 10);
    ASSERT_TRUE(named);
    EXPECT_TRUE(named->isBold());
    EXPECT_EQ(named->familyName(), "Serif");
    EXPECT_EQ(UIFont::fontWithNameSize("", 10), nullptr);
    EXPECT_DOUBLE_EQ(UIFont::systemFontOfSize(-3)->pointSize(), 0);
}

TEST(TextMeasurementTest, OneLineIsAsWideAsItsCharactersAndBreaksOnlyAtNewlines) {
    auto font = UIFont::systemFontOfSize(20);  // 10 per character, 24 per line
    EXPECT_EQ(sizeWithFont("Hello", font), CGSizeMake(50, 24));
    EXPECT_EQ(sizeWithFont("ab\ncde", font), CGSizeMake(30, 48));
    // Characters, not bytes: "é" and "✓" are one each; a stray byte is one too.
    EXPECT_EQ(sizeWithFont("h\xC3\xA9llo \xE2\x9C\x93", font), CGSizeMake(70, 24));
    EXPECT_EQ(characterCountForMetrics("a\xFF" "b\xE2\x9C"), 5u);
    EXPECT_EQ(sizeWithFont("", font), CGSizeZero);
    EXPECT_EQ(sizeWithFont("abc", nullptr), CGSizeZero);
    // Fractions round up to whole points: 3 × 3.5 = 10.5, 1.2 × 7 = 8.4.
    EXPECT_EQ(sizeWithFont("abc", UIFont::systemFontOfSize(7)), CGSizeMake(11, 9));
    // ... but whole sizes stay whole: 5 × 15.4 is 77 though not exactly in binary.
    EXPECT_EQ(sizeWithFont("Hello", UIFont::boldSystemFontOfSize(28)), CGSizeMake(77, 34));
}

struct WrapCase {
    std::string text;
    CGFloat width, height;
    NSLineBreakMode mode;
    std::vector<std::string> lines;
    CGSize size;
};

TEST(TextMeasurementTest, ConstrainedTextWrapsAndStopsAtTheLastWholeLine) {
    auto font = UIFont::systemFontOfSize(10);  // 5 per character, 12 per line
    const CGFloat any = CGFLOAT_MAX;
    const auto word = NSLineBreakMode::ByWordWrapping;
    const std::vector<WrapCase> cases = {
        // Breaks at the space; the space at the break takes no room.
        {"the quick brown fox", 50, any, word, {"the quick", "brown fox"}, CGSizeMake(45, 24)},
        {"the quick brown fox", 50, 12, word, {"the quick", "brown fox"}, CGSizeMake(45, 12)},
        {"the quick brown fox", 50, 35, word, {"the quick", "brown fox"}, CGSizeMake(45, 24)},
        // Too little height still shows one line.
        {"the quick brown fox", 50, 5, word, {"the quick", "brown fox"}, CGSizeMake(45, 12)},
        // A word longer than a line is cut where the line ends.
        {"abcdefghijkl", 25, any, word, {"abcde", "fghij", "kl"}, CGSizeMake(25, 36)},
        {"ab abcdefghijkl", 25, any, word, {"ab", "abcde", "fghij", "kl"}, CGSizeMake(25, 48)},
        {"the quick", 20, any, NSLineBreakMode::ByCharWrapping, {"the ", "quic", "k"}, CGSizeMake(20, 36)},
        // Truncating modes wrap like words.
        {"aa bb", 10, any, NSLineBreakMode::ByTruncatingTail, {"aa", "bb"}, CGSizeMake(10, 24)},
        // Trailing spaces take no room, leading ones do; empty paragraphs are lines.
        {"ab   ", any, any, word, {"ab"}, CGSizeMake(10, 12)},
        {"  ab", any, any, word, {"  ab"}, CGSizeMake(20, 12)},
        {"a\n\nb", any, any, word, {"a", "", "b"}, CGSizeMake(5, 36)},
        // A width under one character still moves on, one character a line.
        {"abc", 2, any, word, {"a", "b", "c"}, CGSizeMake(2, 36)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\" in " + std::to_string(c.width));
        EXPECT_EQ(linesWithFont(c.text, font, c.width, c.mode), c.lines);
        EXPECT_EQ(sizeWithFontConstrainedToSizeLineBreakMode(c.text, font, CGSizeMake(c.width, c.height), c.mode),
                  c.size);
    }
}

TEST(TextMeasurementTest, LabelsFitTheirTextInTheirFont) {
    UILabel label;
    ASSERT_TRUE(label.font());
    EXPECT_DOUBLE_EQ(label.font()->pointSize(), UIFont::labelFontSize());
    EXPECT_EQ(label.sizeThatFits(CGSizeMake(100, 100)), CGSizeZero);

    label.setFont(UIFont::systemFontOfSize(10));
    label.setText("the quick brown fox");
    EXPECT_EQ(label.sizeThatFits(CGSizeMake(50, 0)), CGSizeMake(95, 12));  // one line ignores the width

    label.setNumberOfLines(0);
    EXPECT_EQ(label.sizeThatFits(CGSizeMake(50, 0)), CGSizeMake(45, 24));
    label.setText("aa bb cc dd");
    label.setNumberOfLines(2);
    EXPECT_EQ(label.sizeThatFits(CGSizeMake(10, 0)), CGSizeMake(10, 24));

    label.setNumberOfLines(1);
    label.setFrame(CGRectMake(7, 9, 1, 1));
    label.sizeToFit();
    EXPECT_EQ(label.frame(), CGRectMake(7, 9, 55, 12));

    label.setFont(nullptr);
    EXPECT_DOUBLE_EQ(label.font()->pointSize(), UIFont::labelFontSize());
}

}  // namespace
