/*
 * Checks ad sizes, ad types and correlation numbers by feeding fixed inputs to the library and
 * comparing the results. Most size tests walk a table of cases, with a trace naming the failing
 * row. Anything that depends on the screen or the key window runs inside a simulated device, which
 * is a 320 x 568 phone unless the pad facts replace it. Results are captured by reference inside
 * the device's run call and checked after it returns. The correlator is tested twice, once with
 * scripted draws and once with its own random source.
 */
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "ads/foundation/GADDeviceFixture.h"
#include "ads/loading/GADAdSize.h"
#include "ads/loading/GADAdType.h"
#include "ads/loading/GADCorrelator.h"
#include "platform/foundation/NSValue.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIGeometry.h"

namespace {

using adstest::HostDevice;

DeviceFacts phone() { return DeviceFacts{}; }  // 320 x 568 points

DeviceFacts pad() {
    DeviceFacts facts;
    facts.model = "iPad";
    facts.idiom = UIUserInterfaceIdiom::Pad;
    facts.screenWidth = 768;
    facts.screenHeight = 1024;
    return facts;
}

TEST(AdSizeTest, SizesForCGSizesPickTheStandardConstants) {
    struct Case {
        CGSize size;
        GADAdSize expected;
    };
    // The lookup goes by exact size: 320 x 50 gives the banner constant, while 321 x 50, one point
    // wider, gives a custom size with the same numbers. Zero is a legal custom size; -1 x -1 is
    // the invalid one.
    const std::vector<Case> cases{
        {{320, 50}, kGADAdSizeBanner},
        {{728, 90}, kGADAdSizeLeaderboard},
        {{-1, -1}, kGADAdSizeInvalid},
        {{321, 50}, {{321, 50}, GADAdSizeFlagCustom}},
        {{0, 0}, {{0, 0}, GADAdSizeFlagCustom}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(NSStringFromCGSize(c.size));
        EXPECT_TRUE(GADAdSizeIsEqual(GADAdSizeForCGSize(c.size), c.expected));
    }
}

TEST(AdSizeTest, SizesOnPhoneAndPad) {
    struct Case {
        const char* name;
        GADAdSize size;
        CGSize onPhone;
        CGSize onPad;
    };
    // Height follows the device for the smart sizes: 50 points upright and 32 turned on the phone,
    // but 90 either way on the pad, or 66 for the skinny ones. Flags 0x03 keep the given height of
    // 77, whereas 0x02 alone converts to zero.
    const std::vector<Case> cases{
        {"banner", kGADAdSizeBanner, {320, 50}, {320, 50}},
        {"smart portrait", kGADAdSizeSmartBannerPortrait, {320, 50}, {768, 90}},
        {"smart landscape", kGADAdSizeSmartBannerLandscape, {568, 32}, {1024, 90}},
        {"skinny portrait", kGADAdSizeSmartBannerSkinnyPortrait, {320, 50}, {768, 66}},
        {"skinny landscape", kGADAdSizeSmartBannerSkinnyLandscape, {568, 32}, {1024, 66}},
        {"full width with its own height", {{0, 77}, 0x03}, {320, 77}, {768, 77}},
        {"full width alone", {{0, 77}, 0x02}, {0, 0}, {0, 0}},
        {"fluid with a size", GADAdSizeMakeFluid(320, 120), {320, 120}, {320, 120}},
        {"fluid: the key window's width", kGADAdSizeFluid, {320, 1}, {768, 1}},
        {"custom", {{100, 40}, 0x01}, {100, 40}, {100, 40}},
        {"invalid", kGADAdSizeInvalid, {0, 0}, {0, 0}},
        {"no flags, not standard", {{100, 40}, 0}, {0, 0}, {0, 0}},
    };
    for (bool onPad : {false, true}) {
        HostDevice host(onPad ? pad() : phone());
        // The key window must be up before any conversion, because the plain fluid size takes its
        // width from it.
        host.showKeyWindow();
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (onPad ? " on a pad" : " on a phone"));
            CGSize size;
            host.device.run([&] { size = GADAdSizeToCGSize(c.size); });
            EXPECT_EQ(size, onPad ? c.onPad : c.onPhone);
        }
    }
}

