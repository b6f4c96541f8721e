#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/coregraphics/CGGeometry.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

// The rectangle a page asks for in an MRAID "resize": size, offset from the
// banner's superview, where the close button goes and whether the content
// may leave the screen; the close square the full-screen ad controller
// places its button by, and whether a content frame fits given bounds.
// The resize presenter (GADMRAIDResizeOverlayPresenter) holds them.
class GADMRAIDResizeProperties : public NSObject {
public:
    // Close-button positions, as the page names them.
    enum ClosePosition : std::int32_t {
        TopRight = 0,
        TopCenter = 1,
        TopLeft = 2,
        Center = 3,
        BottomRight = 4,
        BottomCenter = 5,
        BottomLeft = 6,
    };
    // nullptr unless all of "width", "height", "offsetX", "offsetY",
    // "customClosePosition" and "allowOffscreen" are there.
    static std::shared_ptr<GADMRAIDResizeProperties> MRAIDResizePropertiesWithDictionary(const Dictionary& dictionary);
    std::string className() const override { return "GADMRAIDResizeProperties"; }
    std::string description() const override;
    static constexpr CGFloat kCloseButtonSide = 50;
    // The 50-point square of the close position code (0 top-right ... 6
    // bottom-left) within the content frame; the top-left corner for any
    // other code.
    static CGRect closeButtonRectForPositionContentFrame(long position, CGRect contentFrame);
    // The margins that keep the square at its position when the content
    // resizes; 0 for an unknown code.
    static unsigned autoresizingMaskForClosePosition(long position);
    // Without allowOffscreen the content must lie wholly inside the bounds;
    // with it only the close square at its position must.
    static bool isContentFrameValidForBoundsAllowOffscreenClosePosition(CGRect contentFrame, CGRect bounds,
                                                                        bool allowOffscreen, long position);
    // Every number finite and each side at least the close square: a page's
    // "abc" reads as 0, and a smaller content would clip its close button
    // away and leave the person nothing to close it with.
    bool hasUsableGeometry() const;

    CGSize size() const { return size_; }
    // The content's top-left corner in the banner's superview.
    CGVector offset() const { return offset_; }
    std::int32_t customClosePosition() const { return customClosePosition_; }
    bool allowOffscreen() const { return allowOffscreen_; }

private:
    CGSize size_{};
    CGVector offset_{};
    std::int32_t customClosePosition_ = TopRight;
    bool allowOffscreen_ = false;
};
