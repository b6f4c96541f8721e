/*
 * Learns a movie's duration and tracks from its leading bytes and tells whoever asked. loadHeader
 * starts a single read, through a URL connection for http(s) and from disk on the main queue
 * otherwise, and both routes end in headerBytes or headerFailed. Those two act only in the Loading
 * state and leave it once, after which finish runs the queued handlers. Over HTTP the collected
 * prefix is parsed again as data arrives, until the parser accepts or rejects it.
 */
#include "platform/avfoundation/AVAsset.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "platform/avfoundation/MediaHeader.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSHTTPURLResponse.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSURLConnection.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/sim/Device.h"

namespace {

// Serves both a rejected HTTP status and bytes the parser finds invalid. The failing URL entry is
// left out when the asset has no URL.
NSError unreadableHeader(const std::shared_ptr<NSURL>& url) {
    NSError e = NSError::make(AVFoundationErrorDomain, AVErrorFileFormatNotRecognized, "Cannot Open");
    if (url) e.userInfo[NSURLErrorFailingURLStringErrorKey] = Value(url->absoluteString());
    return e;
}

// Feeds an asset the leading bytes of an http(s) resource and stops the
// transfer once the header is read or the bound is reached.
class HeaderConnection : public NSURLConnectionDataDelegate {
public:
    explicit HeaderConnection(std::weak_ptr<AVURLAsset> asset) : asset_(std::move(asset)) {}

    bool connectionDidReceiveResponse(const std::shared_ptr<NSURLConnection>& c,
                                      const std::shared_ptr<NSURLResponse>& response) override {
        // A response that is not HTTP passes unchecked. With HTTP, 206 goes on to the data while
        // 304 or 404 ends the load before any body is parsed.
        auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response);
        if (http && (http->statusCode() < 200 || http->statusCode() > 299)) {
            c->cancel();
            if (auto asset = asset_.lock()) asset->headerFailed(unreadableHeader(asset->URL()));
        }
        return true;
    }
    bool connectionDidReceiveData(const std::shared_ptr<NSURLConnection>& c, const Data& data) override {
        // Cannot wrap below zero, because bytes_ never grows past the bound. With 10 bytes of room
        // and 50 arriving, the first 10 are kept and the rest dropped.
        const std::size_t room = kMaxMediaHeaderBytes - bytes_.size();
        bytes_.insert(bytes_.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min(room, data.size())));
        const bool full = bytes_.size() >= kMaxMediaHeaderBytes;
        if (full) c->cancel();
        // Reaching the bound counts as the end of input, since no later bytes will be kept.
        feed(full);
        if (done_ && !full) c->cancel();
        return true;
    }
    bool connectionDidFinishLoading(const std::shared_ptr<NSURLConnection>&) override {
        feed(true);
        return true;
    }
    bool connectionDidFailWithError(const std::shared_ptr<NSURLConnection>&, const NSError& error) override {
        // An error that comes after the outcome is settled must not replace it.
        if (done_) return true;
        done_ = true;
        if (auto asset = asset_.lock()) asset->headerFailed(error);
        return true;
    }

private:
    // Hands over everything collected so far, not just the newest piece, because headerBytes keeps
    // no bytes between calls. done_ becomes true on success, on failure and when the asset is
    // gone, so the caller can stop the transfer in each case.
    void feed(bool atEnd) {
        if (done_) return;
        auto asset = asset_.lock();
        if (!asset) {
            done_ = true;
            return;
        }
        asset->headerBytes(bytes_.data(), bytes_.size(), atEnd);
        done_ = asset->loadState() != AVURLAsset::LoadState::Loading;
    }

    std::weak_ptr<AVURLAsset> asset_;
    Data bytes_;
    bool done_ = false;
};

}  // namespace

AVURLAsset::AVURLAsset(std::shared_ptr<NSURL> url) : url_(std::move(url)) {}

// The delegate holds the asset only weakly, so an asset can be destroyed in mid-transfer; the
// cancel keeps that transfer from running on for nobody.
AVURLAsset::~AVURLAsset() {
    if (connection_) connection_->cancel();
}

