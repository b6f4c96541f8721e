// Arbitrary "video" messages to one ad view, as a hostile page would send
// them: each line is the query of one message ("action=position&x=1e39&..."),
// where "%CLIP%" stands for a clip the library copied into its temporary
// folder; a line "~N" lets N tenths of a second pass (at most 5 s). Nothing
// may raise or crash; the player's layer keeps a finite frame, the player's
// volume stays within 0...1 and its time within the clip.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "ads/display/GADAdView.h"
#include "ads/display/GADGMSGHandlers.h"
#include "ads/display/GADNotification.h"
#include "ads/display/GADVideoPlayer.h"
#include "ads/foundation/GADDevice.h"
#include "fuzz/AdsFuzzWorld.h"
#include "fuzz/FuzzReach.h"
#include "platform/avfoundation/AVAsset.h"
#include "platform/avfoundation/AVPlayerLayer.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSURL.h"
#include "tests/support/MediaHeaders.h"

namespace {

AdsFuzzWorld* world = nullptr;  // one simulated world for the whole run
std::shared_ptr<GADAdView> adView;
std::shared_ptr<GADVideoPlayerGMSGHandler> handler;
std::string clipURL;
VideoMessagesFuzzReach reach;  // of the current input

bool finite(const CGRect& r) {
    return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
           std::isfinite(r.size.height);
}

void check() {
    adView->layoutIfNeeded();
    if (auto layer = adView->videoPlayerLayer(); layer && !finite(layer->frame())) std::abort();
    auto player = adView->videoPlayer();
    if (!player) return;
    if (!(player->volume() >= 0 && player->volume() <= 1)) std::abort();
    auto media = player->player();
    if (!media || !media->currentItem()) return;
    const double now = CMTimeGetSeconds(media->currentTime());
    const double duration = CMTimeGetSeconds(media->currentItem()->duration());
    if (std::isfinite(duration) && !(now >= 0 && now <= duration + 1e-9)) std::abort();
    if (std::isfinite(duration)) reach.clipDuration = duration;
    reach.furthestTime = std::fmax(reach.furthestTime, now);
}

// The next input starts from an ad view without video.
void forgetVideo() {
    if (auto layer = adView->videoPlayerLayer()) layer->removeFromSuperlayer();
    adView->setVideoPlayerLayer(nullptr);
    adView->setVideoPlayer(nullptr);
    adView->setCachedVideoPlayerFrame(CGRectZero);
}

}  // namespace

VideoMessagesFuzzReach videoMessagesFuzzReach() { return reach; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    world = new AdsFuzzWorld();
    // The library's device empties its temporary folder when it starts, on
    // the main queue: a clip written before that runs would be removed.
    world->device.run([] { GADDevice::sharedInstance(); });
    world->simulator.runUntilIdle();
    world->device.run([] {
        const std::string folder = GADDevice::sharedInstance()->temporaryPathWithCreation(true) + "/fuzz";
        NSFileManager::defaultManager()->createDirectoryAtPath(folder, true);
        const std::string clip = testsupport::media::movie(1.0);
        NSFileManager::defaultManager()->createFileAtPath(folder + "/clip.mp4", Data(clip.begin(), clip.end()));
        clipURL = NSURL::fileURLWithPath(folder + "/clip.mp4")->absoluteString();
        adView = GADAdView::create(CGRectMake(0, 0, 320, 50));
        handler = std::make_shared<GADVideoPlayerGMSGHandler>();
        adView->loadHTMLStringBaseURL("<html><body><script>function ZIZE_ReceiveMessage(n, p) {}</script></body></html>",
                                      NSURL::URLWithString("https://ad.test/page.html"));
    });
    world->simulator.runUntilIdle();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(bytes), size);
    reach = {};
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        std::string line(text.substr(0, newline));
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
        if (!line.empty() && line[0] == '~') {
            const double tenths = std::atoi(line.c_str() + 1);
            world->simulator.advance(std::fmin(50, std::fmax(0, tenths)) / 10);
            // Time passing is what moves the player: its bounds are checked then too.
            world->device.run(check);
            continue;
        }
        for (std::size_t at; (at = line.find("%CLIP%")) != std::string::npos;) line.replace(at, 6, clipURL);
        world->device.run([&] {
            auto url = NSURL::URLWithString("gmsg://mobileads.vozodo.com/video?" + line);
            auto message = url ? GADNotification::initWithNotificationURL(url) : nullptr;
            if (message) handler->handleNotification(message, adView);
            check();
        });
        world->simulator.runUntilIdle();
    }
    world->device.run([] {
        check();
        forgetVideo();
    });
    world->simulator.runUntilIdle();
    return 0;
}
