#pragma once

#include <memory>
#include <string>

#include "platform/coregraphics/CGGeometry.h"
#include "platform/foundation/NSObject.h"
#include "platform/quartzcore/CALayer.h"

class NSURL;

// A media player for one URL. Playback itself is not modelled yet: the
// player only keeps what it plays.
class AVPlayer : public NSObject {
public:
    explicit AVPlayer(std::shared_ptr<NSURL> url) : url_(std::move(url)) {}
    std::string className() const override { return "AVPlayer"; }
    static std::shared_ptr<AVPlayer> playerWithURL(std::shared_ptr<NSURL> url) {
        return std::make_shared<AVPlayer>(std::move(url));
    }
    const std::shared_ptr<NSURL>& URL() const { return url_; }

private:
    std::shared_ptr<NSURL> url_;
};

// A layer that shows a player's picture in its frame. It belongs to no view
// (it is drawn over one), and, as every layer here, never animates.
class AVPlayerLayer : public CALayer {
public:
    explicit AVPlayerLayer(std::shared_ptr<AVPlayer> player) : CALayer({}), player_(std::move(player)) {}
    std::string className() const override { return "AVPlayerLayer"; }
    static std::shared_ptr<AVPlayerLayer> playerLayerWithPlayer(std::shared_ptr<AVPlayer> player) {
        return std::make_shared<AVPlayerLayer>(std::move(player));
    }

    const std::shared_ptr<AVPlayer>& player() const { return player_; }
    void setPlayer(std::shared_ptr<AVPlayer> player) { player_ = std::move(player); }
    CGRect frame() const { return frame_; }
    void setFrame(CGRect frame) { frame_ = frame; }

private:
    std::shared_ptr<AVPlayer> player_;
    CGRect frame_{};
};
