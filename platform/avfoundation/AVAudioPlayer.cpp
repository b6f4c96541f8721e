/*
 * Simulates playback of a sound file by keeping a position and a clock reading instead of
 * producing audio. The create functions check the file and work out its length, which sets the
 * delay of the end-of-sound timer. start and halt move between playing and not playing, and both
 * change the generation number so that timers set earlier no longer count. Pausing, stopping and
 * seeking all go through halt, which saves the position first.
 */
#include "platform/avfoundation/AVAudioPlayer.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/avfoundation/SoundLog.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSURL.h"
#include "platform/sim/Device.h"
#include "platform/sim/Simulator.h"

namespace {
constexpr double kUnknownDuration = 1.0;

// The caller must ensure that four bytes exist from this offset. Going through unsigned char stops
// a byte such as 0x80 from being sign-extended over the higher bits; 44 AC 00 00 gives 44100.
std::uint32_t le32(const std::vector<char>& b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// The length of a RIFF WAVE file from its format and data chunks.
std::optional<double> waveDuration(const std::vector<char>& b) {
    // Walks the chunks after the 12-byte header, in whatever order they come. 88200 data bytes at
    // 44100 bytes per second give 2 seconds.
    if (b.size() < 12 || std::string(b.data(), 4) != "RIFF" || std::string(b.data() + 8, 4) != "WAVE") {
        return std::nullopt;
    }
    std::optional<std::uint32_t> byteRate;
    std::optional<std::uint32_t> dataSize;
    std::size_t at = 12;
    while (at + 8 <= b.size()) {
        std::string id(b.data() + at, 4);
        std::uint32_t size = le32(b, at + 4);
        std::size_t body = at + 8;
        if (id == "fmt " && size >= 12 && body + 12 <= b.size()) byteRate = le32(b, body + 8);
        if (id == "data") dataSize = size;
        // A data chunk cut short by the end of the file has already had its declared size
        // recorded, so it still gives a duration. Stopping here also keeps the next offset within
        // the buffer.
        if (size > b.size() - body) break;
        // Chunks are padded to an even length: one of 5 bytes takes up 6.
        at = body + size + (size & 1);
    }
    if (!byteRate || !dataSize || *byteRate == 0) return std::nullopt;
    return static_cast<double>(*dataSize) / *byteRate;
}

NSError audioError(long code, const std::string& path) {
    NSError e = NSError::make(NSOSStatusErrorDomain, code);
    e.userInfo["NSFilePath"] = Value(path);
    return e;
}
}  // namespace

std::shared_ptr<AVAudioPlayer> AVAudioPlayer::createWithContentsOfURL(const std::shared_ptr<const NSURL>& url,
                                                                      NSError* error) {
    if (!url || !url->isFileURL()) {
        setError(error, audioError(kAudioFileNotFoundStatus, url ? url->absoluteString() : std::string()));
        return nullptr;
    }
    const std::string path = url->path();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        setError(error, audioError(kAudioFileNotFoundStatus, path));
        return nullptr;
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that exists but could not be opened is reported here, before its lack of bytes could
    // be taken for an empty file.
    if (!in.good() && !in.eof()) {
        setError(error, audioError(kAudioFileNotFoundStatus, path));
        return nullptr;
    }
    if (bytes.empty()) {
        setError(error, audioError(kAudioFileUnsupportedFileTypeError, path));
        return nullptr;
    }
    return std::make_shared<AVAudioPlayer>(url, waveDuration(bytes).value_or(kUnknownDuration));
}

std::shared_ptr<AVAudioPlayer> AVAudioPlayer::createWithContentsOfFile(const std::string& path, NSError* error) {
    auto url = NSURL::fileURLWithPathIsDirectory(path, false);
    if (!url) {
        setError(error, audioError(kAudioFileNotFoundStatus, path));
        return nullptr;
    }
    return createWithContentsOfURL(url, error);
}

AVAudioPlayer::AVAudioPlayer(std::shared_ptr<const NSURL> url, double duration)
    : url_(std::move(url)), duration_(std::max(0.0, duration)) {}

double AVAudioPlayer::now() const {
    Device* d = Device::current();
    // With no current device the elapsed time comes out as zero, so currentTime falls back to the
    // saved position.
    return d ? d->simulator().now() : startedAt_;
}

bool AVAudioPlayer::prepareToPlay() {
    prepared_ = true;
    return true;
}

bool AVAudioPlayer::play() {
    if (playing_) return true;
    Device& device = Device::require("AVAudioPlayer::play");
    prepared_ = true;
    // Resuming after a pause passes here too and is logged as another start.
    device.shared<SoundLog>()->recordSound(SoundLog::Source::AudioPlayer, url_->lastPathComponent(), volume_);
    start(device);
    return true;
}

void AVAudioPlayer::start(Device& device) {
    playing_ = true;
    startedAt_ = now();
    std::uint64_t generation = ++generation_;
    std::weak_ptr<AVAudioPlayer> weak = weakSelf<AVAudioPlayer>();
    // Only the remainder is timed: a 3-second sound resumed at 1 second ends 2 seconds later. The
    // weak pointer lets the player be released before then.
    dispatch_after(std::max(0.0, duration_ - position_), device.mainQueue(), [weak, generation] {
        if (auto p = weak.lock()) p->finish(generation);
    });
}

void AVAudioPlayer::halt() {
    if (!playing_) return;
    // Must come before playing_ is cleared, because currentTime adds the elapsed time only while
    // playing.
    position_ = currentTime();
    playing_ = false;
    ++generation_;
}

void AVAudioPlayer::pause() { halt(); }

void AVAudioPlayer::stop() {
    halt();
    prepared_ = false;
}

void AVAudioPlayer::finish(std::uint64_t generation) {
    // Play, pause and play again take the generation to 1, 2 and 3, so the first timer, carrying
    // 1, is ignored.
    if (!playing_ || generation != generation_) return;
    // Cleared and rewound before the delegate is told, so the delegate can call play to start
    // again from the beginning.
    playing_ = false;
    position_ = 0;
    if (auto d = delegate_.lock()) d->audioPlayerDidFinishPlayingSuccessfully(self<AVAudioPlayer>(), true);
}

double AVAudioPlayer::currentTime() const {
    if (!playing_) return position_;
    return std::min(duration_, position_ + (now() - startedAt_));
}

void AVAudioPlayer::setCurrentTime(double seconds) {
    bool wasPlaying = playing_;
    // Halting makes the old timer stale; the restart below sets one for the time left after the
    // new position.
    halt();
    position_ = std::clamp(seconds, 0.0, duration_);
    // The same playback goes on from the new position: not logged again.
    if (wasPlaying) start(Device::require("AVAudioPlayer::setCurrentTime"));
}

void AVAudioPlayer::setVolume(float volume) { volume_ = std::clamp(volume, 0.0f, 1.0f); }
