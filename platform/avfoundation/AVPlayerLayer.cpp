/*
 * Computes where a player's current picture falls within the layer.
 */
#include "platform/avfoundation/AVPlayerLayer.h"

#include <algorithm>

CGRect AVPlayerLayer::videoRect() const {
    const auto& item = player_ ? player_->currentItem() : nullptr;
    const CGSize picture = item ? item->presentationSize() : CGSizeZero;
    const CGRect box = bounds();
    if (!(picture.width > 0) || !(picture.height > 0)) return CGRect{};
    if (videoGravity_ == AVLayerVideoGravityResize) return box;
    const double sx = box.size.width / picture.width, sy = box.size.height / picture.height;
    const double scale = videoGravity_ == AVLayerVideoGravityResizeAspectFill ? std::max(sx, sy) : std::min(sx, sy);
    // For a 640x480 picture in a 320x480 box, the scales are 0.5 and 1: fit gives 320x240 at y
    // 120, fill 640x480 at x -160.
    const CGSize size{picture.width * scale, picture.height * scale};
    return CGRect{{(box.size.width - size.width) / 2, (box.size.height - size.height) / 2}, size};
}
