#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UIImageView.h"

class MIPThumbnailImageView;

// Told when a person lifts a finger from a thumbnail.
class MIPThumbnailImageViewSelectionDelegate {
public:
    virtual ~MIPThumbnailImageViewSelectionDelegate() = default;
    virtual void thumbnailImageViewWasSelected(const std::shared_ptr<MIPThumbnailImageView>& thumbnail) = 0;
};

// One thumbnail of an album's grid. Its highlighted state marks a chosen
// photo while the picker chooses several; the highlighted picture (the
// photo lightened, with a tick in its corner) is made when first needed.
class MIPThumbnailImageView : public UIImageView {
public:
    using UIImageView::UIImageView;
    std::string className() const override { return "MIPThumbnailImageView"; }

    // The square every thumbnail fills, in points.
    static constexpr CGFloat kSide = 75;

    std::shared_ptr<MIPThumbnailImageViewSelectionDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<MIPThumbnailImageViewSelectionDelegate>& delegate) { delegate_ = delegate; }

    void touchesBegan(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) override;
    void touchesEnded(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) override;
    // A cancelled touch chooses nothing.
    void touchesCancelled(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) override;

    void clearSelection();
    // Only while several photos are being chosen, for an image that has no
    // highlighted picture yet.
    void createHighlightImageViewIfNecessary();

private:
    std::weak_ptr<MIPThumbnailImageViewSelectionDelegate> delegate_;
};
