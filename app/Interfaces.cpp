/*
 * Builds the bubble cells in code and registers them under the interface names the queue loads.
 * Both variants share one builder and differ only in their layout table. The builder makes a
 * controller and a cell, fills the cell's content view, wires the link button to the controller,
 * and returns the controller as the single top-level object.
 */
#include "app/Interfaces.h"

#include "app/Bubble.h"
#include "app/BubbleController.h"
#include "app/BubbleQueueController.h"
#include "platform/foundation/NSBundle.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"

namespace {

// A bubble's layout, in points: the thumbnail on the left, three lines of
// text beside it, the link button on the right.
struct BubbleLayout {
    CGRect cell;
    CGRect thumb;
    CGRect type;
    CGRect info;
    CGRect savedIn;
    CGRect link;
};

// Values are matched to the BubbleLayout fields by position, so their order matters. The cell's
// height, 70 here, is what the queue measures for its rows, and the thumbnail fills it with a
// margin of 5 on each side.
constexpr BubbleLayout kPhoneLayout{
    {{0, 0}, {320, 70}},  {{5, 5}, {60, 60}},     {{75, 6}, {165, 20}},
    {{75, 26}, {165, 20}}, {{75, 48}, {165, 16}}, {{250, 10}, {60, 50}},
};

constexpr BubbleLayout kPadLayout{
    {{0, 0}, {768, 120}},  {{10, 10}, {100, 100}},  {{125, 14}, {460, 30}},
    {{125, 48}, {460, 30}}, {{125, 86}, {460, 22}}, {{630, 15}, {120, 90}},
};

Array loadBubble(const BubbleLayout& layout) {
    auto controller = std::make_shared<BubbleController>();
    auto cell = std::make_shared<Bubble>(layout.cell);
    // The queue dequeues cells by this same constant; with a different identifier no cell would be
    // found for reuse.
    cell->setReuseIdentifier(BubbleQueueController::kReuseIdentifier);
    const auto& content = cell->contentView();

    auto thumb = std::make_shared<UIImageView>(layout.thumb);
    // Keeps the thumbnail's proportions: a 4:3 picture in the phone's 60 × 60 frame shows as 60 ×
    // 45.
    thumb->setContentMode(UIViewContentMode::ScaleAspectFit);
    content->addSubview(thumb);
    cell->setThumbView(thumb);

    // Each label goes into the content view and is also returned, so the cell can keep it for
    // later filling.
    auto label = [&](CGRect frame) {
        auto l = std::make_shared<UILabel>(frame);
        l->setBackgroundColor(UIColor::clearColor());
        content->addSubview(l);
        return l;
    };
    cell->setTypeLabel(label(layout.type));
    cell->setInfoLabel(label(layout.info));
    cell->setSavedInLabel(label(layout.savedIn));

    auto link = std::make_shared<UIButton>(UIButtonType::Custom);
    link->setFrame(layout.link);
    link->addTarget(controller, &BubbleController::clickLink, UIControlEventTouchUpInside);
    content->addSubview(link);
    cell->setLinkButton(link);

    controller->setView(cell);
    // The queue takes the front object as its controller and rejects one without a view, so the
    // view is set before this.
    return Array{Value(controller)};
}

}  // namespace

Array loadBubbleInterface(const std::shared_ptr<NSObject>&) { return loadBubble(kPhoneLayout); }

Array loadBubbleInterfacePad(const std::shared_ptr<NSObject>&) { return loadBubble(kPadLayout); }

void registerBubbleInterfaces(NSBundle& bundle) {
    bundle.registerInterface(BubbleQueueController::kBubbleInterface, loadBubbleInterface);
    bundle.registerInterface(BubbleQueueController::kBubbleInterfacePad, loadBubbleInterfacePad);
}
