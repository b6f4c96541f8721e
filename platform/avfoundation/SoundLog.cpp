/*
 * Appends what the device played or vibrated to a list of entries, each stamped with the
 * simulator's clock, and renders them as text lines.
 */
#include "platform/avfoundation/SoundLog.h"

#include "platform/sim/Device.h"
#include "platform/sim/Simulator.h"

std::string SoundLog::Entry::text() const {
    return source == Source::Vibration ? std::string("vibrated") : "played " + name;
}

std::shared_ptr<SoundLog> SoundLog::current() { return Device::require("SoundLog").shared<SoundLog>(); }

double SoundLog::now() const {
    Device* d = Device::current();
    // Without a current device the entry is stamped 0.
    return d ? d->simulator().now() : 0.0;
}

void SoundLog::recordSound(Source source, std::string name, float volume) {
    entries_.push_back({now(), source, std::move(name), volume});
}

// The name can stay empty because text() ignores it for vibrations.
void SoundLog::recordVibration() { entries_.push_back({now(), Source::Vibration, {}, 1.0f}); }

std::vector<std::string> SoundLog::lines() const {
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const auto& e : entries_) out.push_back(e.text());
    return out;
}
