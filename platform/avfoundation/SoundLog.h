#pragma once

#include <memory>
#include <string>
#include <vector>

// What a device's speaker and vibration motor did, for tests to read. One
// per running process: Device::shared<SoundLog>() (or SoundLog::current()).
class SoundLog {
public:
    enum class Source { AudioPlayer, SystemSound, Vibration };
    struct Entry {
        double time;  // the simulator's monotonic clock
        Source source;
        std::string name;  // the sound file's name, or "system sound <id>"; empty for a vibration
        float volume;      // the player's volume; 1 for system sounds
        // "played <name>" or "vibrated".
        std::string text() const;
    };

    // The current device's log.
    static std::shared_ptr<SoundLog> current();

    void recordSound(Source source, std::string name, float volume);
    void recordVibration();

    const std::vector<Entry>& entries() const { return entries_; }
    std::vector<std::string> lines() const;
    void clear() { entries_.clear(); }

private:
    double now() const;
    std::vector<Entry> entries_;
};
