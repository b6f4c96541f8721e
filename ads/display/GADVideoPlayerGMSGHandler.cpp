/*
 * Turns a page's "video" messages into calls on the ad view and its video player. The outer table
 * leads a message to adViewDidReceiveVideoAction, which looks its "action" text up in a second
 * table and runs the handler found there with the same parameters. Values arrive as text and are
 * parsed and bounded here; one that is missing or unusable is ignored or replaced by a default,
 * depending on the action. Playback handlers ask the ad view for its player each time and do
 * nothing when it has none.
 */
#include <cmath>
#include <optional>
#include <string_view>

#include "ads/display/GADAdView.h"
#include "ads/display/GADGMSGHandlers.h"
#include "ads/display/GADVideoPlayer.h"
#include "ads/foundation/GADDevice.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/ASCII.h"
#include "platform/foundation/NSURL.h"
#include "platform/sim/Device.h"

namespace {

// The video tables, made once per process.
struct VideoHandlerTables {
    // Guards both tables at once, and sits beside them so that the token and what it guards share
    // one lifetime.
    dispatch_once_t once;
    GADGMSGHandler::ActionTable actions;
    GADGMSGHandler::ActionTable subActions;
};

using VideoOp = void (GADVideoPlayerGMSGHandler::*)(const std::shared_ptr<GADAdView>&, const Dictionary&);

// Wraps a member function as a table entry. The downcast is unchecked, so these entries may only
// be run with a GADVideoPlayerGMSGHandler as the handler.
GADGMSGHandler::Action videoAction(VideoOp op) {
    return [op](GADGMSGHandler& handler, const std::shared_ptr<GADAdView>& adView, const Dictionary& params) {
        (static_cast<GADVideoPlayerGMSGHandler&>(handler).*op)(adView, params);
    };
}

VideoHandlerTables& videoHandlerTables() {
    auto& tables = *Device::require("GADVideoPlayerGMSGHandler").shared<VideoHandlerTables>();
    // Capturing by reference is fine here: the block has run to its end, on this thread or
    // another, before dispatch_once returns.
    dispatch_once(tables.once, [&] {
        using H = GADVideoPlayerGMSGHandler;
        tables.actions = {{"video", videoAction(&H::adViewDidReceiveVideoAction)}};
        // A new page action needs an entry here; adViewDidReceiveVideoAction drops text that has
        // none.
        tables.subActions = {
            {"new", videoAction(&H::adViewDidReceiveNewVideoAction)},
            {"position", videoAction(&H::adViewDidReceivePositionVideoAction)},
            {"src", videoAction(&H::adViewDidReceiveSetVideoSourceAction)},
            {"load", videoAction(&H::adViewDidReceiveLoadVideoAction)},
            {"play", videoAction(&H::adViewDidReceivePlayVideoAction)},
            {"pause", videoAction(&H::adViewDidReceivePauseVideoAction)},
            {"volume", videoAction(&H::adViewDidReceiveSetVolumeAction)},
            {"muted", videoAction(&H::adViewDidReceiveMutedVideoAction)},
            {"currentTime", videoAction(&H::adViewDidReceiveSeekToCurrentTimeAction)},
            {"hide", videoAction(&H::adViewDidReceiveHideVideoAction)},
            {"show", videoAction(&H::adViewDidReceiveShowVideoAction)},
            {"rotation", videoAction(&H::adViewDidReceiveRotationVideoAction)},
        };
    });
    return tables;
}

// The message's text for the key; other kinds of value count as absent.
const std::string* videoParam(const Dictionary& params, std::string_view key) {
    // The pointer is borrowed from the message, so it must not be kept beyond the handler's call.
    auto it = params.find(key);
    return it != params.end() ? it->second.string() : nullptr;
}

// A page's decimal text as a double; absent when missing or not finite.
std::optional<double> videoDouble(const Dictionary& params, std::string_view key) {
    auto text = videoParam(params, key);
    if (!text) return std::nullopt;
    const double value = valueconv::stringDoubleValue(*text);
    // Infinity and NaN are stopped here, before they can reach a frame, a seek or a rotation.
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

// As a 32-bit float: absent too when the float cannot hold it.
std::optional<float> videoFloat(const Dictionary& params, std::string_view key) {
    auto value = videoDouble(params, key);
    // Checked again after narrowing: "1e39" is finite as a double but beyond the largest float
    // (about 3.4e38), so it counts as absent.
    if (!value || !std::isfinite(static_cast<float>(*value))) return std::nullopt;
    return static_cast<float>(*value);
}

// Lets the playback handlers do without a null check of their own. The handlers that call the ad
// view directly rely on adViewDidReceiveVideoAction having refused a null one.
std::shared_ptr<GADVideoPlayer> videoPlayerOf(const std::shared_ptr<GADAdView>& adView) {
    return adView ? adView->videoPlayer() : nullptr;
}

}  // namespace

const GADGMSGHandler::ActionTable* GADVideoPlayerGMSGHandler::actionBlockDictionary() const {
    return &videoHandlerTables().actions;
}

const GADGMSGHandler::ActionTable& GADVideoPlayerGMSGHandler::subActionBlockDictionary() {
    return videoHandlerTables().subActions;
}

void GADVideoPlayerGMSGHandler::adViewDidReceiveVideoAction(const std::shared_ptr<GADAdView>& adView,
                                                           const Dictionary& params) {
    auto action = videoParam(params, "action");
    if (!action || !adView) return;
    const auto& table = subActionBlockDictionary();
    auto entry = table.find(*action);
    if (entry != table.end()) entry->second(*this, adView, params);
}

// The URL if the player may be given it, else null. Web URLs need a host; file URLs must name
// something below the temporary folder; other schemes, and text without a scheme, are refused.
std::shared_ptr<NSURL> GADVideoPlayerGMSGHandler::playableSourceURL(const std::string& text) {
    auto url = NSURL::URLWithString(text);
    if (!url || !url->scheme()) return nullptr;
    // Schemes are case-insensitive, so "HTTPS" must pass like "https".
    const std::string scheme = asciiLowercase(*url->scheme());
    if (scheme == "http" || scheme == "https") return url->host() && !url->host()->empty() ? url : nullptr;
    if (scheme != "file") return nullptr;
    // A file URL may leave its host out, have an empty one or say "localhost"; another name would
    // mean another machine.
    const std::string host = url->host().value_or("");
    if (!host.empty() && asciiLowercase(host) != "localhost") return nullptr;
    // Only a plain path below the folder: no step may lead out of it, however
    // it is escaped.
    const std::string path = url->path();
    // The slash makes the prefix end at a folder boundary: with the folder "/a/tmp", the path
    // "/a/tmpx/v.mp4" must not match. The size test below also refuses the folder itself.
    const std::string folder = GADDevice::sharedInstance()->temporaryPathWithCreation(false) + "/";
    if (path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0) return nullptr;
    std::size_t start = folder.size();
    // Walks the parts between slashes. For "x/../v.mp4" below the folder it sees "x", then "..",
    // and refuses. A last part ends at the path's size, which puts start one past it and ends the
    // loop.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string_view part(path.data() + start, end - start);
        if (part == "." || part == "..") return nullptr;
        start = end + 1;
    }
    return url;
}