TEST(AdSizeTest, ValidityAgainstThePortraitScreen) {
    HostDevice host(phone());
    struct Case {
        GADAdSize size;
        bool valid;
        const char* message;
    };
    // The phone's screen stays upright at 320 x 568. A 500 x 300 ad is too wide for it, yet turned
    // to 300 x 500 it fits, so it passes. 600 x 600 fits neither way, and its message quotes both
    // sizes.
    const std::vector<Case> cases{
        {kGADAdSizeInvalid, false, "Invalid ad size."},
        {kGADAdSizeFluid, true, ""},
        {{{500, 300}, 0x01}, true, ""},  // fits only when turned
        {{{600, 600}, 0x01},
         false,
         "Not enough space to show ad with custom size, {600, 600}. Please use a size that fits the current screen "
         "bounds of {320, 568}."},
        {{{0, 77}, 0x02}, true, ""},  // converts to the zero size, which fits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(GADAdSizeDescription(c.size));
        // A new error for each row, so that a code left by an earlier failure can't satisfy a
        // later check.
        NSError error{};
        bool valid = false;
        host.device.run([&] { valid = GADAdSizeIsValid(c.size, &error); });
        EXPECT_EQ(valid, c.valid);
        if (!c.valid) {
            EXPECT_EQ(error.code, 3);
            EXPECT_EQ(error.localizedDescription(), c.message);
        }
    }
}

TEST(AdSizeTest, DescriptionsAndBoxes) {
    EXPECT_EQ(GADAdSizeDescription(kGADAdSizeSmartBannerSkinnyLandscape), "kGADAdSizeSmartBannerSkinnyLandscape");
    EXPECT_EQ(GADAdSizeDescription({{0, 77}, 0x03}), "Full width GADAdSize with height: 77.000000");
    EXPECT_EQ(GADAdSizeDescription({{321, 50}, 0x01}), "Custom GADAdSize: {321, 50}");
    EXPECT_EQ(GADAdSizeDescription(GADAdSizeMakeFluid(10, 20)), "Fluid GADAdSize: {10, 20}");
    // Flags with no wording of their own are printed in hexadecimal without a prefix: 0x40 shows
    // as 40, not 64.
    EXPECT_EQ(GADAdSizeDescription({{10, 20}, 0x40}), "GADAdSize: {10, 20}, 40");

    // The half point shows that boxing keeps fractions; a round trip through whole numbers would
    // return 321 and fail.
    const GADAdSize custom{{321.5, 50}, 0x01};
    EXPECT_TRUE(GADAdSizeIsEqual(GADAdSizeUnboxValue(GADAdSizeBoxValue(custom)), custom));
    // A boxed plain size is no ad size.
    auto sizeBox = std::make_shared<NSValue>("{CGSize=ff}", std::vector<std::uint8_t>(8, 0));
    EXPECT_TRUE(GADAdSizeIsEqual(GADAdSizeUnboxValue(sizeBox), kGADAdSizeInvalid));
    EXPECT_TRUE(GADAdSizeIsEqual(GADAdSizeUnboxValue(nullptr), kGADAdSizeInvalid));
}

