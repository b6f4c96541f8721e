/*
 * Loads two pages in turn into one web view on a simulated device and checks both the text read
 * straight from the view and the number of entries the content walk has queued. Views are touched
 * inside device.run while the clock moves outside it, so a page has to settle before its text is
 * read.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ads/foundation/GADApplication.h"
#include "ads/measurement/GADContentQueue.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "platform/webkit/UIWebView.h"

namespace {

// The content walk reads a web view's text from its page.
TEST(ContentWalkWebView, APageGivesItsBodyTextAndAnEmptyOrHostileOneNothing) {
    Simulator sim;
    Device& device = sim.addDevice();
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIWebView> web;
    device.run([&] {
        window = std::make_shared<UIWindow>();
        auto controller = std::make_shared<UIViewController>();
        window->setRootViewController(controller);
        window->makeKeyAndVisible();
        web = UIWebView::create(CGRectMake(0, 0, 320, 400));
        controller->view()->addSubview(web);
        web->loadHTMLStringBaseURL("<html><body><p>one two three four five six seven</p></body></html>", nullptr);
    });
    sim.runUntilIdle();
    // Counts the queue on the device; a queue that does not exist gives 0, so callers need no null
    // check.
    auto stored = [&] {
        std::size_t n = 0;
        device.run([&] {
            auto queue = GADApplication::sharedInstance()->contentQueue();
            n = queue ? queue->count() : 0;
        });
        return n;
    };
    device.run([&] {
        EXPECT_EQ(GADVisibleTextOfView(web), "one two three four five six seven");
        GADApplication::sharedInstance()->startContentHashing();
    });
    sim.advance(10);
    EXPECT_EQ(stored(), 1u);

    // A page whose text reading never ends is cut off by its budget.
    device.run([&] {
        web->loadHTMLStringBaseURL("<html><body><script>document.body.__defineGetter__('innerText',"
                                   "function(){ while (true) {} });</script></body></html>", nullptr);
    });
    sim.runUntilIdle();
    device.run([&] { EXPECT_EQ(GADVisibleTextOfView(web), ""); });
    sim.advance(10);
    // Still 1: the first page's entry remains, and the empty text of the second page added nothing
    // to it.
    EXPECT_EQ(stored(), 1u);
    device.run([&] {
        GADApplication::sharedInstance()->stopContentHashing();
        web.reset();
        window.reset();
    });
}

}  // namespace
