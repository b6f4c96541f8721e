/*
 * Answers whether texts and subjects are available, refuses presentation where texts cannot be
 * sent, and lets a driver finish the sheet as the person would. A sent message is copied into an
 * outbox held by the device rather than the sheet, and sentMessages reads it back from there.
 */
#include "platform/messageui/MFMessageComposeViewController.h"

#include "platform/foundation/NSError.h"
#include "platform/sim/Device.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIWindow.h"

namespace {
// Texts that left one device.
struct TextOutbox {
    std::vector<MFMessageComposeViewController::SentMessage> messages;
};

bool subjectsExist() { return Device::require("MFMessageComposeViewController").facts().systemVersionAtLeast(7); }
}  // namespace

bool MFMessageComposeViewController::canSendText() {
    return Device::require("MFMessageComposeViewController canSendText").facts().canSendText;
}

bool MFMessageComposeViewController::canSendSubject() { return subjectsExist() && canSendText(); }

bool MFMessageComposeViewController::setSubject(std::string subject) {
    if (!subjectsExist()) return false;
    subject_ = std::move(subject);
    return true;
}

void MFMessageComposeViewController::validateModalPresentation() const {
    if (!canSendText()) {
        throw NSException(NSInvalidArgumentException,
                          "Application tried to present a nil modal view controller: this device cannot send texts");
    }
}

bool MFMessageComposeViewController::simulateFinish(MessageComposeResult result) {
    // The order counts: isViewLoaded() is asked before view() is dereferenced for its window.
    if (finished_ || !isViewLoaded() || !view()->window() || isBeingPresented()) return false;
    // Recorded before the delegate runs, so a delegate that calls simulateFinish again gets false,
    // not a second message or callback.
    finished_ = result;
    if (result == MessageComposeResultSent) {
        Device::require("MFMessageComposeViewController").shared<TextOutbox>()->messages.push_back({recipients_, subject_, body_});
    }
    // The delegate is held weakly; if it is gone the sheet still finishes and returns true.
    if (auto d = messageComposeDelegate()) {
        d->messageComposeViewControllerDidFinishWithResult(self<MFMessageComposeViewController>(), result);
    }
    return true;
}

std::vector<MFMessageComposeViewController::SentMessage> MFMessageComposeViewController::sentMessages(Device& device) {
    return device.shared<TextOutbox>()->messages;
}