std::vector<std::shared_ptr<AVAssetTrack>> AVURLAsset::tracksWithMediaType(const std::string& mediaType) const {
    std::vector<std::shared_ptr<AVAssetTrack>> out;
    for (const auto& track : tracks_) {
        if (track->mediaType() == mediaType) out.push_back(track);
    }
    return out;
}

void AVURLAsset::loadHeader(std::function<void()> handler) {
    Device& device = Device::require("AVURLAsset::loadHeader");
    if (state_ == LoadState::Loaded || state_ == LoadState::Failed) {
        if (handler) dispatch_async(device.mainQueue(), std::move(handler));
        return;
    }
    // Queued before the Loading check, so a caller arriving during a read shares its outcome
    // instead of starting another.
    if (handler) waiting_.push_back(std::move(handler));
    if (state_ == LoadState::Loading) return;
    state_ = LoadState::Loading;

    const std::string scheme = url_ && url_->scheme() ? *url_->scheme() : std::string();
    if (scheme == "http" || scheme == "https") {
        connection_ = NSURLConnection::connectionWithRequest(NSURLRequest::requestWithURL(url_),
                                                             std::make_shared<HeaderConnection>(weakSelf<AVURLAsset>()));
        return;
    }
    // Read on the main queue, after this call returns, as a load would answer.
    std::weak_ptr<AVURLAsset> weak = weakSelf<AVURLAsset>();
    dispatch_async(device.mainQueue(), [weak] {
        auto self = weak.lock();
        // The asset may have been released, or its load settled, before this turn of the queue.
        if (!self || self->state_ != LoadState::Loading) return;
        if (!self->url_ || !self->url_->isFileURL()) {
            self->headerFailed(URLError(NSURLErrorUnsupportedURL, self->url_));
            return;
        }
        const std::string path = self->url_->path();
        std::error_code ec;
        std::ifstream in(path, std::ios::binary);
        if (!std::filesystem::is_regular_file(path, ec) || !in) {
            self->headerFailed(URLError(NSURLErrorFileDoesNotExist, self->url_));
            return;
        }
        // Room for what the file holds, within the bound: a short clip would
        // otherwise have a megabyte cleared for it on every load.
        const std::uintmax_t length = std::filesystem::file_size(path, ec);
        // When the size cannot be read the full bound is used. A 300-byte file gets a 300-byte
        // buffer.
        const std::uintmax_t room = ec ? kMaxMediaHeaderBytes : std::min<std::uintmax_t>(length, kMaxMediaHeaderBytes);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(room));
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Keeps only the bytes really read, in case the file yields fewer than its reported size.
        bytes.resize(static_cast<std::size_t>(in.gcount()));
        self->headerBytes(bytes.data(), bytes.size(), true);
    });
}

// Needing more bytes leaves the state at Loading, so a later call with a longer prefix can still
// succeed. A duration of 3000 at a timescale of 600 is stored as 5 seconds.
void AVURLAsset::headerBytes(const std::uint8_t* data, std::size_t size, bool atEnd) {
    if (state_ != LoadState::Loading) return;
    MediaHeader header;
    switch (readMediaHeader(data, size, atEnd, header)) {
    case MediaHeaderStatus::NeedMore:
        return;
    case MediaHeaderStatus::Invalid:
        headerFailed(unreadableHeader(url_));
        return;
    case MediaHeaderStatus::Complete:
        break;
    }
    duration_ = CMTimeMake(header.duration, static_cast<CMTimeScale>(header.timescale));
    for (const auto& t : header.tracks) {
        tracks_.push_back(std::make_shared<AVAssetTrack>(static_cast<int>(t.trackID), t.handlerType,
                                                         CGSize{t.width, t.height}));
    }
    // Set after the duration and tracks but before finish, so handlers see complete results and a
    // loadHeader call from a handler is answered as already loaded.
    state_ = LoadState::Loaded;
    finish();
}

void AVURLAsset::headerFailed(NSError error) {
    if (state_ != LoadState::Loading) return;
    error_ = std::move(error);
    state_ = LoadState::Failed;
    finish();
}

void AVURLAsset::finish() {
    connection_.reset();
    // Handlers run from a local list, so nothing they do to the asset can disturb the loop, and
    // what they captured is released when this returns.
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (auto& handler : waiting) handler();
}