TEST(AdSizeTest, SizeStrings) {
    struct Case {
        std::optional<std::string> text;
        CGSize size;
    };
    // Spaces around the numbers are accepted. A missing text, a missing half or a word gives the
    // zero size, and so do infinity, not-a-number and 1e39, which is too large for a float.
    const std::vector<Case> cases{
        {"320x50", {320, 50}}, {" 300 x 250 ", {300, 250}}, {std::nullopt, {0, 0}}, {"320", {0, 0}},
        {"axb", {0, 0}},       {"infx50", {0, 0}},          {"1e39x5", {0, 0}},      {"nanx5", {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.value_or("(none)"));
        EXPECT_EQ(GADCGSizeFromSizeString(c.text), c.size);
    }
}

TEST(AdTypeTest, EqualTypesHashAlike) {
    // These three are built in different ways but must compare equal, since they share the invalid
    // size.
    auto interstitial = GADAdType::interstitialAdType();
    auto video = GADAdType::initForRewardBasedVideoAd();
    auto invalidBanner = GADAdType::bannerAdTypeForSize(kGADAdSizeInvalid);
    auto banner = GADAdType::bannerAdTypeForSize(kGADAdSizeBanner);
    // Negative and positive zero compare equal as numbers but differ in their bits, so a hash over
    // the raw bytes would break the rule that equal types hash alike.
    auto negativeZero = GADAdType::bannerAdTypeForSize({{-0.0, 50}, 0x01});
    auto zero = GADAdType::bannerAdTypeForSize({{0.0, 50}, 0x01});

    const std::vector<std::pair<std::shared_ptr<GADAdType>, std::shared_ptr<GADAdType>>> equal{
        {interstitial, GADAdType::interstitialAdType()}, {interstitial, video}, {interstitial, invalidBanner},
        {negativeZero, zero}, {banner, GADAdType::bannerAdTypeForSize(kGADAdSizeBanner)}};
    for (const auto& [a, b] : equal) {
        SCOPED_TRACE(a->description() + " / " + b->description());
        EXPECT_TRUE(a->isEqual(b));
        EXPECT_EQ(a->hash(), b->hash());
    }
    // Every interstitial, and every type of the invalid size it carries, hashes to 1.
    for (const auto& type : {interstitial, video, invalidBanner}) EXPECT_EQ(type->hash(), 1u) << type->description();
    EXPECT_FALSE(banner->isEqual(interstitial));
    // Comparing with an object of another class must answer false, not treat it as an ad type.
    EXPECT_FALSE(banner->isEqual(std::make_shared<NSObject>()));
    EXPECT_EQ(interstitial->description(), "GADAdType interstitial type");
    EXPECT_EQ(banner->description(), "GADAdType banner with size: kGADAdSizeBanner");
}

TEST(CorrelatorTest, AResetAlwaysChangesTheNumberWithinItsRange) {
    Simulator sim;
    Device& device = sim.addDevice();
    // Scripted draws: the first makes the number, each later one a reset.
    std::deque<std::uint32_t> draws{0, 0, 1, 4294967291u, 4294967291u, 7};
    std::vector<std::uint32_t> numbers;
    device.run([&] {
        // The expected numbers are the draw plus 2, plus one more when that is at or above the
        // current number. With 4 current, 4294967291 gives 4294967293 and moves up to 4294967294;
        // drawn again, it stays at 4294967293, below the current one.
        auto correlator = std::make_shared<GADCorrelator>([&](std::uint32_t bound) {
            // A draw must lie below the bound asked for, or the script would feed the correlator a
            // value no real source could return.
            EXPECT_GT(bound, draws.front());
            const auto d = draws.front();
            draws.pop_front();
            return d;
        });
        numbers.push_back(correlator->correlationID());
        // Five resets and the construction use up the six scripted draws, one each. Change the
        // loop and the list together.
        for (int i = 0; i < 5; ++i) {
            correlator->reset();
            numbers.push_back(correlator->correlationID());
        }
    });
    // 2 is taken, so the lowest draw moves past it; the highest reaches the top.
    EXPECT_EQ(numbers, (std::vector<std::uint32_t>{2, 3, 4, 4294967294u, 4294967293u, 9}));
    for (std::size_t i = 1; i < numbers.size(); ++i) EXPECT_NE(numbers[i], numbers[i - 1]);
}

TEST(CorrelatorTest, RandomNumbersStayInRange) {
    Simulator sim;
    Device& device = sim.addDevice();
    device.run([&] {
        auto correlator = std::make_shared<GADCorrelator>();
        // Real draws can't be predicted, so only the rules are checked: the number stays from 2 to
        // 4294967294, and a reset never repeats the one before it.
        for (int i = 0; i < 50; ++i) {
            const auto before = correlator->correlationID();
            EXPECT_GE(before, 2u);
            EXPECT_LE(before, 4294967294u);
            correlator->reset();
            EXPECT_NE(correlator->correlationID(), before);
        }
    });
}

}  // namespace
