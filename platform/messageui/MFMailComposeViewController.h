#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/UINavigationController.h"

class MFMailComposeViewController;
class Device;

// How the person left the mail sheet.
enum MFMailComposeResult : int {
    MFMailComposeResultCancelled = 0,
    MFMailComposeResultSaved = 1,
    MFMailComposeResultSent = 2,
    MFMailComposeResultFailed = 3,
};

inline constexpr const char* MFMailComposeErrorDomain = "MFMailComposeErrorDomain";
enum : long {
    MFMailComposeErrorCodeSaveFailed = 0,
    MFMailComposeErrorCodeSendFailed = 1,
};

class MFMailComposeViewControllerDelegate {
public:
    virtual ~MFMailComposeViewControllerDelegate() = default;
    // Optional; false = not implemented. The sheet never dismisses itself:
    // whoever presented it takes it away, usually from here. `error` is null
    // unless the result is a failure.
    virtual bool mailComposeControllerDidFinishWithResultError(const std::shared_ptr<MFMailComposeViewController>&,
                                                               MFMailComposeResult, const NSError* /*error*/) {
        return false;
    }
};

// The system's mail sheet: a navigation controller whose content is a
// message the application fills in and the person may change, send, save
// as a draft or throw away. It can be shown only on a device with a mail
// account; presenting it elsewhere raises, as presenting the nothing the
// platform hands out there would.
class MFMailComposeViewController : public UINavigationController {
public:
    MFMailComposeViewController() = default;
    std::string className() const override { return "MFMailComposeViewController"; }

    // The running device has a mail account.
    static bool canSendMail();

    std::shared_ptr<MFMailComposeViewControllerDelegate> mailComposeDelegate() const {
        return mailComposeDelegate_.lock();
    }
    void setMailComposeDelegate(std::weak_ptr<MFMailComposeViewControllerDelegate> delegate) {
        mailComposeDelegate_ = std::move(delegate);
    }

    void setSubject(std::string subject) { subject_ = std::move(subject); }
    void setToRecipients(std::vector<std::string> recipients) { to_ = std::move(recipients); }
    void setCcRecipients(std::vector<std::string> recipients) { cc_ = std::move(recipients); }
    void setBccRecipients(std::vector<std::string> recipients) { bcc_ = std::move(recipients); }
    void setMessageBody(std::string body, bool isHTML) {
        body_ = std::move(body);
        isHTML_ = isHTML;
    }

    // --- Driver ---
    // What the sheet shows.
    const std::string& subject() const { return subject_; }
    const std::vector<std::string>& toRecipients() const { return to_; }
    const std::vector<std::string>& ccRecipients() const { return cc_; }
    const std::vector<std::string>& bccRecipients() const { return bcc_; }
    const std::string& messageBody() const { return body_; }
    bool isBodyHTML() const { return isHTML_; }

    // A message that left the device, as the person sent it.
    struct SentMessage {
        std::string subject;
        std::vector<std::string> to;
        std::string body;
        bool isHTML = false;
    };
    // The person finishes with the sheet: a sent message goes to the device's
    // outbox, then the delegate is told (with the error, or for a failure
    // without one a send-failed error). False (nothing happens) when the
    // sheet is not on screen yet (or still coming up) or was already finished.
    bool simulateFinish(MFMailComposeResult result, std::optional<NSError> error = std::nullopt);
    bool isFinished() const { return finished_.has_value(); }
    std::optional<MFMailComposeResult> finishedResult() const { return finished_; }
    // Every message sent from the device, oldest first.
    static std::vector<SentMessage> sentMessages(Device& device);

protected:
    void validateModalPresentation() const override;

private:
    std::weak_ptr<MFMailComposeViewControllerDelegate> mailComposeDelegate_;
    std::string subject_;
    std::vector<std::string> to_;
    std::vector<std::string> cc_;
    std::vector<std::string> bcc_;
    std::string body_;
    bool isHTML_ = false;
    std::optional<MFMailComposeResult> finished_;
};
