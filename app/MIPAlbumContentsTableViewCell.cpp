/*
 * Turns a tap on a thumbnail into a slot number for the row's selection delegate, once
 * awakeFromNib has hooked up the thumbnails already set.
 */
#include "app/MIPAlbumContentsTableViewCell.h"

void MIPAlbumContentsTableViewCell::awakeFromNib() {
    setSelectionStyle(UITableViewCellSelectionStyle::None);
    auto me = self<MIPAlbumContentsTableViewCell>();
    for (auto& photo : photos_) {
        if (photo) photo->setDelegate(me);
    }
}

void MIPAlbumContentsTableViewCell::clearSelection() {
    for (auto& photo : photos_) {
        if (photo) photo->clearSelection();
    }
}

void MIPAlbumContentsTableViewCell::thumbnailImageViewWasSelected(
    const std::shared_ptr<MIPThumbnailImageView>& thumbnail) {
    if (!thumbnail) return;
    // Any view that is not one of the four counts as the first slot.
    unsigned long slot = 0;
    for (unsigned long i = 0; i < kSlots; ++i) {
        // The loop runs on after a match, so a view held in slots 1 and 3 reports 3.
        if (photos_[i] && photos_[i] == thumbnail) slot = i;
    }
    // The delegate is held weakly; once it is gone, taps are dropped.
    if (auto d = selectionDelegate()) {
        d->albumContentsTableViewCellSelectedPhotoAtIndex(self<MIPAlbumContentsTableViewCell>(), slot);
    }
}
