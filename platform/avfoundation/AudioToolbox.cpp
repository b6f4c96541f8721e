/*
 * Registers short sound files under numeric IDs and, instead of playing them, records each play in
 * the device's SoundLog. Creating, disposing and playing share one SystemSounds table held by the
 * device, so an ID works from its creation until its disposal.
 */
#include "platform/avfoundation/AudioToolbox.h"

#include <filesystem>
#include <map>

#include "platform/avfoundation/SoundLog.h"
#include "platform/foundation/NSURL.h"
#include "platform/sim/Device.h"

namespace {
// The sounds a process registered.
struct SystemSounds {
    std::map<SystemSoundID, std::string> files;  // ID -> file name
    // Only ever grows, so a disposed ID is not handed out again.
    SystemSoundID next = kSystemSoundID_Vibrate + 1;
};

OSStatus registerSound(const std::string& path, SystemSoundID* out) {
    Device& device = Device::require("AudioServicesCreateSystemSoundID");
    std::error_code ec;
    // The order matters: file_size() reports failure through ec and a nonzero result, so ec is
    // tested last.
    if (!out || path.empty() || !std::filesystem::is_regular_file(path, ec) ||
        std::filesystem::file_size(path, ec) == 0 || ec) {
        return kAudioServicesSystemSoundUnspecifiedError;
    }
    auto sounds = device.shared<SystemSounds>();
    SystemSoundID id = sounds->next++;
    sounds->files[id] = std::filesystem::path(path).filename().string();
    *out = id;
    return kAudioServicesNoError;
}
}  // namespace

OSStatus AudioServicesCreateSystemSoundID(const std::shared_ptr<const NSURL>& fileURL,
                                          SystemSoundID* outSystemSoundID) {
    if (!fileURL || !fileURL->isFileURL()) return kAudioServicesSystemSoundUnspecifiedError;
    return registerSound(fileURL->path(), outSystemSoundID);
}

OSStatus AudioServicesCreateSystemSoundID(const std::string& path, SystemSoundID* outSystemSoundID) {
    return registerSound(path, outSystemSoundID);
}

OSStatus AudioServicesDisposeSystemSoundID(SystemSoundID soundID) {
    auto sounds = Device::require("AudioServicesDisposeSystemSoundID").shared<SystemSounds>();
    return sounds->files.erase(soundID) ? kAudioServicesNoError : kAudioServicesSystemSoundUnspecifiedError;
}

void AudioServicesPlaySystemSound(SystemSoundID soundID) {
    Device& device = Device::require("AudioServicesPlaySystemSound");
    auto log = device.shared<SoundLog>();
    if (soundID == kSystemSoundID_Vibrate) {
        // Pads record no vibration.
        if (device.facts().idiom != UIUserInterfaceIdiom::Pad) log->recordVibration();
        return;
    }
    // IDs below the vibration one need no registration and are logged by number; 0 is silent.
    if (soundID < kSystemSoundID_Vibrate) {
        if (soundID != 0) log->recordSound(SoundLog::Source::SystemSound, "system sound " + std::to_string(soundID), 1.0f);
        return;
    }
    auto sounds = device.shared<SystemSounds>();
    auto it = sounds->files.find(soundID);
    // An unknown or disposed ID plays nothing and reports no error.
    if (it != sounds->files.end()) log->recordSound(SoundLog::Source::SystemSound, it->second, 1.0f);
}

void AudioServicesPlayAlertSound(SystemSoundID soundID) { AudioServicesPlaySystemSound(soundID); }
