#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NSObject.h"

// The device's general pasteboard. It belongs to the device, not to the
// app's process, so what was copied survives a relaunch, as on the platform.
class UIPasteboard : public NSObject {
public:
    std::string className() const override { return "UIPasteboard"; }
    // The current device's general pasteboard.
    static std::shared_ptr<UIPasteboard> generalPasteboard();

    // nullopt when the pasteboard holds no text.
    std::optional<std::string> string() const { return string_; }
    void setString(std::optional<std::string> text);
    // Grows by one with every change of the contents.
    std::int64_t changeCount() const { return changeCount_; }

private:
    std::optional<std::string> string_;
    std::int64_t changeCount_ = 0;
};
