#pragma once

#include <array>
#include <memory>
#include <string>

#include "app/MIPThumbnailImageView.h"
#include "platform/uikit/UITableViewCell.h"

class MIPAlbumContentsTableViewCell;

// Told which of a row's four thumbnails a person tapped.
class MIPAlbumContentsTableViewCellSelectionDelegate {
public:
    virtual ~MIPAlbumContentsTableViewCellSelectionDelegate() = default;
    // The slot is 0 to 3, left to right.
    virtual void albumContentsTableViewCellSelectedPhotoAtIndex(
        const std::shared_ptr<MIPAlbumContentsTableViewCell>& cell, unsigned long index) = 0;
};

// One row of an album's grid: four thumbnails, from the interface file
// "MIPAlbumContentsTableViewCell" (which fills the outlets, then calls
// awakeFromNib).
class MIPAlbumContentsTableViewCell : public UITableViewCell, public MIPThumbnailImageViewSelectionDelegate {
public:
    using UITableViewCell::UITableViewCell;
    std::string className() const override { return "MIPAlbumContentsTableViewCell"; }

    // The thumbnails left to right.
    static constexpr unsigned long kSlots = 4;
    const std::shared_ptr<MIPThumbnailImageView>& photo1() const { return photos_[0]; }
    const std::shared_ptr<MIPThumbnailImageView>& photo2() const { return photos_[1]; }
    const std::shared_ptr<MIPThumbnailImageView>& photo3() const { return photos_[2]; }
    const std::shared_ptr<MIPThumbnailImageView>& photo4() const { return photos_[3]; }
    void setPhoto1(std::shared_ptr<MIPThumbnailImageView> v) { photos_[0] = std::move(v); }
    void setPhoto2(std::shared_ptr<MIPThumbnailImageView> v) { photos_[1] = std::move(v); }
    void setPhoto3(std::shared_ptr<MIPThumbnailImageView> v) { photos_[2] = std::move(v); }
    void setPhoto4(std::shared_ptr<MIPThumbnailImageView> v) { photos_[3] = std::move(v); }
    // The thumbnail of a slot (0 to 3), nullptr outside.
    std::shared_ptr<MIPThumbnailImageView> photoAtSlot(unsigned long slot) const {
        return slot < kSlots ? photos_[slot] : nullptr;
    }

    unsigned long rowNumber() const { return rowNumber_; }
    void setRowNumber(unsigned long row) { rowNumber_ = row; }
    std::shared_ptr<MIPAlbumContentsTableViewCellSelectionDelegate> selectionDelegate() const {
        return selectionDelegate_.lock();
    }
    void setSelectionDelegate(const std::shared_ptr<MIPAlbumContentsTableViewCellSelectionDelegate>& delegate) {
        selectionDelegate_ = delegate;
    }

    // The interface file's last step: no row selection, and the cell hears
    // of its thumbnails' taps.
    void awakeFromNib();
    void clearSelection();
    void thumbnailImageViewWasSelected(const std::shared_ptr<MIPThumbnailImageView>& thumbnail) override;

private:
    std::array<std::shared_ptr<MIPThumbnailImageView>, kSlots> photos_;
    unsigned long rowNumber_ = 0;
    std::weak_ptr<MIPAlbumContentsTableViewCellSelectionDelegate> selectionDelegate_;
};
