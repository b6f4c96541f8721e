/*
 * Shows the photos of one album as a grid and passes the chosen ones to the delegate. Each
 * appearance ends any multi-selection, reads the album, if one is set, into assets_ and then
 * reloads the table; cells, taps and photoList_ all refer to positions in assets_. A tap either
 * sends one photo at once or adds it to or removes it from photoList_ until sendPhotos runs,
 * depending on a mode flag in the application delegate that the thumbnails read too. cancelMulti
 * is the shared way back to choosing one photo, and it empties photoList_, whose indexes would go
 * stale once the album is read again.
 */
#include "app/MIPAlbumContentsViewController.h"

#include <algorithm>
#include <cstdio>

#include "app/KivvelAppDelegate.h"
#include "app/MyImagePickerInterfaces.h"
#include "platform/assetslibrary/ALAssetsGroup.h"
#include "platform/foundation/NSError.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIToolbar.h"

namespace {

void setMultiSelectMode(bool on) {
    if (auto app = KivvelAppDelegate::shared()) app->setIsMultiSelectMode(on);
}

}  // namespace

MIPAlbumContentsViewController::MIPAlbumContentsViewController(std::string nibName) : nib_(std::move(nibName)) {}

// A controller that was set explicitly wins; once it is gone, or if none was set, the one the base
// class knows is used.
std::shared_ptr<UINavigationController> MIPAlbumContentsViewController::navigationController() const {
    if (auto nav = navigationController_.lock()) return nav;
    return UITableViewController::navigationController();
}

bool MIPAlbumContentsViewController::isPhotoViewMode() const {
    auto app = KivvelAppDelegate::shared();
    return app && app->isPhotoViewMode();
}

// ---- The view ----

void MIPAlbumContentsViewController::loadView() {
    // shared_from_this needs a shared_ptr that already owns this object, so the view cannot be
    // loaded from the constructor.
    loadImagePickerInterface(nib_, shared_from_this());
    if (!isViewLoaded()) {
        throw NSException(NSInternalInconsistencyException,
                          "The \"" + nib_ + "\" interface file did not set the view of its owner");
    }
}

void MIPAlbumContentsViewController::viewDidLoad() {
    UITableViewController::viewDidLoad();
    lastSelectedRow_ = kNoRow;
    photoList_.clear();
    assets_.clear();
    setWantsFullScreenLayout(true);
    navigationItem()->setRightBarButtonItem(makeMultiButton());
}

// Makes a new button at each call: Cancel takes the same place in the bar during multi-selection,
// and cancelMulti then puts this one back.
std::shared_ptr<UIBarButtonItem> MIPAlbumContentsViewController::makeMultiButton() {
    auto button = UIBarButtonItem::createWithImage(UIImage::imageNamed(kMultiImageName), UIBarButtonItemStyle::Plain);
    button->setTargetAction(self<MIPAlbumContentsViewController>(), &MIPAlbumContentsViewController::multiSelection);
    return button;
}

void MIPAlbumContentsViewController::viewWillAppear(bool animated) {
    UITableViewController::viewWillAppear(animated);
    // Every visit starts choosing one photo, from the album as it is now.
    cancelMulti();
    assets_.clear();
    if (!assetsGroup_) return;
    // cancelMulti has just put back savedTitle_, which nothing has filled before the first
    // multi-selection, so the album's name is set after it.
    setTitle(assetsGroup_->valueForProperty(ALAssetsGroupPropertyName).stringValue());
    assetsGroup_->setAssetsFilter(ALAssetsFilter::allPhotos());
    assetsGroup_->enumerateAssetsUsingBlock([this](const std::shared_ptr<ALAsset>& asset, std::uint64_t, bool*) {
        // The enumeration signals its end with a null asset, which must not be stored: the cells
        // dereference what assets_ holds.
        if (asset) assets_.push_back(asset);
    });
}

void MIPAlbumContentsViewController::viewDidAppear(bool animated) {
    UITableViewController::viewDidAppear(animated);
    clearHighlightedRows();
    auto table = tableView();
    table->reloadData();
    long rows = table->numberOfRowsInSection(0);
    // The newest photos are at the bottom.
    if (rows > 0) {
        table->scrollToRowAtIndexPath(NSIndexPath::indexPathForRowInSection(rows - 1, 0),
                                      UITableViewScrollPosition::Top, true);
    }
}

