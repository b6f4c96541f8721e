/*
 * Stands in for the mail composer: it refuses presentation without a mail account, and
 * simulateFinish plays the person's choice, stores sent mail with the device and tells the
 * delegate.
 */
#include "platform/messageui/MFMailComposeViewController.h"

#include "platform/sim/Device.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIWindow.h"

namespace {
// Mail that left one device.
struct Outbox {
    std::vector<MFMailComposeViewController::SentMessage> messages;
};
}  // namespace

bool MFMailComposeViewController::canSendMail() {
    return Device::require("MFMailComposeViewController canSendMail").facts().canSendMail;
}

void MFMailComposeViewController::validateModalPresentation() const {
    if (!canSendMail()) {
        throw NSException(NSInvalidArgumentException,
                          "Application tried to present a nil modal view controller: no mail account is set up");
    }
}

bool MFMailComposeViewController::simulateFinish(MFMailComposeResult result, std::optional<NSError> error) {
    // The composer must be fully on screen; during its presentation or outside a window nothing is
    // finished and the delegate hears nothing.
    if (finished_ || !isViewLoaded() || !view()->window() || isBeingPresented()) return false;
    finished_ = result;
    if (result == MFMailComposeResultSent) {
        // Kept with the device rather than the composer, so sentMessages still finds it after the
        // composer is gone.
        Device::require("MFMailComposeViewController").shared<Outbox>()->messages.push_back({subject_, to_, body_, isHTML_});
    }
    if (result == MFMailComposeResultFailed && !error) {
        error = NSError::make(MFMailComposeErrorDomain, MFMailComposeErrorCodeSendFailed, "The message could not be sent.");
    }
    // An error passed along with any result but failed is dropped.
    if (result != MFMailComposeResultFailed) error.reset();
    auto self = std::static_pointer_cast<MFMailComposeViewController>(shared_from_this());
    // The error pointer refers to a local, so the delegate must copy the error to keep it.
    // Dismissing the composer is not done here.
    if (auto d = mailComposeDelegate()) d->mailComposeControllerDidFinishWithResultError(self, result, error ? &*error : nullptr);
    return true;
}

std::vector<MFMailComposeViewController::SentMessage> MFMailComposeViewController::sentMessages(Device& device) {
    return device.shared<Outbox>()->messages;
}