void GADVideoPlayerGMSGHandler::adViewDidReceiveNewVideoAction(const std::shared_ptr<GADAdView>& adView,
                                                              const Dictionary& params) {
    // The frame goes in first, so that it is already there when the player is set up. No URL is
    // passed: the source comes with a "src" message.
    adViewDidReceivePositionVideoAction(adView, params);
    adView->setUpVideoPlayerWithURL(nullptr);
}

void GADVideoPlayerGMSGHandler::adViewDidReceivePositionVideoAction(const std::shared_ptr<GADAdView>& adView,
                                                                   const Dictionary& params) {
    auto x = videoFloat(params, "x");
    auto y = videoFloat(params, "y");
    auto w = videoFloat(params, "w");
    auto h = videoFloat(params, "h");
    // Any one missing lays the video over the whole ad view.
    adView->setCachedVideoPlayerFrame(x && y && w && h ? CGRectMake(*x, *y, *w, *h) : CGRectZero);
    // The frame was only cached above; a layout pass is needed for it to take effect.
    adView->setNeedsLayout();
}

void GADVideoPlayerGMSGHandler::adViewDidReceiveSetVideoSourceAction(const std::shared_ptr<GADAdView>& adView,
                                                                    const Dictionary& params) {
    auto text = videoParam(params, "src");
    auto url = text ? playableSourceURL(*text) : nullptr;
    // A missing or refused source leaves the current one in place instead of emptying the player.
    if (url) adView->setUpVideoPlayerWithURL(url);
}

