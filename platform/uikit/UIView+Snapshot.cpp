/*
 * Draws a view and its subviews into an off-screen image and returns an image view holding that
 * picture, so later changes to the source do not reach it.
 */
#include "platform/sim/Device.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewRender.h"

std::shared_ptr<UIView> UIView::snapshotViewAfterScreenUpdates(bool afterUpdates) {
    if (!Device::require("UIView snapshotViewAfterScreenUpdates:").facts().systemVersionAtLeast(7)) return nullptr;
    if (afterUpdates) layoutIfNeeded();
    const CGSize size = bounds().size;
    auto snapshot = std::make_shared<UIImageView>(CGRectMake(0, 0, size.width, size.height));
    UIGraphicsBeginImageContextWithOptions(size, false, 0);
    if (auto context = UIGraphicsGetCurrentContext()) {
        UIViewRenderLayerInContext(std::static_pointer_cast<UIView>(shared_from_this()), context);
    }
    // The picture is read from the current context, so it must be taken before that context is
    // ended.
    snapshot->setImage(UIGraphicsGetImageFromCurrentImageContext());
    UIGraphicsEndImageContext();
    return snapshot;
}
