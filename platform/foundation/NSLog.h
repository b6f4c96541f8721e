#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/NSStringFormat.h"

// What a device's process wrote to the console, in order, for tests to read.
// One per running process: Device::shared<NSLogConsole>() (or current()).
class NSLogConsole {
public:
    struct Line {
        double time;  // the simulator's monotonic clock
        std::string text;
    };

    // The current device's console.
    static std::shared_ptr<NSLogConsole> current();

    void write(std::string text, double time);
    const std::vector<Line>& entries() const { return entries_; }
    std::vector<std::string> lines() const;
    void clear() { entries_.clear(); }

private:
    std::vector<Line> entries_;
};

// Formats at the call and writes one line to the current device's console.
void NSLogv(std::string_view format, std::initializer_list<FormatArg> args);

template <class... A>
void NSLog(std::string_view format, const A&... args) {
    NSLogv(format, {FormatArg(args)...});
}
