#include "ads/display/GADAdView.h"

#include <numbers>

#include "platform/avfoundation/AVPlayerLayer.h"
#include "platform/quartzcore/CATransaction.h"

// The video part of the ad view: the player a page drives through "video"
// messages, and the layer that shows it beneath the page's content.

void GADAdView::setUpVideoPlayerWithURL(const std::shared_ptr<NSURL>& url) {
    if (!videoPlayer_) {
        videoPlayer_ = GADVideoPlayer::initWithAdView(selfPtr());
        videoPlayer_->setDelegate(std::static_pointer_cast<GADVideoPlayerDelegate>(selfPtr()));
    }
    videoPlayer_->setSourceURL(url);
}

void GADAdView::playerDidCreateAVPlayer(const std::shared_ptr<GADVideoPlayer>&, const std::shared_ptr<AVPlayer>& player) {
    auto playerLayer = AVPlayerLayer::playerLayerWithPlayer(player);
    playerLayer->setVideoGravity(AVLayerVideoGravityResizeAspect);
    if (videoPlayerLayer_) videoPlayerLayer_->removeFromSuperlayer();
    videoPlayerLayer_ = playerLayer;
    // Beneath the web content, which the page keeps transparent over it.
    layer()->insertSublayerAtIndex(playerLayer, 0);
    setNeedsLayout();
}

void GADAdView::setVideoPlayerFrame(CGRect frame) {
    if (!videoPlayerLayer_) return;
    // A layout must not animate the video into place.
    CATransaction::begin();
    CATransaction::setAnimationDuration(0);
    videoPlayerLayer_->setFrame(CGRectEqualToRect(frame, CGRectZero) ? layer()->bounds() : frame);
    CATransaction::commit();
}

void GADAdView::hideVideo() {
    if (videoPlayerLayer_) videoPlayerLayer_->setHidden(true);
}

void GADAdView::showVideo() {
    if (videoPlayerLayer_) videoPlayerLayer_->setHidden(false);
}

void GADAdView::rotateVideoToDegrees(float degrees) {
    if (videoPlayerLayer_) {
        CATransaction::begin();
        CATransaction::setAnimationDuration(0);
        videoPlayerLayer_->setTransform(
            CATransform3DMakeRotation(static_cast<CGFloat>(degrees) / 180 * std::numbers::pi, 0, 0, 1));
        CATransaction::commit();
    }
    setNeedsLayout();
}
