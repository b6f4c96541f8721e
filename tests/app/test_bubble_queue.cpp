/*
 * Runs the bubble queue inside a launched Kivvel on a simulated phone or pad and checks what a
 * person would see in it. BubbleHost launches the application, puts link images in the bundle and
 * places a queue in the main screen. The tests then add photo and contact records through
 * host.run, let simulated time pass, and read the result back from the table's cells. From a cell
 * they reach its controller through the responder chain, and from there the picker or popover that
 * a tap on the link button opens. Adding an item shifts the rows of those before it, so a bubble
 * has to be looked up by the row it holds at that moment.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/Bubble.h"
#include "app/BubbleController.h"
#include "app/BubbleQueueController.h"
#include "app/Interfaces.h"
#include "app/PhotoViewController.h"
#include "platform/addressbook/ABPeoplePickerNavigationController.h"
#include "platform/addressbook/ABPerson.h"
#include "platform/foundation/NSBundle.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIPopoverController.h"
#include "platform/uikit/UITableView.h"
#include "tests/app/KivvelDriver.h"
#include "tests/platform/coregraphics/ImageTestSupport.h"

namespace {

std::shared_ptr<UIImage> picture(std::size_t w, std::size_t h) {
    return UIImage::imageWithCGImage(imagetest::makeQuadrants(w, h));
}

// Screens of scale 1, so a plain image name finds the plain file and only an
// "@2x" name finds the sharper one.
DeviceFacts phoneFacts() {
    DeviceFacts facts = kivvelPhone("Phone");
    facts.screenScale = 1;
    return facts;
}

DeviceFacts padFacts() {
    DeviceFacts facts = kivvelPad("Pad");
    facts.screenScale = 1;
    return facts;
}

// What one bubble in sight shows.
struct Shown {
    std::string type;
    std::string info;
    std::shared_ptr<UIImage> thumb;
    // The defaulted comparison compares thumb as a shared_ptr, so two values are equal only when
    // they hold the same image object. A copy with identical pixels would not match, which lets
    // the tests prove that a bubble shows the very thumbnail it was given.
    friend bool operator==(const Shown&, const Shown&) = default;
    // Lets a failed gtest comparison print readable text, such as {contact: Bob no thumb}. The
    // image itself is reduced to whether there is one, so two values that differ only in which
    // image they hold print alike.
    friend std::ostream& operator<<(std::ostream& out, const Shown& s) {
        return out << "{" << s.type << " " << s.info << " " << (s.thumb ? "thumb" : "no thumb") << "}";
    }
};

// Kivvel launched on one device, with a bubble queue in the main screen
// between y = 100 and the bottom of the room given.
class BubbleHost {
public:
    // The device is added first because the driver keeps references to both the simulator and the
    // device. The launch has to come before the block below, since driver.screen() is empty until
    // launch() has filled it in.
    explicit BubbleHost(DeviceFacts facts, CGRect room) : device(sim.addDevice(std::move(facts))), driver(sim, device) {
        driver.launch();
        run([&] {
            NSBundle& bundle = NSBundle::mainBundle();
            registerBubbleInterfaces(bundle);
            // Link images told apart by their sizes.
            installImage(bundle, BubbleController::kAddressBookLinkImage, 11);
            installImage(bundle, BubbleController::kAddressBookLinkImagePad, 22);
            installImage(bundle, BubbleController::kPhotoAlbumLinkImage, 13);
            installImage(bundle, BubbleController::kPhotoAlbumLinkImagePad, 26);

            // By now the link images are in the bundle, before any item can be added. The queue's
            // controller becomes a child of the main screen's controller as well as its view a
            // subview, as UIKit containment expects.
            queue = BubbleQueueController::createWithCoder();
            auto screen = driver.screen();
            screen->addChildViewController(queue);
            queue->view()->setFrame(room);
            screen->view()->addSubview(queue->view());
        });
        sim.runUntilIdle();
    }

    // The work is finished when this returns. The helpers below rely on that: they fill a local
    // variable captured by reference and return it straight afterwards.
    void run(const std::function<void()>& work) { device.run(work); }

    std::shared_ptr<UITableView> table() {
        std::shared_ptr<UITableView> t;
        run([&] { t = queue->tableView(); });
        return t;
    }

    // The bubbles in sight, from row 0 (the newest, at the bottom) up.
    std::vector<Shown> shown() {
        std::vector<Shown> out;
        run([&] {
            for (const auto& cell : queue->tableView()->visibleCells()) {
                auto bubble = std::dynamic_pointer_cast<Bubble>(cell);
                // A cell of another kind fails the test but is then skipped rather than
                // dereferenced, so the remaining bubbles are still collected. The result is then
                // shorter than the list of cells.
                EXPECT_TRUE(bubble);
                if (!bubble) continue;
                out.push_back({bubble->typeLabel()->text(), bubble->infoLabel()->text(), bubble->thumbView()->image()});
            }
        });
        return out;
    }

    // Gives nullptr when the table has no cell for the row or the cell is not a Bubble, so callers
    // check the result before using it.
    std::shared_ptr<Bubble> bubbleAt(long row) {
        std::shared_ptr<Bubble> bubble;
        run([&] {
            bubble = std::dynamic_pointer_cast<Bubble>(
                queue->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(row, 0)));
        });
        return bubble;
    }

    // The controller whose view a bubble is.
    static std::shared_ptr<BubbleController> controllerOf(const std::shared_ptr<Bubble>& bubble) {
        // In UIKit the next responder of a controller's own view is that controller, which is what
        // makes this lookup work. The result is nullptr if the responder is something else; the
        // bubble passed in must not be null.
        return std::dynamic_pointer_cast<BubbleController>(bubble->nextResponder());
    }

    // The order of these members matters: they are initialised in the order declared, and device
    // comes from sim while driver refers to both. They are destroyed in reverse, so the simulator
    // outlives everything that refers to it.
    Simulator sim;
    Device& device;
    KivvelDriver driver;
    std::shared_ptr<BubbleQueueController> queue;

private:
    // An ASSERT here leaves only this function, so after a failure the constructor carries on and
    // the test is marked as failed. The side is in pixels, and the tests later recognise a file by
    // it.
    static void installImage(NSBundle& bundle, const std::string& name, std::size_t side) {
        auto png = UIImagePNGRepresentation(picture(side, side));
        ASSERT_TRUE(png);
        ASSERT_TRUE(bundle.addResourceData(*png, name));
    }
};

// Spans y = 100 to 500, so the bottom edge that row 0 rests on is at 500. With rows of 75 points,
// five fit whole and 25 points are left over.
const CGRect kPhoneRoom = CGRectMake(0, 100, 320, 400);
const CGRect kPadRoom = CGRectMake(0, 100, 768, 800);

// Checks the same three items twice, first as records in the queue's array and then as drawn
// bubbles, so that a fault in storing can be told from one in drawing.
TEST(BubbleQueueTest, ItemsArriveNewestFirstAndAreDrawnFromTheBottom) {
    BubbleHost host(phoneFacts(), kPhoneRoom);
    auto photoThumb = picture(16, 12);
    auto annThumb = picture(8, 8);
    host.run([&] {
        EXPECT_TRUE(host.queue->queueArray().empty());
        // The counter holds the next ID to hand out: the three items below get 0, 1 and 2, and it
        // then stands at 3.
        EXPECT_EQ(host.queue->queueIDCounter(), 0u);
        host.queue->addImageToQueueSize(photoThumb, 123456);
        host.queue->addContactToQueueName(annThumb, "Ann Lee");
        host.queue->addContactToQueueName(nullptr, "Bob");
    });
    host.sim.runUntilIdle();

    // The records, newest first, numbered in the order they came.
    const Array expected{
        Value(Dictionary{{"Type", "Contact"}, {"Thumb", nullptr}, {"ContactName", "Bob"}, {"ID", 2u}}),
        Value(Dictionary{{"Type", "Contact"}, {"Thumb", annThumb}, {"ContactName", "Ann Lee"}, {"ID", 1u}}),
        Value(Dictionary{{"Type", "Image"}, {"Thumb", photoThumb}, {"Size", 123456u}, {"ID", 0u}}),
    };
    EXPECT_EQ(host.queue->queueArray(), expected);
    // The size has to be stored as an unsigned value, so its type is checked on its own besides
    // the comparison of the whole array.
    EXPECT_EQ(host.queue->queueArray()[2]["Size"].type(), Value::Type::UInt);
    EXPECT_EQ(host.queue->queueIDCounter(), 3u);

    EXPECT_EQ(host.shown(), (std::vector<Shown>{{"contact:", "Bob", nullptr},
                                                {"contact:", "Ann Lee", annThumb},
                                                {"image size:", "123456 bytes", photoThumb}}));

    // The table and each bubble are flipped, so row 0 sits at the bottom of
    // the room and reads upright; bubbles are plain, on a clear background.
    host.run([&] {
        auto screenView = host.driver.screen()->view();
        EXPECT_EQ(host.queue->tableView()->transform(), CGAffineTransformMakeScale(1, -1));
        for (long row = 0; row < 3; ++row) {
            auto bubble = host.bubbleAt(row);
            ASSERT_TRUE(bubble);
            // Converted to the main screen's coordinates, row 0 covers y = 425 to 500, row 1
            // covers 350 to 425 and row 2 covers 275 to 350. Each newer bubble therefore lies
            // below the older ones.
            EXPECT_EQ(bubble->convertRectToView(bubble->bounds(), screenView),
                      CGRectMake(0, 500 - 75 * static_cast<CGFloat>(row + 1), 320, 75))
                << "row " << row;
            EXPECT_EQ(bubble->transform(), CGAffineTransformMakeScale(1, -1));
            EXPECT_EQ(bubble->selectionStyle(), UITableViewCellSelectionStyle::None);
            ASSERT_TRUE(bubble->backgroundColor());
            EXPECT_EQ(*bubble->backgroundColor(), *UIColor::clearColor());
            EXPECT_EQ(host.controllerOf(bubble)->type(), row == 2 ? "Image" : "Contact");
        }
    });

    // A fourth item pushes the others up.
    host.run([&] { host.queue->addImageToQueueSize(nullptr, 3000000000u); });
    auto shown = host.shown();
    // Four rows take 300 of the 400 points, so all are in sight. The assertion stops the test
    // before the indexing below if any is missing.
    ASSERT_EQ(shown.size(), 4u);
    // 3000000000 fits in 32 unsigned bits but is above the signed limit of 2147483647. Formatted
    // as a signed 32-bit number it would read -1294967296.
    EXPECT_EQ(shown[0], (Shown{"image size:", "3000000000 bytes", nullptr})) << "sizes of 2 GB and more read in full";
    EXPECT_EQ(shown[1].info, "Bob");
}

TEST(BubbleQueueTest, TheQueueKeepsItselfAliveForTheRun) {
    BubbleHost host(phoneFacts(), kPhoneRoom);
    std::weak_ptr<BubbleQueueController> weak;
    // This is a second queue, separate from the host's. The returned shared_ptr dies at the end of
    // the statement, so the weak pointer can only stay valid if something other than the test owns
    // the controller.
    host.run([&] { weak = BubbleQueueController::createWithCoder(); });
    EXPECT_FALSE(weak.expired()) << "nobody else holds it";
}

TEST(BubbleQueueTest, RowsAreTheBubbleHeightPlusSpacing) {
    struct Case {
        const char* name;
        DeviceFacts facts;
        CGRect room;
        CGFloat bubble;
    } cases[] = {{"phone", phoneFacts(), kPhoneRoom, 70}, {"pad", padFacts(), kPadRoom, 120}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        BubbleHost host(c.facts, c.room);
        host.run([&] {
            auto table = host.queue->tableView();
            // The delegate method is called directly, so it is also asked about rows that have no
            // record. Such a row must give the bare spacing: here with an empty queue, and again
            // below for row 2 when only rows 0 and 1 exist.
            EXPECT_EQ(host.queue->tableViewHeightForRowAtIndexPath(table, NSIndexPath::indexPathForRowInSection(0, 0)),
                      5) << "no bubble, spacing only";
            host.queue->addContactToQueueName(nullptr, "Ann");
            host.queue->addImageToQueueSize(picture(4, 4), 10);
            for (long row = 0; row < 2; ++row) {
                EXPECT_EQ(host.queue->tableViewHeightForRowAtIndexPath(table,
                                                                       NSIndexPath::indexPathForRowInSection(row, 0)),
                          c.bubble + 5);
            }
            EXPECT_EQ(host.queue->tableViewHeightForRowAtIndexPath(table, NSIndexPath::indexPathForRowInSection(2, 0)),
                      5);
            // Row 1 starts where row 0 ends, at 75 on the phone and 125 on the pad. This is in the
            // table's own coordinates, which the flip does not change.
            EXPECT_EQ(table->rectForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(1, 0)).origin.y, c.bubble + 5);
            EXPECT_EQ(table->contentSize().height, 2 * (c.bubble + 5));
            // A bubble shown is stretched to its row; later rows still measure the bubble itself.
            EXPECT_EQ(host.bubbleAt(0)->bounds().size.height, c.bubble + 5);
            // Added after a bubble has been stretched on purpose. Measuring the stretched bubble
            // would give 75 + 5 = 80 on the phone, whereas three proper rows come to 225 (375 on
            // the pad).
            host.queue->addImageToQueueSize(nullptr, 1);
            EXPECT_EQ(table->contentSize().height, 3 * (c.bubble + 5));
        });
    }
}

TEST(BubbleQueueTest, BubbleControllersAreReusedSoOnlyRowsInSightHaveThem) {
    BubbleHost host(phoneFacts(), kPhoneRoom);  // 400 points: at most 7 rows of 75 in sight at once
    constexpr int kItems = 60;
    EXPECT_TRUE(host.queue->bubbleControllers().empty());
    // Items arrive one by one, the screen laid out after each.
    for (int i = 0; i < kItems; ++i) {
        host.run([&] {
            // Odd items are contacts and even ones are photos, and the number is part of the text,
            // so each bubble can be traced back to its item: item 59 reads "Person 59" and item 0
            // reads "1000 bytes".
            if (i % 2) {
                host.queue->addContactToQueueName(nullptr, "Person " + std::to_string(i));
            } else {
                host.queue->addImageToQueueSize(nullptr, static_cast<std::uint64_t>(1000 + i));
            }
        });
        host.sim.runUntilIdle();
    }
    EXPECT_LE(host.queue->bubbleControllers().size(), 7u) << "a controller per row in sight, not per row or query";

    // Scroll through the whole queue to the oldest bubble and back: every
    // bubble in sight shows its own record and is its own controller's cell.
    auto table = host.table();
    std::vector<CGFloat> offsets;
    // The content is 60 * 75 = 4500 points high, so the furthest offset is 4100. Steps of 110 are
    // not a multiple of the row height, so rows get cut at varying places. The last step is 4070,
    // which is why 4100 is added separately, and 0 returns to the newest bubble.
    for (CGFloat y = 0; y <= kItems * 75 - 400; y += 110) offsets.push_back(y);
    offsets.push_back(kItems * 75 - 400);
    offsets.push_back(0);
    for (CGFloat y : offsets) {
        host.run([&] {
            table->setContentOffset(CGPointMake(0, y));
            for (const auto& path : table->indexPathsForVisibleRows()) {
                auto bubble = std::dynamic_pointer_cast<Bubble>(table->cellForRowAtIndexPath(path));
                ASSERT_TRUE(bubble);
                auto controller = host.controllerOf(bubble);
                ASSERT_TRUE(controller) << "row " << path.row();
                // Guards against a reused controller having moved on to another bubble while this
                // one still points to it, which would make a tap on the link act for the wrong
                // record.
                EXPECT_EQ(controller->view(), bubble);
                const int item = kItems - 1 - static_cast<int>(path.row());  // row 0 is the last added
                const bool contact = item % 2;
                EXPECT_EQ(controller->type(), contact ? "Contact" : "Image");
                EXPECT_EQ(bubble->infoLabel()->text(),
                          contact ? "Person " + std::to_string(item) : std::to_string(1000 + item) + " bytes")
                    << "row " << path.row();
            }
        });
    }
    host.run([&] {
        EXPECT_EQ(table->indexPathsForVisibleRows().front().row(), 0);
        // Row 59 cannot really reach the top, as nothing follows it, so the table stops at its end
        // with that row as the last one visible. Without animation the position can be checked at
        // once.
        table->scrollToRowAtIndexPath(NSIndexPath::indexPathForRowInSection(kItems - 1, 0),
                                      UITableViewScrollPosition::Top, false);
        EXPECT_EQ(table->indexPathsForVisibleRows().back().row(), kItems - 1);
    });
    // One more than the limit after filling, but still far below the 60 items, so controllers left
    // behind by scrolling would show up here.
    EXPECT_LE(host.queue->bubbleControllers().size(), 8u);
}

TEST(BubbleQueueTest, LinkImagesNameTheSharperFilesOnAPad) {
    struct Case {
        const char* name;
        DeviceFacts facts;
        CGRect room;
        CGFloat contactPixels, photoPixels, scale;
    } cases[] = {{"phone", phoneFacts(), kPhoneRoom, 11, 13, 1}, {"pad", padFacts(), kPadRoom, 22, 26, 2}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        BubbleHost host(c.facts, c.room);
        host.run([&] {
            host.queue->addImageToQueueSize(nullptr, 1);
            host.queue->addContactToQueueName(nullptr, "Ann");
        });
        // The contact was added last and so is row 0; the photo has moved up to row 1.
        auto contact = host.bubbleAt(0)->linkButton()->imageForState(UIControlStateNormal);
        auto photo = host.bubbleAt(1)->linkButton()->imageForState(UIControlStateNormal);
        ASSERT_TRUE(contact);
        ASSERT_TRUE(photo);
        EXPECT_EQ(contact->pixelSize(), CGSizeMake(c.contactPixels, c.contactPixels));
        EXPECT_EQ(photo->pixelSize(), CGSizeMake(c.photoPixels, c.photoPixels));
        // The pad's 22 pixels at scale 2 measure 11 points, the same as the phone's 11 pixels at
        // scale 1, so the button's picture keeps its size and only gains detail.
        EXPECT_EQ(contact->scale(), c.scale);
    }
}

TEST(BubbleQueueTest, OnAPhoneThePhotoLinkOpensTheLibraryWhereAPickedPhotoOpensInTheViewer) {
    BubbleHost host(phoneFacts(), kPhoneRoom);
    host.run([&] { host.queue->addImageToQueueSize(picture(4, 4), 99); });
    auto bubble = host.bubbleAt(0);
    ASSERT_TRUE(bubble);
    EXPECT_TRUE(host.driver.tap(bubble->linkButton()));
    // Goes just past the transition, so that the presentation has ended before the picker is
    // looked at and used.
    host.sim.advance(UIKitTransitionDuration + 0.05);

    auto picker = std::dynamic_pointer_cast<UIImagePickerController>(host.driver.screen()->presentedViewController());
    ASSERT_TRUE(picker) << "the main screen presents the photo library";
    EXPECT_EQ(picker->sourceType(), UIImagePickerControllerSourceType::PhotoLibrary);
    // The cast turns the controller into its delegate base before comparing, because with several
    // base classes that part can have a different address from the whole object.
    EXPECT_EQ(picker->delegate().get(), static_cast<UIImagePickerControllerDelegate*>(host.controllerOf(bubble).get()));
    EXPECT_EQ(host.controllerOf(bubble)->popoverController(), nullptr);

    bool picked = false;
    host.run([&] {
        picked = picker->simulatePick(Dictionary{{UIImagePickerControllerMediaType, kUTTypeImage},
                                                 {UIImagePickerControllerOriginalImage, picture(2048, 1536)}});
    });
    EXPECT_TRUE(picked);
    host.sim.advance(UIKitTransitionDuration + 0.05);
    // The viewer is found on top of the picker's own navigation stack, so the library stays
    // beneath it.
    auto viewer = std::dynamic_pointer_cast<PhotoViewController>(picker->topViewController());
    ASSERT_TRUE(viewer) << "the photo opens in a viewer on the picker";
    ASSERT_TRUE(viewer->image());
    // The 2048 by 1536 original is halved on both sides, which keeps its 4:3 shape.
    EXPECT_EQ(viewer->image()->pixelSize(), CGSizeMake(1024, 768)) << "the viewing copy, not the original";
}

TEST(BubbleQueueTest, OnAPhoneTheContactLinkOpensTheAddressBookWhichShowsAChosenPerson) {
    BubbleHost host(phoneFacts(), kPhoneRoom);
    host.run([&] { host.queue->addContactToQueueName(nullptr, "Ann"); });
    auto bubble = host.bubbleAt(0);
    ASSERT_TRUE(bubble);
    EXPECT_TRUE(host.driver.tap(bubble->linkButton()));
    host.sim.advance(UIKitTransitionDuration + 0.05);

    auto people =
        std::dynamic_pointer_cast<ABPeoplePickerNavigationController>(host.driver.screen()->presentedViewController());
    ASSERT_TRUE(people) << "the main screen presents the address book";
    EXPECT_EQ(people->peoplePickerDelegate().get(),
              static_cast<ABPeoplePickerNavigationControllerDelegate*>(host.controllerOf(bubble).get()));

    // Declared outside the block because the same record is compared later with the one the picker
    // shows.
    ABRecordRef person;
    host.run([&] {
        person = ABPersonCreate();
        ABRecordSetValue(person, kABPersonFirstNameProperty, "Ann");
        EXPECT_TRUE(people->simulateSelectPerson(person));
    });
    host.sim.advance(UIKitTransitionDuration + 0.05);
    EXPECT_EQ(people->shownPerson(), person) << "the picker shows the chosen person";
    host.run([&] { EXPECT_TRUE(people->simulateSelectProperty(kABPersonFirstNameProperty)); });
    EXPECT_TRUE(people->performedPropertyActions().empty()) << "a value tapped on the card does nothing";

    host.run([&] { EXPECT_TRUE(people->simulateCancel()); });
    host.sim.advance(UIKitTransitionDuration + 0.05);
    EXPECT_EQ(host.driver.screen()->presentedViewController(), nullptr) << "cancel takes the picker away";
}

TEST(BubbleQueueTest, OnAPadTheLinksOpenInAPopoverPointingDownFromTheBubble) {
    BubbleHost host(padFacts(), kPadRoom);
    host.run([&] {
        host.queue->addImageToQueueSize(nullptr, 1);
        host.queue->addContactToQueueName(nullptr, "Ann");
    });
    struct Case {
        // The photo was added first and is therefore row 1, with the contact in row 0.
        long row;
        bool contact;
    } cases[] = {{1, false}, {0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contact ? "contact" : "photo");
        auto bubble = host.bubbleAt(c.row);
        ASSERT_TRUE(bubble);
        auto controller = host.controllerOf(bubble);
        EXPECT_TRUE(host.driver.tap(bubble->linkButton()));
        // Read without advancing the clock: the popover is put up without animation, so it must be
        // there as soon as the tap returns.
        auto popover = controller->popoverController();
        ASSERT_TRUE(popover);
        EXPECT_TRUE(popover->isPopoverVisible());
        // The rectangle has no size, so it is a single point. It is given in the coordinates of
        // the bubble, and is the same for both links.
        EXPECT_EQ(popover->presentedFromRect(), CGRectMake(0, 534, 0, 0));
        EXPECT_EQ(popover->presentedInView(), bubble);
        EXPECT_EQ(popover->permittedArrowDirections(), UIPopoverArrowDirectionDown);
        EXPECT_FALSE(popover->presentedAnimated());
        EXPECT_EQ(popover->delegate().get(), static_cast<UIPopoverControllerDelegate*>(controller.get()));
        EXPECT_EQ(host.driver.screen()->presentedViewController(), nullptr) << "nothing is presented modally";
        if (c.contact) {
            auto people = std::dynamic_pointer_cast<ABPeoplePickerNavigationController>(popover->contentViewController());
            ASSERT_TRUE(people);
            // This differs from the phone, where cancelling makes the address book go away.
            host.run([&] { EXPECT_TRUE(people->simulateCancel()); });
            host.sim.advance(UIKitTransitionDuration + 0.05);
            EXPECT_TRUE(popover->isPopoverVisible()) << "on a pad cancelling leaves the popover to the person";
        } else {
            auto photos = std::dynamic_pointer_cast<UIImagePickerController>(popover->contentViewController());
            ASSERT_TRUE(photos);
            EXPECT_EQ(photos->sourceType(), UIImagePickerControllerSourceType::PhotoLibrary);
            host.run([&] {
                // Only the original image is passed here, with no media type, and the viewer must
                // still open.
                EXPECT_TRUE(photos->simulatePick(Dictionary{{UIImagePickerControllerOriginalImage, picture(64, 48)}}));
            });
            host.sim.advance(UIKitTransitionDuration + 0.05);
            EXPECT_TRUE(std::dynamic_pointer_cast<PhotoViewController>(photos->topViewController()));
        }
        // Closes this popover before the next case taps the other bubble's link.
        host.run([&] { EXPECT_TRUE(popover->simulateDismissByTappingOutside()); });
        host.sim.advance(UIKitTransitionDuration + 0.05);
    }
}

}  // namespace
