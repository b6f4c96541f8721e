/*
 * Formats each message, stamps it with the current device's scheduler time and appends it to the
 * one console object that device shares, from which lines() copies out just the texts, in the
 * order written.
 */
#include "platform/foundation/NSLog.h"

#include "platform/sim/Device.h"

std::shared_ptr<NSLogConsole> NSLogConsole::current() {
    return Device::require("NSLog").shared<NSLogConsole>();
}

void NSLogConsole::write(std::string text, double time) { entries_.push_back({time, std::move(text)}); }

std::vector<std::string> NSLogConsole::lines() const {
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const auto& e : entries_) out.push_back(e.text);
    return out;
}

void NSLogv(std::string_view format, std::initializer_list<FormatArg> args) {
    auto& device = Device::require("NSLog");
    device.shared<NSLogConsole>()->write(stringWithFormatArgs(format, args), device.scheduler().now());
}