void GADVideoPlayerGMSGHandler::adViewDidReceiveLoadVideoAction(const std::shared_ptr<GADAdView>& adView,
                                                               const Dictionary&) {
    if (auto player = videoPlayerOf(adView)) player->load();
}

void GADVideoPlayerGMSGHandler::adViewDidReceivePlayVideoAction(const std::shared_ptr<GADAdView>& adView,
                                                               const Dictionary&) {
    if (auto player = videoPlayerOf(adView)) player->play();
}

void GADVideoPlayerGMSGHandler::adViewDidReceivePauseVideoAction(const std::shared_ptr<GADAdView>& adView,
                                                                const Dictionary&) {
    if (auto player = videoPlayerOf(adView)) player->pause();
}

void GADVideoPlayerGMSGHandler::adViewDidReceiveSetVolumeAction(const std::shared_ptr<GADAdView>& adView,
                                                               const Dictionary& params) {
    auto player = videoPlayerOf(adView);
    auto volume = videoFloat(params, "volume");
    // Clamped to 0 through 1: "1.5" becomes 1 and "-0.2" becomes 0. Without a usable number the
    // volume stays as it is.
    if (player && volume) player->setVolume(std::fmin(1.0f, std::fmax(0.0f, *volume)));
}

void GADVideoPlayerGMSGHandler::adViewDidReceiveMutedVideoAction(const std::shared_ptr<GADAdView>& adView,
                                                                const Dictionary& params) {
    auto player = videoPlayerOf(adView);
    auto muted = videoParam(params, "muted");
    // A message without the text leaves muting unchanged; absence is not read as "false".
    if (player && muted) player->setMuted(valueconv::stringBoolValue(*muted));
}

void GADVideoPlayerGMSGHandler::adViewDidReceiveSeekToCurrentTimeAction(const std::shared_ptr<GADAdView>& adView,
                                                                       const Dictionary& params) {
    // Unlike the volume, a missing or unusable time still acts: it seeks to the start. Negative
    // times are left to seekToTime, which counts them as 0.
    if (auto player = videoPlayerOf(adView)) player->seekToTime(videoDouble(params, "time").value_or(0));
}

void GADVideoPlayerGMSGHandler::adViewDidReceiveHideVideoAction(const std::shared_ptr<GADAdView>& adView,
                                                               const Dictionary&) {
    // Goes to the ad view alone; nothing here pauses the player.
    adView->hideVideo();
}

void GADVideoPlayerGMSGHandler::adViewDidReceiveShowVideoAction(const std::shared_ptr<GADAdView>& adView,
                                                               const Dictionary&) {
    adView->showVideo();
}

void GADVideoPlayerGMSGHandler::adViewDidReceiveRotationVideoAction(const std::shared_ptr<GADAdView>& adView,
                                                                   const Dictionary& params) {
    // No usable angle turns the video upright.
    adView->rotateVideoToDegrees(videoFloat(params, "degrees").value_or(0));
}
