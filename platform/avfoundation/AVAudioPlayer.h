#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSObject.h"

class NSURL;
class Device;
class AVAudioPlayer;

// Errors of the audio services carry their status code in this domain.
inline constexpr const char* NSOSStatusErrorDomain = "NSOSStatusErrorDomain";

enum : long {
    kAudioFileNotFoundStatus = -43,                    // no such file
    kAudioFileUnsupportedFileTypeError = 1954115647,  // 'typ?'
};

class AVAudioPlayerDelegate {
public:
    virtual ~AVAudioPlayerDelegate() = default;
    // Optional.
    virtual bool audioPlayerDidFinishPlayingSuccessfully(const std::shared_ptr<AVAudioPlayer>&, bool /*flag*/) {
        return false;
    }
};

// Plays one sound file of the current device. Nothing is heard: each start
// of playback is written to the device's SoundLog as "played <file name>".
//
// Timing follows the platform: a sound lasts duration() seconds of simulator
// time (from a WAVE file's header; 1 s for any other file); play() while it
// is already playing changes nothing (and logs nothing); the delegate hears
// the end on the main queue.
class AVAudioPlayer : public NSObject {
public:
    // nullptr, with kAudioFileNotFoundStatus for a missing file or
    // kAudioFileUnsupportedFileTypeError for an empty one, in NSOSStatusErrorDomain.
    static std::shared_ptr<AVAudioPlayer> createWithContentsOfURL(const std::shared_ptr<const NSURL>& url,
                                                                  NSError* error = nullptr);
    static std::shared_ptr<AVAudioPlayer> createWithContentsOfFile(const std::string& path, NSError* error = nullptr);

    AVAudioPlayer(std::shared_ptr<const NSURL> url, double duration);
    std::string className() const override { return "AVAudioPlayer"; }

    std::shared_ptr<const NSURL> url() const { return url_; }
    double duration() const { return duration_; }

    std::weak_ptr<AVAudioPlayerDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<AVAudioPlayerDelegate> delegate) { delegate_ = std::move(delegate); }

    bool prepareToPlay();
    bool isPrepared() const { return prepared_; }
    // Starts (or resumes) playback on the current device.
    bool play();
    // Both keep the position; stop also undoes prepareToPlay.
    void pause();
    void stop();
    bool isPlaying() const { return playing_; }

    // Seconds into the sound.
    double currentTime() const;
    void setCurrentTime(double seconds);

    // 0 to 1; values outside are clamped.
    float volume() const { return volume_; }
    void setVolume(float volume);

private:
    void halt();
    void start(Device& device);
    void finish(std::uint64_t generation);
    double now() const;

    std::shared_ptr<const NSURL> url_;
    double duration_;
    std::weak_ptr<AVAudioPlayerDelegate> delegate_;
    bool prepared_ = false;
    bool playing_ = false;
    double position_ = 0;   // seconds into the sound when playback last started or halted
    double startedAt_ = 0;  // clock reading when playback last started
    float volume_ = 1.0f;
    std::uint64_t generation_ = 0;  // tells a stale end-of-sound timer from the current one
};
