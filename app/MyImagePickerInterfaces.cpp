/*
 * Builds in code the views that the picker's screens load by interface name. Registration ties
 * each name to a builder, so it has to run before the first load. A load checks the name, then
 * hands the owner to the bundle; the builder creates the views, stores them in the owner's outlets
 * and returns the top-level objects. Builders that need a particular owner class raise an
 * exception for a different one.
 */
#include "app/MyImagePickerInterfaces.h"

#include "app/MIPAlbumContentsTableViewCell.h"
#include "app/MIPAlbumContentsViewController.h"
#include "app/MIPAssetsDataIsInaccessibleViewController.h"
#include "app/MIPRootViewController.h"
#include "app/MyImagePickerController.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSError.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITextView.h"
#include "platform/uikit/UIToolbar.h"

namespace {

// A grid row: four thumbnails with 4 points around each.
constexpr CGFloat kThumbnailGap = 4;
// Serves as the row height and also as the distance from one thumbnail's left edge to the next, so
// changing it moves both.
constexpr CGFloat kGridRowHeight = MIPThumbnailImageView::kSide + kThumbnailGap;
constexpr CGFloat kAlbumRowHeight = 57;

// Casts the owner to the class a builder needs. A wrong class or a null owner raises an exception
// that names the interface and the class found ("nil" for null), so a builder using this never
// continues without its owner.
template <class T>
std::shared_ptr<T> ownerAs(const std::shared_ptr<NSObject>& owner, const std::string& file) {
    auto typed = std::dynamic_pointer_cast<T>(owner);
    if (!typed) {
        throw NSException(NSInternalInconsistencyException, "The \"" + file +
                                                                "\" interface file was loaded for an owner of class " +
                                                                (owner ? owner->className() : std::string("nil")));
    }
    return typed;
}

Array loadMyImagePicker(const std::shared_ptr<NSObject>& owner) {
    auto picker = ownerAs<MyImagePickerController>(owner, "MyImagePicker");
    // The photos show through both bars.
    picker->navigationBar()->setTranslucent(true);
    picker->toolbar()->setTranslucent(true);
    // The bars belong to the owner already, so there is no new top-level object to return.
    return {};
}

Array loadRootViewController(const std::shared_ptr<NSObject>& owner) {
    auto controller = ownerAs<MIPRootViewController>(owner, "MIPRootViewController");
    auto table = std::make_shared<UITableView>(UIScreen::mainScreen()->applicationFrame(), UITableViewStyle::Plain);
    table->setRowHeight(kAlbumRowHeight);
    controller->setTableView(table);
    return {Value(table)};
}

Array loadAlbumContentsViewController(const std::shared_ptr<NSObject>& owner) {
    auto controller = ownerAs<MIPAlbumContentsViewController>(owner, "MIPAlbumContentsViewController");
    auto table = std::make_shared<UITableView>(UIScreen::mainScreen()->applicationFrame(), UITableViewStyle::Plain);
    table->setRowHeight(kGridRowHeight);
    // The gap between rows is already part of the row height, so no line is drawn there.
    table->setSeparatorStyle(UITableViewCellSeparatorStyle::None);
    controller->setTableView(table);
    return {Value(table)};
}

// Unlike the other builders, this one accepts any owner, because the cell is also handed back in
// the returned array.
Array loadAlbumContentsTableViewCell(const std::shared_ptr<NSObject>& owner) {
    auto cell = std::make_shared<MIPAlbumContentsTableViewCell>(
        CGRectMake(0, 0, kThumbnailGap + MIPAlbumContentsTableViewCell::kSlots * kGridRowHeight, kGridRowHeight));
    // This has to be the identifier the table asks for when it dequeues, or finished rows could
    // not be reused.
    cell->setReuseIdentifier(MIPAlbumContentsViewController::kCellIdentifier);
    std::shared_ptr<MIPThumbnailImageView> slots[MIPAlbumContentsTableViewCell::kSlots];
    for (unsigned long i = 0; i < MIPAlbumContentsTableViewCell::kSlots; ++i) {
        // Slot 0 starts at x = 4 and slot 1 at kSide + 8, each one row height further on. Half a
        // gap above and half below add up to a full gap between thumbnails of neighbouring rows.
        slots[i] = std::make_shared<MIPThumbnailImageView>(
            CGRectMake(kThumbnailGap + static_cast<CGFloat>(i) * kGridRowHeight, kThumbnailGap / 2,
                       MIPThumbnailImageView::kSide, MIPThumbnailImageView::kSide));
        // Thumbnails take touches, unlike plain image views.
        slots[i]->setUserInteractionEnabled(true);
        cell->contentView()->addSubview(slots[i]);
    }
    cell->setPhoto1(slots[0]);
    cell->setPhoto2(slots[1]);
    cell->setPhoto3(slots[2]);
    cell->setPhoto4(slots[3]);
    // Called only after the four photo outlets are set, the order in which UIKit wakes a loaded
    // object.
    cell->awakeFromNib();
    // Only an album contents controller has the tmpCell outlet; for another owner, or none, the
    // cast gives null and this step is skipped.
    if (auto controller = std::dynamic_pointer_cast<MIPAlbumContentsViewController>(owner))
        controller->setTmpCell(cell);
    return {Value(cell)};
}

Array loadAssetsDataIsInaccessibleViewController(const std::shared_ptr<NSObject>& owner) {
    auto controller =
        ownerAs<MIPAssetsDataIsInaccessibleViewController>(owner, "MIPAssetsDataIsInaccessibleViewController");
    CGRect frame = UIScreen::mainScreen()->applicationFrame();
    // Widths are taken from the screen with 20 points of margin on each side: a 320-point screen
    // gives 280-point views.
    CGFloat w = frame.size.width;
    auto view = std::make_shared<UIView>(frame);

    auto title = std::make_shared<UILabel>(CGRectMake(20, 20, w - 40, 30));
    title->setText("Photos Unavailable");
    title->setTextAlignment(NSTextAlignment::Center);
    view->addSubview(title);

    auto text1 = std::make_shared<UITextView>(CGRectMake(20, 60, w - 40, 150));
    text1->setEditable(false);
    view->addSubview(text1);
    auto text2 = std::make_shared<UITextView>(CGRectMake(20, 220, w - 40, 150));
    text2->setEditable(false);
    view->addSubview(text2);

    auto button = UIButton::buttonWithType(UIButtonType::RoundedRect);
    // The button is placed from the bottom edge: 44 points high with 20 below it. The second text
    // view ends at y = 370, so the two stay apart on frames at least 434 points high.
    button->setFrame(CGRectMake(20, frame.size.height - 64, w - 40, 44));
    button->setTitle("OK", UIControlStateNormal);
    button->addTarget(controller, &MIPAssetsDataIsInaccessibleViewController::dismiss, UIControlEventTouchUpInside);
    view->addSubview(button);

    // The explanation views get no text here; the controller reaches them through these outlets.
    controller->setTitleLabel(title);
    controller->setExplanationTextView1(text1);
    controller->setExplanationTextView2(text2);
    controller->setView(view);
    return {Value(view)};
}

}  // namespace

// The names are the contract with the code that loads them: a name changed here has to change at
// its callers too. The grid row uses the controller's own constant for that reason.
void registerImagePickerInterfaces(NSBundle& bundle) {
    bundle.registerInterface("MyImagePicker", loadMyImagePicker);
    bundle.registerInterface("MIPRootViewController", loadRootViewController);
    bundle.registerInterface("MIPAlbumContentsViewController", loadAlbumContentsViewController);
    bundle.registerInterface(MIPAlbumContentsViewController::kRowInterface, loadAlbumContentsTableViewCell);
    bundle.registerInterface("MIPAssetsDataIsInaccessibleViewController", loadAssetsDataIsInaccessibleViewController);
}

Array loadImagePickerInterface(const std::string& name, const std::shared_ptr<NSObject>& owner) {
    NSBundle& bundle = NSBundle::mainBundle();
    if (!bundle.hasInterface(name)) {
        throw NSException(NSInternalInconsistencyException, "Could not load NIB in bundle with name '" + name + "'");
    }
    return bundle.loadNibNamed(name, owner);
}
