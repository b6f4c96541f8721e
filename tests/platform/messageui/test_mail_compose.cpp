/*
 * Drives the mail compose sheet on simulated devices, from presentation through a simulated finish
 * to the delegate's callback and the device's sent messages. The fixture builds a host that both
 * presents the sheet and serves as its delegate, then fills in a sheet whose finish is refused
 * until simulated time has brought it up. An accepted finish calls the host, and the host does the
 * dismissing. The tests then look at what the host heard, what is still presented and what was
 * sent.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/messageui/MFMailComposeViewController.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UIWindow.h"

namespace {

// Presenter and delegate in one object, so a test can see both that the result arrived and that
// the sheet went away.
class MailHost : public UIViewController, public MFMailComposeViewControllerDelegate {
public:
    bool mailComposeControllerDidFinishWithResultError(const std::shared_ptr<MFMailComposeViewController>& controller,
                                                       MFMailComposeResult result, const NSError* error) override {
        // The result's number comes first, then a space and domain/code if an error came along: a
        // failure with code 5 reads "3 NSPOSIXErrorDomain/5", a cancel just "0".
        heard.push_back(std::to_string(result) + (error ? " " + error->domain + "/" + std::to_string(error->code) : ""));
        controller->dismissViewControllerAnimated(true);
        return true;
    }
    std::vector<std::string> heard;
};

class MailComposeTest : public ::testing::Test {
protected:
    Simulator sim;
    // Held by the fixture so that the window outlives showHost; a later showHost call replaces it.
    std::shared_ptr<UIWindow> window;

    std::shared_ptr<MailHost> showHost(Device& d) {
        std::shared_ptr<MailHost> host;
        d.run([&] {
            window = std::make_shared<UIWindow>();
            host = std::make_shared<MailHost>();
            window->setRootViewController(host);
            window->makeKeyAndVisible();
        });
        return host;
    }
    std::shared_ptr<MFMailComposeViewController> compose(Device& d, const std::shared_ptr<MailHost>& host) {
        std::shared_ptr<MFMailComposeViewController> mail;
        d.run([&] {
            mail = std::make_shared<MFMailComposeViewController>();
            mail->setMailComposeDelegate(host);
            mail->setSubject("Hello");
            mail->setToRecipients({"ann@example.com"});
            mail->setMessageBody("<b>hi</b>", true);
            mail->navigationBar()->setBarStyle(UIBarStyle::Black);
            EXPECT_FALSE(mail->simulateFinish(MFMailComposeResultSent)) << "not on screen yet";
            host->presentViewController(mail, true);
            EXPECT_FALSE(mail->simulateFinish(MFMailComposeResultSent)) << "still coming up";
        });
        // The presentation is animated, so half a simulated second has to pass before
        // simulateFinish is accepted. Callers get back a sheet that is ready to finish.
        sim.advance(0.5);
        return mail;
    }
};

TEST_F(MailComposeTest, EachResultReachesTheDelegateOnceAndOnlyASentMessageLeavesTheDevice) {
    struct Case {
        MFMailComposeResult result;
        // With nullopt, a failed result still reaches the delegate with an error: the fourth row
        // expects MFMailComposeErrorDomain/1.
        std::optional<NSError> error;
        std::string heard;
        bool sent;
    };
    const std::vector<Case> cases = {
        {MFMailComposeResultCancelled, std::nullopt, "0", false},
        {MFMailComposeResultSaved, std::nullopt, "1", false},
        {MFMailComposeResultSent, std::nullopt, "2", true},
        {MFMailComposeResultFailed, std::nullopt, "3 MFMailComposeErrorDomain/1", false},
        {MFMailComposeResultFailed, NSError::make("NSPOSIXErrorDomain", 5), "3 NSPOSIXErrorDomain/5", false},
    };
    for (const Case& c : cases) {
        // Sent messages are looked up by device, so a new device per case keeps the one sent
        // message from counting towards the case after it.
        Device& phone = sim.addDevice();
        auto host = showHost(phone);
        auto mail = compose(phone, host);
        phone.run([&] {
            EXPECT_EQ(host->presentedViewController(), mail);
            EXPECT_TRUE(MFMailComposeViewController::canSendMail());
            EXPECT_TRUE(mail->simulateFinish(c.result, c.error));
            EXPECT_FALSE(mail->simulateFinish(c.result)) << "a sheet finishes once";
            EXPECT_EQ(mail->finishedResult(), c.result);
        });
        // The delegate asked for an animated dismissal during simulateFinish; this gives it time
        // to end before presentedViewController is checked.
        sim.advance(0.5);
        EXPECT_EQ(host->heard, std::vector<std::string>{c.heard});
        EXPECT_EQ(host->presentedViewController(), nullptr);
        auto sent = MFMailComposeViewController::sentMessages(phone);
        ASSERT_EQ(sent.size(), c.sent ? 1u : 0u);
        if (c.sent) {
            EXPECT_EQ(sent[0].subject, "Hello");
            EXPECT_EQ(sent[0].to, std::vector<std::string>{"ann@example.com"});
            EXPECT_EQ(sent[0].body, "<b>hi</b>");
            EXPECT_TRUE(sent[0].isHTML);
        }
    }
}

TEST_F(MailComposeTest, WhatTheSheetShowsIsWhatTheAppFilledIn) {
    Device& phone = sim.addDevice();
    auto host = showHost(phone);
    auto mail = compose(phone, host);
    phone.run([&] {
        EXPECT_EQ(mail->subject(), "Hello");
        EXPECT_EQ(mail->messageBody(), "<b>hi</b>");
        EXPECT_TRUE(mail->isBodyHTML());
        EXPECT_EQ(mail->navigationBar()->barStyle(), UIBarStyle::Black);
        EXPECT_EQ(mail->mailComposeDelegate(), host);
    });
}

TEST_F(MailComposeTest, ADeviceWithoutAMailAccountCannotShowTheSheet) {
    DeviceFacts facts;
    facts.canSendMail = false;
    Device& phone = sim.addDevice(facts);
    auto host = showHost(phone);
    phone.run([&] {
        EXPECT_FALSE(MFMailComposeViewController::canSendMail());
        auto mail = std::make_shared<MFMailComposeViewController>();
        // Constructing the sheet is allowed without a mail account; presenting it is what throws,
        // and the host is left with nothing presented.
        EXPECT_THROW(host->presentViewController(mail, true), NSException);
        EXPECT_EQ(host->presentedViewController(), nullptr);
    });
}

TEST_F(MailComposeTest, AFinishWithoutADelegateLeavesTheSheetUp) {
    Device& phone = sim.addDevice();
    auto host = showHost(phone);
    auto mail = compose(phone, host);
    phone.run([&] {
        mail->setMailComposeDelegate({});
        // The finish is accepted even with no delegate to tell. Dismissing is the delegate's job,
        // so the sheet is still presented half a second later.
        EXPECT_TRUE(mail->simulateFinish(MFMailComposeResultCancelled));
    });
    sim.advance(0.5);
    EXPECT_EQ(host->presentedViewController(), mail) << "the sheet never dismisses itself";
}

}  // namespace
