#pragma once

#include <memory>
#include <string>

#include "platform/avfoundation/AVPlayer.h"
#include "platform/coregraphics/CGGeometry.h"
#include "platform/quartzcore/CALayer.h"

inline const std::string AVLayerVideoGravityResize = "AVLayerVideoGravityResize";
inline const std::string AVLayerVideoGravityResizeAspect = "AVLayerVideoGravityResizeAspect";
inline const std::string AVLayerVideoGravityResizeAspectFill = "AVLayerVideoGravityResizeAspectFill";

// A layer that shows a player's picture in its bounds. It belongs to no view
// (it is placed in a view's layer); nothing is drawn.
class AVPlayerLayer : public CALayer {
public:
    explicit AVPlayerLayer(std::shared_ptr<AVPlayer> player) : player_(std::move(player)) {}
    std::string className() const override { return "AVPlayerLayer"; }
    static std::shared_ptr<AVPlayerLayer> playerLayerWithPlayer(std::shared_ptr<AVPlayer> player) {
        return std::make_shared<AVPlayerLayer>(std::move(player));
    }

    const std::shared_ptr<AVPlayer>& player() const { return player_; }
    void setPlayer(std::shared_ptr<AVPlayer> player) { player_ = std::move(player); }
    // Aspect fit by default; an unknown gravity counts as that.
    const std::string& videoGravity() const { return videoGravity_; }
    void setVideoGravity(std::string gravity) { videoGravity_ = std::move(gravity); }

    // Where the picture lies in the bounds: the current item's presentation
    // size placed by the gravity (aspect fit: the largest rectangle of its
    // proportions inside, centred; fill: the smallest covering them; resize:
    // the bounds); the zero rect while there is no picture size.
    CGRect videoRect() const;

private:
    std::shared_ptr<AVPlayer> player_;
    std::string videoGravity_ = AVLayerVideoGravityResizeAspect;
};
