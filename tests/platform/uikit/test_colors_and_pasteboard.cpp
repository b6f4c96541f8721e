/*
 * Checks that colours report the colour space and components they were made with, and that the
 * general pasteboard is kept per device and outlasts a relaunch of the app.
 */
#include <gtest/gtest.h>

#include "platform/sim/Simulator.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIPasteboard.h"

namespace {

// Alpha is counted as the last component: grey colours have two, RGB colours four, and a pattern
// just one. Black is therefore {0, 1} in monochrome, not four RGB numbers, and changing the alpha
// of grey keeps it monochrome.
TEST(UIColorSpaces, ColoursKeepTheSpaceTheyWereMadeIn) {
    struct Case {
        const char* name;
        std::shared_ptr<UIColor> colour;
        CGColorSpace::Model model;
        std::vector<double> components;
    } cases[] = {
        {"white and alpha", UIColor::colorWithWhiteAlpha(0.25, 0.5), CGColorSpace::Model::Monochrome, {0.25, 0.5}},
        {"clear", UIColor::clearColor(), CGColorSpace::Model::Monochrome, {0, 0}},
        {"black", UIColor::blackColor(), CGColorSpace::Model::Monochrome, {0, 1}},
        {"rgb", UIColor::colorWithRedGreenBlueAlpha(1, 0.5, 0, 0.75), CGColorSpace::Model::RGB, {1, 0.5, 0, 0.75}},
        {"red", UIColor::redColor(), CGColorSpace::Model::RGB, {1, 0, 0, 1}},
        {"grey with new alpha", UIColor::grayColor()->colorWithAlphaComponent(0.2), CGColorSpace::Model::Monochrome,
         {0.5, 0.2}},
        {"pattern", UIColor::colorWithPatternImage(nullptr), CGColorSpace::Model::Pattern, {1}},
    };
    for (auto& c : cases) {
        EXPECT_EQ(c.colour->colorSpaceModel(), c.model) << c.name;
        EXPECT_EQ(c.colour->components(), c.components) << c.name;
        EXPECT_EQ(c.colour->numberOfComponents(), c.components.size()) << c.name;
    }
}

// Starts with no string at all, and one write brings the change count to 1.
TEST(UIPasteboard, TheGeneralPasteboardBelongsToTheDevice) {
    Simulator sim;
    Device& phone = sim.addDevice();
    Device& other = sim.addDevice();
    phone.run([] {
        auto board = UIPasteboard::generalPasteboard();
        EXPECT_FALSE(board->string());
        board->setString("copied text");
        EXPECT_EQ(board->changeCount(), 1);
        EXPECT_EQ(UIPasteboard::generalPasteboard(), board);
    });
    // The second device shares the simulator but must not see the copied text.
    other.run([] { EXPECT_FALSE(UIPasteboard::generalPasteboard()->string()); });
    // The board is fetched anew after the relaunch, so the text must come from the device and not
    // from the earlier run's pointer.
    phone.relaunch();
    phone.run([] { EXPECT_EQ(UIPasteboard::generalPasteboard()->string().value_or(""), "copied text"); });
}

}  // namespace