void MIPAlbumContentsViewController::viewDidUnload() {
    UITableViewController::viewDidUnload();
    lastSelectedRow_ = kNoRow;
    photoList_.clear();
    assets_.clear();
}

// ---- The grid ----

long MIPAlbumContentsViewController::tableViewNumberOfRowsInSection(const std::shared_ptr<UITableView>&, long) {
    // Rounds up so that a partly filled last row counts: 9 photos give (9 + 3) / 4 = 3 rows, 8
    // give 2 and an empty album gives 0.
    return static_cast<long>((assets_.size() + kPhotosPerRow - 1) / kPhotosPerRow);
}

std::shared_ptr<UITableViewCell> MIPAlbumContentsViewController::tableViewCellForRowAtIndexPath(
    const std::shared_ptr<UITableView>& tableView, const NSIndexPath& indexPath) {
    auto cell = std::dynamic_pointer_cast<MIPAlbumContentsTableViewCell>(
        tableView->dequeueReusableCellWithIdentifier(kCellIdentifier));
    if (!cell) {
        // The interface file's objects live while it hands over the cell.
        Array objects = loadImagePickerInterface(kRowInterface, shared_from_this());
        // tmpCell_ is weak, so this strong pointer must be taken before the loaded objects go.
        // Clearing the outlet afterwards lets the test below catch a later load that does not set
        // it.
        cell = tmpCell();
        setTmpCell(nullptr);
        if (!cell) {
            throw NSException(NSInternalInconsistencyException,
                              "The \"" + kRowInterface + "\" interface file did not set tmpCell");
        }
    }
    const auto row = static_cast<unsigned long>(indexPath.row());
    cell->setRowNumber(row);
    cell->setSelectionDelegate(self<MIPAlbumContentsViewController>());
    // The thumbnail is measured in pixels; the screen's scale turns that into points, so 150
    // pixels at scale 2 fill 75 points.
    const CGFloat scale = UIScreen::mainScreen()->scale();
    for (unsigned long slot = 0; slot < MIPAlbumContentsTableViewCell::kSlots; ++slot) {
        auto thumbnail = cell->photoAtSlot(slot);
        if (!thumbnail) continue;
        // Slots are counted across the row: row 2, slot 3 is photo 4 * 2 + 3 = 11.
        const unsigned long index = kPhotosPerRow * row + slot;
        // A reused cell still shows the row it showed before: every slot takes
        // this row's photo, its highlighted picture made afresh, and the
        // highlight of whether this photo is chosen.
        thumbnail->setHighlightedImage(nullptr);
        if (index < assets_.size()) {
            thumbnail->setImage(
                UIImage::imageWithCGImageScaleOrientation(assets_[index]->thumbnail(), scale, UIImageOrientation::Up));
            const bool chosen =
                std::find(photoList_.begin(), photoList_.end(), static_cast<long>(index)) != photoList_.end();
            thumbnail->setHighlighted(chosen);
            // The highlighted picture is drawn from the image, so the image has to be set first.
            // Outside multi-selection this call does nothing.
            if (chosen) thumbnail->createHighlightImageViewIfNecessary();
            thumbnail->setHidden(false);
        } else {
            // Past the album's end: nothing to show or tap.
            thumbnail->setImage(nullptr);
            thumbnail->setHighlighted(false);
            thumbnail->setHidden(true);
        }
    }
    return cell;
}

void MIPAlbumContentsViewController::clearHighlightedRows() {
    // kNoRow is the largest 32-bit value, so without this test the loop would start there and
    // count down through some two thousand million rows.
    if (lastSelectedRow_ != kNoRow && isViewLoaded()) {
        auto table = tableView();
        // Rows above the last one touched may hold chosen photos too. A row out of sight has no
        // cell to clear; it takes its highlights from photoList_ when next drawn, which is why
        // cancelMulti empties that list as well.
        for (std::int32_t row = lastSelectedRow_; row >= 0; --row) {
            auto cell = std::dynamic_pointer_cast<MIPAlbumContentsTableViewCell>(
                table->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(row, 0)));
            if (cell) cell->clearSelection();
        }
    }
    lastSelectedRow_ = kNoRow;
}

// ---- Choosing ----

std::string MIPAlbumContentsViewController::titleForSelectionCount(std::size_t count) {
    // Also reached when the last chosen photo is unchosen, which brings back the prompt
    // multiSelection began with.
    if (count == 0) return kSelectPhotosTitle;
    if (count == 1) return kOnePhotoSelectedTitle;
    char text[64];
    std::snprintf(text, sizeof text, "%d Photos selected", static_cast<int>(count));
    return text;
}

