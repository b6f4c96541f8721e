/*
 * Plays sounds and vibrations on two simulated devices and checks each device's SoundLog for what
 * it played. Sounds are either waves built in memory or a few arbitrary bytes; install puts them
 * in a device's main bundle, and Device::run wraps the calls that use them. Simulated time moves
 * through sim.advance, so a test steps it past a sound's length to see the player stop and its
 * delegate called. The phone and the pad share the simulator but not their logs.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/avfoundation/AVAudioPlayer.h"
#include "platform/avfoundation/AudioToolbox.h"
#include "platform/avfoundation/SoundLog.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSURL.h"
#include "platform/sim/Simulator.h"

namespace {

// 8-bit mono at 8000 Hz: one byte per sample.
Data wave(std::uint32_t samples) {
    std::string h;
    // Writes the low byte first, as RIFF numbers are stored: 8000 is 0x1F40, so put(8000, 4)
    // appends 40 1F 00 00.
    auto put = [&h](std::uint32_t v, int size) {
        for (int i = 0; i < size; ++i) h.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    h += "RIFF";
    // The RIFF size leaves out its own first 8 bytes: the header is 44 bytes, so 36 of them count,
    // plus the samples. For 4000 samples it is 4036.
    put(36 + samples, 4);
    h += "WAVEfmt ";
    put(16, 4);
    put(1, 2);     // PCM
    put(1, 2);     // channels
    put(8000, 4);  // sample rate
    put(8000, 4);  // bytes per second
    put(1, 2);     // block size
    put(8, 2);     // bits per sample
    h += "data";
    put(samples, 4);
    // Samples of 8-bit PCM are unsigned, so silence is the midpoint 0x80, not 0.
    h.append(samples, static_cast<char>(0x80));
    return Data(h.begin(), h.end());
}

// Counts finished sounds, and fails the running test if one ends with a false flag. offMain stays
// set once a call has come from another thread, so a single check at the end covers every call.
struct Listener : AVAudioPlayerDelegate {
    int finished = 0;
    bool offMain = false;
    bool audioPlayerDidFinishPlayingSuccessfully(const std::shared_ptr<AVAudioPlayer>&, bool flag) override {
        EXPECT_TRUE(flag);
        if (!isMainThread()) offMain = true;
        ++finished;
        return true;
    }
};

class SoundTest : public ::testing::Test {
protected:
    Simulator sim;
    Device& phone = sim.addDevice();
    Device& pad = sim.addDevice(DeviceFacts{.idiom = UIUserInterfaceIdiom::Pad});

    // Returns the path the file has inside the bundle. It uses EXPECT because gtest's ASSERT
    // macros cannot be used in a function that returns a value.
    std::string install(Device& d, const Data& bytes, const std::string& name) {
        EXPECT_TRUE(d.mainBundle().addResourceData(bytes, name));
        return (d.bundleDirectory() / name).string();
    }
    std::vector<std::string> lines(Device& d) { return d.shared<SoundLog>()->lines(); }
};

TEST_F(SoundTest, PlayerLogsEachStartAndPlaysForTheLengthOfItsSound) {
    std::string path = install(phone, wave(4000), "received.wav");  // half a second
    auto listener = std::make_shared<Listener>();
    // Held outside the lambda so that the player lives on between runs while time advances.
    std::shared_ptr<AVAudioPlayer> player;
    phone.run([&] {
        NSError error;
        player = AVAudioPlayer::createWithContentsOfFile(path, &error);
        ASSERT_NE(player, nullptr);
        EXPECT_DOUBLE_EQ(player->duration(), 0.5);
        player->setDelegate(listener);
        EXPECT_TRUE(player->prepareToPlay());
        EXPECT_TRUE(lines(phone).empty()) << "preparing is silent";
        player->setVolume(2.0f);
        // Volume is held to at most 1, so 2.0 reads back as 1.0.
        EXPECT_EQ(player->volume(), 1.0f);
        player->setVolume(0.25f);
        EXPECT_TRUE(player->play());
        EXPECT_TRUE(player->play()) << "already playing: nothing changes";
    });
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(lines(phone), std::vector<std::string>{"played received.wav"});
    // The log entry carries the volume in force at the start. 0.25 is exact in binary, so plain
    // equality works.
    EXPECT_EQ(phone.shared<SoundLog>()->entries()[0].volume, 0.25f);

    // 0.4 s is still inside the 0.5 s sound; 0.2 s more makes 0.6 s, which is past its end.
    sim.advance(0.4);
    EXPECT_TRUE(player->isPlaying());
    sim.advance(0.2);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(listener->finished, 1);
    EXPECT_FALSE(listener->offMain);

    // A finished player can be started again, and that logs a second line. Stopping it at 0.1 s
    // and then waiting a full second shows that the old end time no longer fires: finished would
    // otherwise reach 2.
    phone.run([&] { player->play(); });
    sim.advance(0.1);
    phone.run([&] { player->stop(); });
    EXPECT_FALSE(player->isPlaying());
    EXPECT_FALSE(player->isPrepared());
    sim.advance(1.0);
    EXPECT_EQ(listener->finished, 1) << "a stopped sound does not finish";
    EXPECT_EQ(lines(phone), (std::vector<std::string>{"played received.wav", "played received.wav"}));
    EXPECT_TRUE(lines(pad).empty());
}

TEST_F(SoundTest, PlayerCreationFailsForMissingOrUnusableFiles) {
    std::string empty = install(phone, {}, "empty.caf");
    struct Case {
        const char* name;
        std::shared_ptr<NSURL> url;
        long code;
    };
    // A file that exists but holds no bytes gets the unsupported type code, while a missing file
    // and a web address both count as not found.
    const std::vector<Case> cases = {
        {"missing file", NSURL::fileURLWithPath((phone.bundleDirectory() / "nope.caf").string()),
         kAudioFileNotFoundStatus},
        {"empty file", NSURL::fileURLWithPath(empty), kAudioFileUnsupportedFileTypeError},
        {"not a file URL", NSURL::URLWithString("http://example.com/ding.caf"), kAudioFileNotFoundStatus},
    };
    phone.run([&] {
        for (const auto& tc : cases) {
            SCOPED_TRACE(tc.name);
            NSError error;
            EXPECT_EQ(AVAudioPlayer::createWithContentsOfURL(tc.url, &error), nullptr);
            EXPECT_EQ(error.domain, "NSOSStatusErrorDomain");
            EXPECT_EQ(error.code, tc.code);
        }
        // A file that is not a wave still plays, for a default second.
        auto other = AVAudioPlayer::createWithContentsOfFile(install(phone, Data{1, 2, 3}, "beep.caf"));
        ASSERT_NE(other, nullptr);
        EXPECT_DOUBLE_EQ(other->duration(), 1.0);
    });
}

TEST_F(SoundTest, SystemSoundsAndVibrationAreLoggedPerDevice) {
    std::string alert = install(phone, Data{1, 2, 3}, "alert.caf");
    phone.run([&] {
        SystemSoundID id = 0;
        EXPECT_EQ(AudioServicesCreateSystemSoundID(NSURL::fileURLWithPath(alert), &id), kAudioServicesNoError);
        // Registered ids lie above the vibration id, so a sound can't be mistaken for a vibration.
        EXPECT_GT(id, kSystemSoundID_Vibrate);
        // An arbitrary non-zero marker: a failed create must leave the caller's id as it was.
        SystemSoundID untouched = 7;
        EXPECT_NE(AudioServicesCreateSystemSoundID(alert + ".missing", &untouched), kAudioServicesNoError);
        EXPECT_EQ(untouched, 7u);

        // Seven calls leave four log lines. 1104 is logged by number without being registered
        // here, whereas id + 100 and the id played after its disposal add nothing. An alert sound
        // is logged like a plain one.
        AudioServicesPlaySystemSound(id);
        AudioServicesPlaySystemSound(kSystemSoundID_Vibrate);
        AudioServicesPlaySystemSound(1104);
        AudioServicesPlaySystemSound(id + 100);  // never registered
        AudioServicesPlayAlertSound(id);
        EXPECT_EQ(AudioServicesDisposeSystemSoundID(id), kAudioServicesNoError);
        AudioServicesPlaySystemSound(id);
    });
    EXPECT_EQ(lines(phone), (std::vector<std::string>{"played alert.caf", "vibrated", "played system sound 1104",
                                                      "played alert.caf"}));

    pad.run([&] { AudioServicesPlaySystemSound(kSystemSoundID_Vibrate); });
    EXPECT_TRUE(lines(pad).empty()) << "a pad has no vibration motor";
}

}  // namespace
