#pragma once

#include <cstdint>
#include <memory>
#include <string>

class NSURL;

using OSStatus = std::int32_t;
using SystemSoundID = std::uint32_t;

// Plays no sound: vibrates the device.
inline constexpr SystemSoundID kSystemSoundID_Vibrate = 4095;

enum : OSStatus {
    kAudioServicesNoError = 0,
    kAudioServicesSystemSoundUnspecifiedError = -1500,
};

// Registers a sound file of the current device; IDs start at 4096. A missing
// or empty file leaves *outSystemSoundID alone and fails.
OSStatus AudioServicesCreateSystemSoundID(const std::shared_ptr<const NSURL>& fileURL, SystemSoundID* outSystemSoundID);
OSStatus AudioServicesCreateSystemSoundID(const std::string& path, SystemSoundID* outSystemSoundID);
OSStatus AudioServicesDisposeSystemSoundID(SystemSoundID soundID);

// Writes to the current device's SoundLog: a registered sound as "played
// <file name>", a built-in one (below 4095) as "played system sound <id>",
// kSystemSoundID_Vibrate as "vibrated" (nothing on a pad, which has no
// vibration motor). Unknown IDs do nothing.
void AudioServicesPlaySystemSound(SystemSoundID soundID);
// The same here: there is no ringer switch to make an alert vibrate instead.
void AudioServicesPlayAlertSound(SystemSoundID soundID);