void MIPAlbumContentsViewController::showMultiPhotoAlert() {
    auto alert = std::make_shared<UIAlertView>(kMultiPhotoAlertTitle, kMultiPhotoAlertMessage, nullptr, "OK");
    alert->show();
}

void MIPAlbumContentsViewController::multiSelection() {
    // Several photos go only to a peer; with the connection gone a photo is
    // shown, one at a time.
    if (isPhotoViewMode()) {
        showMultiPhotoAlert();
        return;
    }
    setMultiSelectMode(true);
    auto me = self<MIPAlbumContentsViewController>();
    if (auto nav = navigationController()) {
        nav->setToolbarHidden(false, true);
        auto send = UIBarButtonItem::createWithTitle(kSendTitle, UIBarButtonItemStyle::Done);
        send->setTargetAction(me, &MIPAlbumContentsViewController::sendPhotos);
        // Nearly the whole bar: a bar 320 points wide gives a button of 308.
        send->setWidth(nav->toolbar()->frame().size.width - 12);
        nav->toolbar()->setItems({send});
    }
    navigationItem()->setHidesBackButton(true, true);
    auto cancel = UIBarButtonItem::createWithBarButtonSystemItem(UIBarButtonSystemItem::Cancel);
    cancel->setTargetAction(me, &MIPAlbumContentsViewController::cancelMulti);
    navigationItem()->setRightBarButtonItem(cancel);
    // Saved before the next line overwrites it, for cancelMulti to put back.
    savedTitle_ = title();
    setTitle(kSelectPhotosTitle);
}

void MIPAlbumContentsViewController::cancelMulti() {
    setMultiSelectMode(false);
    if (auto nav = navigationController()) nav->setToolbarHidden(true, true);
    navigationItem()->setHidesBackButton(false, true);
    navigationItem()->setRightBarButtonItem(makeMultiButton());
    setTitle(savedTitle_);
    photoList_.clear();
    clearHighlightedRows();
}

void MIPAlbumContentsViewController::albumContentsTableViewCellSelectedPhotoAtIndex(
    const std::shared_ptr<MIPAlbumContentsTableViewCell>& cell, unsigned long index) {
    if (!cell) return;
    const unsigned long row = cell->rowNumber();
    const unsigned long assetIndex = kPhotosPerRow * row + index;
    // Ignores a slot past the album's end: with 9 photos, row 2 slot 1 gives index 9, which is not
    // below 9.
    if (assetIndex >= assets_.size()) return;
    const long chosen = static_cast<long>(assetIndex);
    if (KivvelAppDelegate::runningAppIsMultiSelectMode()) {
        // A second tap unchooses the photo. The others keep their order, and a photo chosen again
        // goes to the end.
        auto it = std::find(photoList_.begin(), photoList_.end(), chosen);
        if (it != photoList_.end()) {
            photoList_.erase(it);
        } else {
            photoList_.push_back(chosen);
        }
        // Keeps the greatest row touched, so that clearHighlightedRows covers the rows above it.
        // As kNoRow is the largest value, the comparison alone would never replace it.
        if (lastSelectedRow_ == kNoRow || lastSelectedRow_ < static_cast<std::int64_t>(row)) {
            lastSelectedRow_ = static_cast<std::int32_t>(row);
        }
        setTitle(titleForSelectionCount(photoList_.size()));
    } else {
        photoList_ = {chosen};
        sendPhotos();
    }
}

void MIPAlbumContentsViewController::sendPhotos() {
    // The connection may have gone since multi-selection began, so the mode is tested again here.
    // A single photo passes in either mode.
    if (isPhotoViewMode() && photoList_.size() > 1) {
        showMultiPhotoAlert();
        cancelMulti();
        return;
    }
    // Send with nothing chosen leaves multi-selection on.
    if (photoList_.empty()) return;
    Array chosen;
    for (long index : photoList_) {
        if (index >= 0 && static_cast<std::size_t>(index) < assets_.size()) chosen.push_back(Value(assets_[index]));
    }
    if (chosen.empty()) return;
    if (auto d = delegate()) d->myImagePickerControllerDidFinishPickingMediaWithArray(chosen);
    cancelMulti();
}
