#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/UINavigationController.h"

class Device;
class MFMessageComposeViewController;

// How the person left the text-message sheet.
enum MessageComposeResult : int {
    MessageComposeResultCancelled = 0,
    MessageComposeResultSent = 1,
    MessageComposeResultFailed = 2,
};

class MFMessageComposeViewControllerDelegate {
public:
    virtual ~MFMessageComposeViewControllerDelegate() = default;
    // Required. The sheet never dismisses itself: whoever presented it takes
    // it away, usually from here.
    virtual void messageComposeViewControllerDidFinishWithResult(const std::shared_ptr<MFMessageComposeViewController>&,
                                                                MessageComposeResult result) = 0;
};

// The system's text-message sheet: recipients and a body the application
// fills in (a subject too, from system 7) and the person may change, send or
// throw away. It can be shown only on a device that sends texts; presenting
// it elsewhere raises, as presenting the nothing the platform hands out there
// would.
class MFMessageComposeViewController : public UINavigationController {
public:
    std::string className() const override { return "MFMessageComposeViewController"; }

    // The running device sends texts (DeviceFacts::canSendText).
    static bool canSendText();
    // From system 7, and only where texts can be sent.
    static bool canSendSubject();

    std::shared_ptr<MFMessageComposeViewControllerDelegate> messageComposeDelegate() const {
        return messageComposeDelegate_.lock();
    }
    void setMessageComposeDelegate(std::weak_ptr<MFMessageComposeViewControllerDelegate> delegate) {
        messageComposeDelegate_ = std::move(delegate);
    }

    const std::vector<std::string>& recipients() const { return recipients_; }
    void setRecipients(std::vector<std::string> recipients) { recipients_ = std::move(recipients); }
    const std::string& body() const { return body_; }
    void setBody(std::string body) { body_ = std::move(body); }
    // The subject field exists from system 7: before that the setter is not
    // implemented (false, nothing kept).
    const std::optional<std::string>& subject() const { return subject_; }
    bool setSubject(std::string subject);

    // --- Driver ---
    struct SentMessage {
        std::vector<std::string> recipients;
        std::optional<std::string> subject;
        std::string body;
    };
    // The person finishes with the sheet: a sent message goes to the device's
    // outbox, then the delegate is told. False (nothing happens) when the
    // sheet is not on screen yet (or still coming up) or was already finished.
    bool simulateFinish(MessageComposeResult result);
    std::optional<MessageComposeResult> finishedResult() const { return finished_; }
    // Every text sent from the device, oldest first.
    static std::vector<SentMessage> sentMessages(Device& device);

protected:
    void validateModalPresentation() const override;

private:
    std::weak_ptr<MFMessageComposeViewControllerDelegate> messageComposeDelegate_;
    std::vector<std::string> recipients_;
    std::string body_;
    std::optional<std::string> subject_;
    std::optional<MessageComposeResult> finished_;
};
