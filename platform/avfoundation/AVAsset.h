#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/coregraphics/CGGeometry.h"
#include "platform/coremedia/CMTime.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSObject.h"

class NSURL;
class NSURLConnection;
struct MediaHeader;

inline const std::string AVMediaTypeVideo = "vide";
inline const std::string AVMediaTypeAudio = "soun";

inline constexpr const char* AVFoundationErrorDomain = "AVFoundationErrorDomain";
enum : long {
    AVErrorUnknown = -11800,
    // The resource's header could not be read (no movie box in the first
    // kMaxMediaHeaderBytes, or a malformed one).
    AVErrorFileFormatNotRecognized = -11828,
};

// One track of an asset, from its track and handler boxes.
class AVAssetTrack : public NSObject {
public:
    AVAssetTrack(int trackID, std::string mediaType, CGSize naturalSize)
        : trackID_(trackID), mediaType_(std::move(mediaType)), naturalSize_(naturalSize) {}
    std::string className() const override { return "AVAssetTrack"; }
    int trackID() const { return trackID_; }
    // The handler type: AVMediaTypeVideo, AVMediaTypeAudio or another.
    const std::string& mediaType() const { return mediaType_; }
    CGSize naturalSize() const { return naturalSize_; }

private:
    int trackID_;
    std::string mediaType_;
    CGSize naturalSize_;
};

// A timed resource at a URL. Only its header is ever read: http(s) through
// the process's URL loading (so the network's failures and the host table
// apply), file URLs from disk, each stopping after kMaxMediaHeaderBytes or as
// soon as the movie box is complete. Other URLs fail with
// NSURLErrorUnsupportedURL, a missing file with NSURLErrorFileDoesNotExist,
// an HTTP status other than 2xx or an unreadable header with
// AVErrorFileFormatNotRecognized. Until loaded the asset has no tracks and an
// indefinite duration.
class AVURLAsset : public NSObject {
public:
    explicit AVURLAsset(std::shared_ptr<NSURL> url);
    ~AVURLAsset() override;
    std::string className() const override { return "AVURLAsset"; }
    static std::shared_ptr<AVURLAsset> URLAssetWithURL(std::shared_ptr<NSURL> url) {
        return std::make_shared<AVURLAsset>(std::move(url));
    }

    const std::shared_ptr<NSURL>& URL() const { return url_; }
    CMTime duration() const { return duration_; }
    const std::vector<std::shared_ptr<AVAssetTrack>>& tracks() const { return tracks_; }
    std::vector<std::shared_ptr<AVAssetTrack>> tracksWithMediaType(const std::string& mediaType) const;

    enum class LoadState { NotLoaded, Loading, Loaded, Failed };
    LoadState loadState() const { return state_; }
    const std::optional<NSError>& loadError() const { return error_; }
    // Starts reading the header on the current device (once); the handler
    // runs on the main queue when it is read or has failed, at once there
    // (asynchronously) when that already happened.
    void loadHeader(std::function<void()> handler);

    // Internal: the header reader's outcome.
    void headerBytes(const std::uint8_t* data, std::size_t size, bool atEnd);
    void headerFailed(NSError error);

private:
    void finish();

    std::shared_ptr<NSURL> url_;
    CMTime duration_ = kCMTimeIndefinite;
    std::vector<std::shared_ptr<AVAssetTrack>> tracks_;
    LoadState state_ = LoadState::NotLoaded;
    std::optional<NSError> error_;
    std::vector<std::function<void()>> waiting_;
    std::shared_ptr<NSURLConnection> connection_;
};
