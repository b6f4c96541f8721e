/*
 * Keeps one pasteboard per device in state shared by the simulator, made on first use, and counts
 * the writes to it.
 */
#include "platform/uikit/UIPasteboard.h"

#include <map>

#include "platform/sim/Device.h"
#include "platform/sim/Simulator.h"

namespace {
class PasteboardWorld {
public:
    explicit PasteboardWorld(Simulator&) {}
    std::map<const Device*, std::shared_ptr<UIPasteboard>> boards;
};
}  // namespace

std::shared_ptr<UIPasteboard> UIPasteboard::generalPasteboard() {
    Device& device = Device::require("UIPasteboard::generalPasteboard");
    auto& board = device.simulator().shared<PasteboardWorld>()->boards[&device];
    if (!board) board = std::make_shared<UIPasteboard>();
    return board;
}

void UIPasteboard::setString(std::optional<std::string> text) {
    // Clearing with nullopt or setting the same text again counts as a change too.
    string_ = std::move(text);
    ++changeCount_;
}
