/*
 * Exercises the text message sheet on simulated devices: how it finishes, what it sends and when
 * it may be shown. A helper sets up a device with a visible window and a host that presents the
 * sheet and also hears its result. One test walks a sheet through presenting, finishing and
 * dismissing, advancing the simulator's clock between the steps because both transitions are
 * animated. The other varies the system version and the ability to text, and presents without
 * animation so that it can check at once.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/NSException.h"
#include "platform/messageui/MFMessageComposeViewController.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UIWindow.h"

namespace {

class MessageHost : public UIViewController, public MFMessageComposeViewControllerDelegate {
public:
    void messageComposeViewControllerDidFinishWithResult(const std::shared_ptr<MFMessageComposeViewController>& sheet,
                                                         MessageComposeResult result) override {
        heard.push_back(result);
        // The sheet comes down because the delegate dismisses it here; without this call the later
        // check for no presented controller would have nothing to rely on.
        sheet->dismissViewControllerAnimated(true);
    }
    std::vector<int> heard;
};

// A device with a key window and its root host already in place. It holds a reference to a device
// obtained from the simulator, so declare the Simulator first and let it outlive this object.
struct Phone {
    // The device is bound before the body runs, which needs it to run the lambda; window and host
    // are null until that lambda fills them.
    explicit Phone(Simulator& sim, DeviceFacts facts = {}) : device(sim.addDevice(std::move(facts))) {
        device.run([&] {
            window = std::make_shared<UIWindow>();
            host = std::make_shared<MessageHost>();
            window->setRootViewController(host);
            window->makeKeyAndVisible();
        });
    }
    Device& device;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<MessageHost> host;
};

TEST(MFMessageComposeViewControllerTest, EachResultReachesTheDelegateOnceAndOnlyASentTextLeaves) {
    for (MessageComposeResult result : {MessageComposeResultCancelled, MessageComposeResultSent, MessageComposeResultFailed}) {
        SCOPED_TRACE(result);
        // A new simulator per result starts with no sent texts and a host that has heard nothing,
        // so the exact counts below hold.
        Simulator sim;
        Phone phone(sim);
        std::shared_ptr<MFMessageComposeViewController> sheet;
        phone.device.run([&] {
            sheet = std::make_shared<MFMessageComposeViewController>();
            sheet->setMessageComposeDelegate(phone.host);
            sheet->setRecipients({"555 0100", "555 0101"});
            sheet->setBody("See you");
            EXPECT_FALSE(sheet->simulateFinish(result)) << "not on screen yet";
            phone.host->presentViewController(sheet, true);
            EXPECT_FALSE(sheet->simulateFinish(result)) << "still coming up";
        });
        sim.advance(0.5);
        phone.device.run([&] {
            EXPECT_TRUE(sheet->simulateFinish(result));
            EXPECT_FALSE(sheet->simulateFinish(result)) << "a sheet finishes once";
        });
        sim.advance(0.5);
        EXPECT_EQ(phone.host->heard, std::vector<int>{result});
        EXPECT_EQ(phone.host->presentedViewController(), nullptr);
        auto sent = MFMessageComposeViewController::sentMessages(phone.device);
        // Cancelled and failed sheets had the same recipients and body, yet leave no sent text
        // behind.
        ASSERT_EQ(sent.size(), result == MessageComposeResultSent ? 1u : 0u);
        if (!sent.empty()) {
            EXPECT_EQ(sent[0].recipients, (std::vector<std::string>{"555 0100", "555 0101"}));
            EXPECT_EQ(sent[0].body, "See you");
        }
    }
}

TEST(MFMessageComposeViewControllerTest, SubjectsFromSystemSevenAndNoSheetWithoutTexting) {
    struct Case {
        std::string systemVersion;
        bool canSendText;
        bool subject;
    };
    // The subject needs both system 7.0 and texting: 6.1 with texting has none, and neither has
    // 7.0 without texting.
    for (const Case& c : std::vector<Case>{{"6.1", true, false}, {"7.0", true, true}, {"7.0", false, false}}) {
        SCOPED_TRACE(c.systemVersion + (c.canSendText ? " texts" : " no texts"));
        Simulator sim;
        DeviceFacts facts;
        facts.systemVersion = c.systemVersion;
        facts.canSendText = c.canSendText;
        Phone phone(sim, facts);
        phone.device.run([&] {
            EXPECT_EQ(MFMessageComposeViewController::canSendText(), c.canSendText);
            EXPECT_EQ(MFMessageComposeViewController::canSendSubject(), c.subject);
            auto sheet = std::make_shared<MFMessageComposeViewController>();
            // Setting a subject depends on the system version alone. On 7.0 without texting it is
            // still accepted and kept, although canSendSubject is false; on 6.1 it is refused and
            // subject stays empty.
            EXPECT_EQ(sheet->setSubject("Hi"), c.systemVersion == "7.0");
            EXPECT_EQ(sheet->subject().has_value(), c.systemVersion == "7.0");
            if (c.canSendText) {
                phone.host->presentViewController(sheet, false);
                EXPECT_EQ(phone.host->presentedViewController(), sheet);
            } else {
                EXPECT_THROW(phone.host->presentViewController(sheet, false), NSException);
                EXPECT_EQ(phone.host->presentedViewController(), nullptr);
            }
        });
    }
}

}  // namespace
