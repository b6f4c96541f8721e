/*
 * Drives the photo picker on a simulated phone or pad, from the album list through the photo grid
 * to the hand-over of the chosen assets. ImagePickerTest keeps the state these steps share: launch
 * sets up the device and its library, openPicker puts the picker on the main screen and openAlbum
 * enters the grid, in that order, before a thumbnail can be tapped. A PickRecorder is the picker's
 * delegate and collects what is handed over. Simulated time moves between pieces of work, through
 * settle or runUntilIdle. The error texts are checked separately, without a device.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KivvelDriver.h"
#include "app/MIPAlbumContentsTableViewCell.h"
#include "app/MIPAlbumContentsViewController.h"
#include "app/MIPAssetsDataIsInaccessibleViewController.h"
#include "app/MIPRootViewController.h"
#include "app/MIPThumbnailImageView.h"
#include "app/MyImagePickerController.h"
#include "app/MyImagePickerInterfaces.h"
#include "platform/assetslibrary/ALAssetsLibrary.h"
#include "platform/foundation/NSBundle.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIPopoverController.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UITextView.h"
#include "platform/uikit/UIToolbar.h"
#include "platform/uikit/UITouchDriver.h"
#include "platform/uikit/UIWindow.h"

namespace {

// The main screen's side of the picker, recorded.
class PickRecorder : public NSObject, public MyImagePickerDelegate, public UINavigationControllerDelegate {
public:
    // Each call appends one entry to pickers and one to picks, so an entry of picks is one whole
    // hand-over, with its assets in the order the picker gave them.
    void myImagePickerControllerDidFinishPickingMediaWithArray(const std::shared_ptr<UIViewController>& picker,
                                                               const Array& assets) override {
        pickers.push_back(picker);
        std::vector<std::shared_ptr<ALAsset>> got;
        for (const Value& v : assets) got.push_back(v.objectAs<ALAsset>());
        picks.push_back(got);
    }
    // Weak, so that recording a hand-over does not keep the picker alive;
    // AClosedPickerAndItsScreensGoAway counts on that.
    std::vector<std::weak_ptr<UIViewController>> pickers;
    std::vector<std::vector<std::shared_ptr<ALAsset>>> picks;
};

// A small photo of one colour, different for every n.
std::shared_ptr<UIImage> photo(int n) {
    // 37 has no factor in common with 256, so the value repeats only after 256 photos. Photo 1
    // gets 37 and 255 - 37 = 218; photo 9 gets 333 % 256 = 77.
    const auto c = static_cast<std::uint8_t>(n * 37 % 256);
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < 16 * 12; ++i) rgba.insert(rgba.end(), {c, static_cast<std::uint8_t>(255 - c), 90, 255});
    return UIImage::imageWithCGImage(CGImage::createWithRGBA(16, 12, rgba));
}

// Members are destroyed in reverse order, so the picker and the driver go before the simulator
// they run on. Several stay null until their step has run: driver and library until launch, picker
// until openPicker, album until openAlbum.
class ImagePickerTest : public ::testing::Test {
protected:
    Simulator sim;
    std::unique_ptr<KivvelDriver> driver;
    std::shared_ptr<ALAssetsLibraryDatabase> library;
    std::vector<std::shared_ptr<ALAsset>> photos;
    std::shared_ptr<PickRecorder> recorder = std::make_shared<PickRecorder>();
    std::shared_ptr<MyImagePickerController> picker;
    std::shared_ptr<MIPAlbumContentsViewController> album;

    void launch(const DeviceFacts& facts, int photoCount) {
        driver = std::make_unique<KivvelDriver>(sim, sim.addDevice(facts));
        driver->launch();
        registerImagePickerInterfaces(driver->device().mainBundle());
        library = ALAssetsLibraryDatabase::forDevice(driver->device());
        // The index in photos is the photo's number throughout the tests: the grid shows photos[n]
        // at row n / 4, slot n % 4. A photo saved later has to be pushed here too, or the numbers
        // no longer match.
        for (int i = 0; i < photoCount; ++i) photos.push_back(library->simulateSavedPhoto(photo(i)));
    }
    void run(const std::function<void()>& work) { driver->run(work); }
    // Runs what is due, then moves the clock just past the length of one UIKit transition. A
    // screen that comes up only after another has finished arriving needs a second call.
    void settle() {
        sim.runUntilIdle();
        sim.advance(UIKitTransitionDuration + 0.05);
    }
    bool isPad() { return driver->device().facts().idiom == UIUserInterfaceIdiom::Pad; }

    // "Choose Photo": the picker shown by the main screen, its album list read.
    void openPicker() {
        // Each call makes a new picker and drops the fixture's hold on an earlier one, so a test
        // can open the picker again after closing it, as the pad test does.
        run([&] {
            picker = std::make_shared<MyImagePickerController>();
            picker->setDelegate(recorder);
            auto screen = driver->screen();
            // On a pad the picker sits in a popover, so whether it is open shows in
            // isPopoverVisible; on a phone it shows in the screen's presentedViewController.
            if (isPad()) {
                screen->setPopoverController(std::make_shared<UIPopoverController>(picker));
                screen->popoverController()->presentPopoverFromRect(CGRectZero, screen->view(),
                                                                    UIPopoverArrowDirectionUp, true);
            } else {
                screen->presentViewController(picker, true);
            }
        });
        settle();
    }
    std::shared_ptr<MIPRootViewController> root() { return picker->rootViewController(); }
    // Taps the saved-photos album in the list.
    void openAlbum() {
        run([&] {
            // A failed ASSERT returns from the lambda alone, so the steps after run still happen.
            ASSERT_TRUE(root()->tableView()->simulateTapOnRowAtIndexPath(NSIndexPath::indexPathForRowInSection(0, 0)));
        });
        settle();
        // Taken after settle, once the push has made the grid the top screen. From here on the
        // fixture owns the album as well, which matters where its release is tested.
        album = std::dynamic_pointer_cast<MIPAlbumContentsViewController>(picker->topViewController());
        ASSERT_TRUE(album);
    }
    // Null for a row out of sight, because a table gives out cells only for visible rows; a cell
    // of another type ends up as null too. Its callers are inside run.
    std::shared_ptr<MIPAlbumContentsTableViewCell> cellOfRow(long row) {
        return std::dynamic_pointer_cast<MIPAlbumContentsTableViewCell>(
            album->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(row, 0)));
    }
    // A finger on the middle of a slot of a row in sight.
    void tapThumbnail(long row, unsigned long slot) {
        run([&] {
            auto cell = cellOfRow(row);
            ASSERT_TRUE(cell) << "row " << row << " is in sight";
            auto thumb = cell->photoAtSlot(slot);
            // Close to the middle of a 75-point thumbnail. A null view converts to window
            // coordinates, which are needed because the tap is made on the window: it goes to
            // whatever lies on top at that point, so a thumbnail covered by the toolbar is out of
            // reach.
            CGPoint p = thumb->convertPointToView(CGPointMake(37, 37), nullptr);
            UITouchDriver(std::static_pointer_cast<UIView>(thumb->window())).tap(p);
        });
        sim.runUntilIdle();
    }
    void tapItem(const std::shared_ptr<UIBarButtonItem>& item) {
        run([&] {
            ASSERT_TRUE(item);
            EXPECT_TRUE(item->simulateTap());
        });
        sim.runUntilIdle();
    }
    // Read anew for each tap: entering and leaving multi-selection swaps this item between the
    // multi.png button and Cancel, so a kept pointer would go stale.
    std::shared_ptr<UIBarButtonItem> rightButton() { return album->navigationItem()->rightBarButtonItem(); }
    std::string title() { return album->title(); }
    bool multiMode() { return driver->app()->isMultiSelectMode(); }
    std::vector<std::shared_ptr<UIAlertView>> alerts() { return driver->shownAlerts(); }
    // Which photos the grid in sight shows highlighted.
    std::vector<long> highlighted() {
        // Covers the rows in sight only, so a chosen photo that has been scrolled away is not
        // listed. Row 1, slot 3 counts as photo 1 * 4 + 3 = 7.
        std::vector<long> lit;
        run([&] {
            for (const auto& path : album->tableView()->indexPathsForVisibleRows()) {
                auto cell = cellOfRow(path.row());
                for (unsigned long s = 0; s < 4; ++s) {
                    if (cell->photoAtSlot(s)->isHighlighted()) lit.push_back(path.row() * 4 + static_cast<long>(s));
                }
            }
        });
        // Sorted so that tests can compare with an ascending list without relying on the order in
        // which the table names its rows.
        std::sort(lit.begin(), lit.end());
        return lit;
    }
    bool same(const std::shared_ptr<ALAsset>& a, const std::shared_ptr<ALAsset>& b) {
        // Compares by isSameAsset and not by pointer, so two objects for one photo count as equal.
        // A null on either side is a mismatch, even against another null.
        return a && b && a->isSameAsset(*b);
    }
    // The bundle's "multi.png", pixel for pixel.
    bool isMultiImage(const std::shared_ptr<UIImage>& image) {
        auto multi = UIImage::imageNamed("multi.png");
        // The sizes have to agree before the loops start, because the loops read both images
        // within the bounds of multi.
        if (!image || !multi || image->pixelSize() != multi->pixelSize()) return false;
        for (std::size_t y = 0; y < multi->CGImage()->height(); ++y) {
            for (std::size_t x = 0; x < multi->CGImage()->width(); ++x) {
                if (image->CGImage()->pixelAt(x, y) != multi->CGImage()->pixelAt(x, y)) return false;
            }
        }
        return true;
    }
};

TEST_F(ImagePickerTest, ThePickerListsTheSavedPhotosAlbumWithItsPosterAndCancelTakesItAway) {
    launch(kivvelPhone("Ann"), 3);
    // A second album with a photo of its own, which the list must leave out; the count of one
    // group below depends on it.
    library->simulatePhotoInGroup(library->simulateGroup("Synced", ALAssetsGroupAlbum), photo(9));
    openPicker();
    run([&] {
        EXPECT_EQ(UIApplication::sharedApplication()->statusBarStyle(), UIStatusBarStyle::BlackTranslucent);
        EXPECT_EQ(picker->navigationBar()->barStyle(), UIBarStyle::BlackTranslucent);
        EXPECT_EQ(picker->toolbar()->barStyle(), UIBarStyle::BlackTranslucent);
        EXPECT_TRUE(picker->isToolbarHidden());
        EXPECT_TRUE(picker->shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation::Portrait));
        EXPECT_FALSE(picker->shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation::LandscapeLeft));
        EXPECT_FALSE(picker->shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation::PortraitUpsideDown));
        ASSERT_EQ(picker->viewControllers().size(), 1u);
        EXPECT_EQ(picker->topViewController(), root());

        ASSERT_EQ(root()->groups().size(), 1u) << "the saved-photos album only";
        auto table = root()->tableView();
        ASSERT_EQ(table->numberOfRowsInSection(0), 1);
        auto cell = table->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(0, 0));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->textLabel()->text(), "Camera Roll");
        EXPECT_EQ(cell->accessoryType(), UITableViewCellAccessoryType::DisclosureIndicator);
        ASSERT_TRUE(cell->imageView()->image());
        // Of photos 0, 1 and 2, the poster has to be photo 2.
        EXPECT_EQ(cell->imageView()->image()->CGImage(), photos.back()->thumbnail()) << "the newest photo";
        EXPECT_EQ(root()->navigationItem()->rightBarButtonItem()->systemItem(), UIBarButtonSystemItem::Cancel);
    });

    // Every appearance reads the album again.
    photos.push_back(library->simulateSavedPhoto(photo(3)));
    openAlbum();
    // The fourth photo was saved while the list was already showing, so it can turn up here, and
    // as the poster after going back, only if both screens read the library when they appear.
    run([&] { EXPECT_EQ(album->assets().size(), 4u); });
    run([&] { EXPECT_TRUE(picker->simulateTapBackButton()); });
    settle();
    run([&] {
        EXPECT_EQ(root()->groups().size(), 1u);
        auto cell = root()->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(0, 0));
        EXPECT_EQ(cell->imageView()->image()->CGImage(), photos.back()->thumbnail());
    });

    tapItem(root()->navigationItem()->rightBarButtonItem());
    settle();
    run([&] { EXPECT_EQ(driver->screen()->presentedViewController(), nullptr); });
    // Cancel closes the picker without reporting to the delegate, so not even an empty pick is
    // recorded.
    EXPECT_TRUE(recorder->picks.empty());
}

TEST_F(ImagePickerTest, ATapHandsOverPhotoFourTimesRowPlusSlotAndTapsPastTheEndAreIgnored) {
    launch(kivvelPhone("Ann"), 9);
    openPicker();
    openAlbum();
    run([&] {
        EXPECT_EQ(album->title(), "Camera Roll");
        // Nine photos make rows of 4, 4 and 1, so row 2 has photo 8 in slot 0 and nothing in its
        // other slots.
        EXPECT_EQ(album->tableView()->numberOfRowsInSection(0), 3) << "nine photos, four to a row";
        EXPECT_EQ(album->tableView()->contentOffset(), CGPointMake(0, 0)) << "the grid fits: nowhere to scroll";
    });

    struct Tap {
        long row;
        unsigned long slot;
        // Empty where the slot lies past the last photo: row 2, slot 1 would be photo 9, and the
        // numbers end at 8.
        std::optional<std::size_t> photo;
    };
    const std::vector<Tap> taps = {
        {0, 0, 0}, {0, 3, 3}, {1, 1, 5}, {2, 0, 8}, {2, 1, std::nullopt}, {2, 3, std::nullopt},
    };
    // The recorder does not close the picker on a hand-over, so one open grid serves all the taps.
    for (const auto& t : taps) {
        SCOPED_TRACE("row " + std::to_string(t.row) + " slot " + std::to_string(t.slot));
        recorder->picks.clear();
        tapThumbnail(t.row, t.slot);
        if (t.photo) {
            ASSERT_EQ(recorder->picks.size(), 1u) << "handed over at once";
            ASSERT_EQ(recorder->picks[0].size(), 1u);
            EXPECT_TRUE(same(recorder->picks[0][0], photos[*t.photo]));
            // Only picks is cleared for each tap, so this entry stays the one from the first
            // hand-over. It fits every time because there is one picker throughout.
            EXPECT_EQ(recorder->pickers[0].lock(), picker);
        } else {
            EXPECT_TRUE(recorder->picks.empty());
        }
        // The cell's own report of the slot, past the album's end, is ignored too.
        run([&] { album->albumContentsTableViewCellSelectedPhotoAtIndex(cellOfRow(t.row), t.slot); });
        // The tap and the direct call each hand the photo over, which makes two; past the end
        // neither adds anything. The direct call bypasses the touch, so the album's own bounds are
        // tested apart from what an empty slot does with a finger.
        EXPECT_EQ(recorder->picks.size(), t.photo ? 2u : 0u);
        // Single selection hands over directly and leaves nothing in the list that multi-selection
        // fills.
        run([&] { EXPECT_TRUE(album->photoList().empty()); });
    }
    EXPECT_EQ(highlighted(), std::vector<long>{}) << "single selection highlights nothing";
    EXPECT_FALSE(multiMode());
}

TEST_F(ImagePickerTest, MultiSelectionTogglesAndHandsOverInTheOrderChosen) {
    launch(kivvelPhone("Ann"), 9);
    openPicker();
    openAlbum();
    run([&] {
        EXPECT_TRUE(isMultiImage(rightButton()->image()));
        EXPECT_EQ(rightButton()->style(), UIBarButtonItemStyle::Plain);
    });

    tapItem(rightButton());
    EXPECT_TRUE(multiMode());
    run([&] {
        EXPECT_EQ(title(), "Select Photos");
        // The album's name is kept aside while the count takes its place in the title, and is put
        // back when the mode ends.
        EXPECT_EQ(album->savedTitle(), "Camera Roll");
        EXPECT_EQ(rightButton()->systemItem(), UIBarButtonSystemItem::Cancel);
        EXPECT_TRUE(album->navigationItem()->hidesBackButton());
        // With going back blocked, the ways out of the mode in this test are Cancel and a send
        // that has something to hand over.
        EXPECT_FALSE(picker->simulateTapBackButton());
        EXPECT_FALSE(picker->isToolbarHidden());
        ASSERT_EQ(picker->toolbar()->items().size(), 1u);
        auto send = picker->toolbar()->items()[0];
        EXPECT_EQ(send->title(), "Send");
        EXPECT_EQ(send->style(), UIBarButtonItemStyle::Done);
        EXPECT_EQ(send->width(), picker->toolbar()->frame().size.width - 12);
    });
    // The same item is tapped twice below, first with nothing chosen and then with two photos.
    auto send = picker->toolbar()->items()[0];
    // Send with nothing chosen does nothing and stays.
    tapItem(send);
    EXPECT_TRUE(recorder->picks.empty());
    EXPECT_TRUE(multiMode());

    // Photos 3, 1, 3, 7: the titles count, the highlights follow the list.
    const std::vector<std::pair<long, std::string>> steps = {
        {3, "1 Photo selected"}, {1, "2 Photos selected"}, {3, "1 Photo selected"}, {7, "2 Photos selected"}};
    // A second tap on a photo takes it out again, so the list goes 3, then 3 and 1, then 1, then 1
    // and 7. Photo 7 is tapped at row 7 / 4 = 1, slot 7 % 4 = 3.
    for (const auto& [n, expected] : steps) {
        tapThumbnail(n / 4, static_cast<unsigned long>(n % 4));
        EXPECT_EQ(title(), expected);
    }
    run([&] {
        EXPECT_EQ(album->photoList(), (std::vector<long>{1, 7}));
        // The row of photo 7, the last one tapped: 7 / 4 = 1.
        EXPECT_EQ(album->lastSelectedRow(), 1);
    });
    // Past the album's end there is nothing to choose.
    tapThumbnail(2, 2);
    EXPECT_EQ(title(), "2 Photos selected");
    EXPECT_EQ(highlighted(), (std::vector<long>{1, 7}));
    EXPECT_TRUE(recorder->picks.empty());

    tapItem(send);
    ASSERT_EQ(recorder->picks.size(), 1u);
    ASSERT_EQ(recorder->picks[0].size(), 2u);
    // For 1 and 7, the order of choosing and the order in the album agree. The test of reused rows
    // taps a later photo first and so tells the two apart.
    EXPECT_TRUE(same(recorder->picks[0][0], photos[1]));
    EXPECT_TRUE(same(recorder->picks[0][1], photos[7]));
    // The hand-over ends the multi-selection.
    EXPECT_FALSE(multiMode());
    run([&] {
        EXPECT_EQ(title(), "Camera Roll");
        EXPECT_TRUE(album->photoList().empty());
        EXPECT_TRUE(picker->isToolbarHidden());
        EXPECT_FALSE(album->navigationItem()->hidesBackButton());
        EXPECT_TRUE(isMultiImage(rightButton()->image()));
        // Row 1 must not be remembered beyond the selection it belonged to.
        EXPECT_EQ(album->lastSelectedRow(), MIPAlbumContentsViewController::kNoRow);
    });
    EXPECT_EQ(highlighted(), std::vector<long>{});

    // Cancel leaves the mode without handing anything over.
    tapItem(rightButton());
    tapThumbnail(0, 2);
    EXPECT_EQ(highlighted(), std::vector<long>{2});
    // By now the right button is Cancel, so this tap leaves the mode that the same call entered
    // before.
    tapItem(rightButton());
    EXPECT_FALSE(multiMode());
    EXPECT_EQ(title(), "Camera Roll");
    EXPECT_EQ(highlighted(), std::vector<long>{});
    // Still the one pick from the send above.
    EXPECT_EQ(recorder->picks.size(), 1u);
}

TEST_F(ImagePickerTest, TheTitleCountsTheChosenPhotos) {
    const std::vector<std::pair<std::size_t, std::string>> cases = {
        {0, "Select Photos"}, {1, "1 Photo selected"}, {2, "2 Photos selected"}, {12, "12 Photos selected"}};
    // The title depends on the count alone, so this needs no launch. One photo takes the singular,
    // and zero gives the prompt instead of a number.
    for (const auto& [count, expected] : cases) {
        EXPECT_EQ(MIPAlbumContentsViewController::titleForSelectionCount(count), expected) << count;
    }
}

TEST_F(ImagePickerTest, WithTheConnectionLostOnePhotoIsStillHandedOverButNotSeveral) {
    // The photos have to be chosen before photo view mode is switched on, because after that
    // multi-selection cannot be entered, as the second half of the test shows.
    launch(kivvelPhone("Ann"), 9);
    openPicker();
    openAlbum();
    // Several chosen while connected...
    tapItem(rightButton());
    tapThumbnail(0, 0);
    tapThumbnail(0, 1);
    // ...then the peer goes away.
    run([&] { driver->app()->setIsPhotoViewMode(true); });
    tapItem(picker->toolbar()->items()[0]);
    EXPECT_TRUE(recorder->picks.empty());
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0]->title(), "Multi-Photo Selection");
    EXPECT_EQ(alerts()[0]->message(),
              "You cannot select multiple photos for sending because you have lost your connection.");
    EXPECT_EQ(alerts()[0]->buttonTitles(), std::vector<std::string>{"OK"});
    EXPECT_FALSE(multiMode()) << "the refused send leaves multi-selection";
    EXPECT_EQ(highlighted(), std::vector<long>{});

    // "multi.png" is refused with the same alert and nothing changes.
    tapItem(rightButton());
    // Two in total: one from the refused send, one from the refused mode.
    EXPECT_EQ(alerts().size(), 2u);
    EXPECT_FALSE(multiMode());
    EXPECT_EQ(title(), "Camera Roll");
    run([&] { EXPECT_TRUE(picker->isToolbarHidden()); });

    // One photo still goes over (the main screen shows it).
    tapThumbnail(1, 2);
    ASSERT_EQ(recorder->picks.size(), 1u);
    ASSERT_EQ(recorder->picks[0].size(), 1u);
    // Row 1, slot 2 is photo 1 * 4 + 2 = 6.
    EXPECT_TRUE(same(recorder->picks[0][0], photos[6]));
}

TEST_F(ImagePickerTest, AReusedRowShowsTheChoiceOfItsOwnPhotos) {
    // Ten rows: more than the screen shows, so rows leaving sight lend their
    // cells to rows coming into it.
    launch(kivvelPhone("Ann"), 40);
    openPicker();
    openAlbum();
    std::vector<long> inSight;
    run([&] {
        for (const auto& p : album->tableView()->indexPathsForVisibleRows()) inSight.push_back(p.row());
    });
    ASSERT_FALSE(inSight.empty());
    EXPECT_EQ(inSight.back(), 9) << "the grid opens at its newest photos";
    // There must be rows above the first one in sight, or scrolling to the top would reuse no cell
    // and the test would prove nothing.
    ASSERT_GT(inSight.front(), 0);

    tapItem(rightButton());
    // (The last row lies under the toolbar.)
    tapThumbnail(8, 0);                // photo 32
    tapThumbnail(inSight.front(), 1);  // a photo of the top row in sight
    // Which row is on top depends on the height of the screen, so the number is worked out: with
    // row 4 on top it would be photo 17.
    const long topChosen = inSight.front() * 4 + 1;
    // Held across the scroll to show that this very cell object turns up at another row.
    std::shared_ptr<MIPAlbumContentsTableViewCell> chosenRowCell;
    run([&] { chosenRowCell = cellOfRow(8); });

    // Every cell in sight shows its own photos, with its own choices and
    // highlighted pictures made from its own photos.
    auto expectCellsShowTheirOwnPhotos = [&] {
        run([&] {
            for (const auto& path : album->tableView()->indexPathsForVisibleRows()) {
                auto cell = cellOfRow(path.row());
                EXPECT_EQ(cell->rowNumber(), static_cast<unsigned long>(path.row()));
                for (unsigned long s = 0; s < 4; ++s) {
                    const long n = path.row() * 4 + static_cast<long>(s);
                    auto thumb = cell->photoAtSlot(s);
                    SCOPED_TRACE("photo " + std::to_string(n));
                    ASSERT_TRUE(thumb->image());
                    EXPECT_EQ(thumb->image()->CGImage(), photos[n]->thumbnail());
                    // The choice belongs to the photo, so it is derived from the number n and not
                    // from the cell that happens to show it.
                    const bool chosen = n == 32 || n == topChosen;
                    EXPECT_EQ(thumb->isHighlighted(), chosen);
                    if (chosen) {
                        EXPECT_TRUE(thumb->highlightedImage());
                    }
                    // A thumbnail that is not chosen may have a highlighted picture or none. Where
                    // there is one, it still has to match the photo, or a later tap would show the
                    // wrong picture.
                    if (!thumb->highlightedImage()) continue;
                    // A highlighted picture is made from this photo, as a
                    // fresh thumbnail of it would make it.
                    auto fresh = std::make_shared<MIPThumbnailImageView>(thumb->image());
                    // This makes a picture only because multi-selection is on whenever the check
                    // runs.
                    fresh->createHighlightImageViewIfNecessary();
                    // Pixel (20, 20) lies clear of the tick, so it carries the photo's own colour
                    // and tells one photo from another; under the tick's blue disc it could not.
                    EXPECT_EQ(thumb->highlightedImage()->CGImage()->pixelAt(20, 20),
                              fresh->highlightedImage()->CGImage()->pixelAt(20, 20));
                }
            }
        });
    };
    expectCellsShowTheirOwnPhotos();

    run([&] {
        album->tableView()->setContentOffset(CGPointMake(0, 0));
        // Lays the table out at once, so that cells are recycled before the visible rows are asked
        // for.
        album->tableView()->layoutIfNeeded();
        auto rows = album->tableView()->indexPathsForVisibleRows();
        ASSERT_EQ(rows.front().row(), 0);
        // The cell last seen at row 8 has to serve a row above those first in sight. Otherwise the
        // check that follows would not cover reuse at all.
        auto reused = album->tableView()->indexPathForCell(chosenRowCell);
        ASSERT_TRUE(reused) << "the cell of row 8 now shows a row near the top";
        EXPECT_LT(reused->row(), inSight.front());
    });
    expectCellsShowTheirOwnPhotos();

    // Back at the bottom, row 8 (in whatever cell) shows photo 32 chosen.
    run([&] {
        // Not animated, so the position holds as soon as the table is laid out, without moving the
        // clock.
        album->tableView()->scrollToRowAtIndexPath(NSIndexPath::indexPathForRowInSection(9, 0),
                                                   UITableViewScrollPosition::Bottom, false);
        album->tableView()->layoutIfNeeded();
    });
    expectCellsShowTheirOwnPhotos();
    tapItem(picker->toolbar()->items()[0]);
    ASSERT_EQ(recorder->picks.size(), 1u);
    ASSERT_EQ(recorder->picks[0].size(), 2u);
    // Photo 32 comes first because it was tapped first. Both choices survive the scrolling, since
    // the album keeps them as photo numbers and not in the cells.
    EXPECT_TRUE(same(recorder->picks[0][0], photos[32]));
    EXPECT_TRUE(same(recorder->picks[0][1], photos[topChosen]));
}

TEST_F(ImagePickerTest, AThumbnailMakesItsHighlightedPictureOnlyWhileChoosingSeveral) {
    // Only the running app is needed here, so the library stays empty and no picker is opened.
    launch(kivvelPhone("Ann"), 0);
    run([&] {
        // A thumbnail as the grid shows it: 75 x 75 points at scale 2, of one colour.
        std::vector<std::uint8_t> rgba;
        for (int i = 0; i < 150 * 150; ++i) rgba.insert(rgba.end(), {37, 218, 90, 255});
        auto image = UIImage::imageWithCGImageScaleOrientation(CGImage::createWithRGBA(150, 150, rgba), 2.0,
                                                               UIImageOrientation::Up);
        auto thumb = std::make_shared<MIPThumbnailImageView>(image);
        thumb->createHighlightImageViewIfNecessary();
        EXPECT_EQ(thumb->highlightedImage(), nullptr) << "single selection highlights nothing";

        // The app's flag decides, not the thumbnail: the same object that made nothing before
        // makes its picture now.
        driver->app()->setIsMultiSelectMode(true);
        thumb->createHighlightImageViewIfNecessary();
        auto lit = thumb->highlightedImage();
        ASSERT_TRUE(lit);
        EXPECT_EQ(lit->size(), image->size());
        EXPECT_EQ(lit->scale(), image->scale());
        // The tick covers points 42 to 72 (pixels 84 to 144): at point (57, 48)
        // its blue disc; the rest is the photo screened at half strength over
        // the empty picture (rounded through premultiplied 8-bit storage).
        EXPECT_EQ(lit->CGImage()->pixelAt(114, 96), (CGImage::Pixel{30, 120, 230, 255}));
        // Half strength is alpha 128. Red 37 is stored as 37 * 128 / 255, rounded to 19, and read
        // back as 19 * 255 / 128, rounded to 38. Green goes from 218 through 109 to 217, and blue
        // 90 comes back unchanged by way of 45.
        EXPECT_EQ(lit->CGImage()->pixelAt(20, 20), (CGImage::Pixel{38, 217, 90, 128}));
        thumb->createHighlightImageViewIfNecessary();
        EXPECT_EQ(thumb->highlightedImage(), lit) << "made once";

        auto empty = std::make_shared<MIPThumbnailImageView>();
        empty->createHighlightImageViewIfNecessary();
        // Without a photo there is nothing to highlight, even with multi-selection on.
        EXPECT_EQ(empty->highlightedImage(), nullptr);
        driver->app()->setIsMultiSelectMode(false);
    });
}

TEST_F(ImagePickerTest, AnEmptyAlbumShowsNoRows) {
    // The album is listed even when it holds no photos, which openAlbum relies on when it taps row
    // 0.
    launch(kivvelPhone("Ann"), 0);
    openPicker();
    openAlbum();
    run([&] {
        EXPECT_EQ(album->tableView()->numberOfRowsInSection(0), 0);
        EXPECT_TRUE(album->tableView()->visibleCells().empty());
        // A filled grid opens at its last row; with no rows, it has to stay at the top.
        EXPECT_EQ(album->tableView()->contentOffset(), CGPointMake(0, 0));
    });
}

// A plain TEST without the fixture, because the code and the version go in as arguments and
// neither a simulator nor a picker is involved.
TEST(ImagePickerExplanationsTest, TheTextsFollowTheErrorCodeAndTheSystemVersion) {
    // The texts are compared whole, double spaces included. This one is only the front part: the
    // place to look for in the Settings App is added to it according to the version.
    const std::string denied =
        "In order to access photos, please enable location services for Kivvel in the Settings "
        "App under ";
    const std::string privacy =
        "Kivvel tries to preserve original photos as-is during transfer.  This may include any geolocation "
        "information that may be stored in your photos.  Kivvel does not use or store any location information.";
    const std::string unavailable =
        "Opps!  There is some problem with your photo library.  Please try the following:  1. Open the Photos App "
        "and then come back to this App and try again. 2. If that doesn't help, reboot the Device and sync with "
        "iTunes one time.";
    struct Case {
        long code;
        std::string version;
        std::string explanation1;
        std::string explanation2;
    };
    // In this table only the codes -3311 and -3312 have a second text and a wording that changes
    // with the version, with 5.9 and 6.0 on either side of the change. Compared as text, 10.0
    // would sort before 6.0 and get the older wording. Codes without a text of their own, such as
    // -3309 or 0, share one common sentence.
    const std::vector<Case> cases = {
        {-3311, "5.1.1", denied + "\"Location Services\"", privacy},
        {-3311, "5.9", denied + "\"Location Services\"", privacy},
        {-3311, "6.0", denied + "\"Privacy->Photos\"", privacy},
        {-3311, "6.1.4", denied + "\"Privacy->Photos\"", privacy},
        {-3311, "10.0", denied + "\"Privacy->Photos\"", privacy},  // numbers, not letters, compare
        {-3312, "5.0", denied + "\"Location Services\"", privacy},
        {-3312, "6.0", denied + "\"Privacy->Photos\"", privacy},
        {-3310, "6.0", unavailable, ""},
        {-3305, "6.0", "ALAssetsLibraryWriteDiskSpaceError", ""},
        {-3304, "6.0", "ALAssetsLibraryWriteDataEncodingError", ""},
        {-3303, "6.0", "ALAssetsLibraryWriteIncompatibleDataError", ""},
        {-3302, "6.0", "ALAssetsLibraryWriteInvalidDataError", ""},
        {-3301, "6.0", "ALAssetsLibraryWriteBusyError", ""},
        {-3300, "6.0", "ALAssetsLibraryWriteFailedError", ""},
        {-1, "5.1", "ALAssetsLibraryUnknownError", ""},
        {-3309, "6.0", "Reason unknown.", ""},
        {-3306, "6.0", "Reason unknown.", ""},
        {-3313, "5.0", "Reason unknown.", ""},
        {0, "6.0", "Reason unknown.", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " on " + c.version);
        auto texts = MIPRootViewController::explanationsForAccessError(c.code, c.version);
        EXPECT_EQ(texts.explanation1, c.explanation1);
        EXPECT_EQ(texts.explanation2, c.explanation2);
    }
}

TEST_F(ImagePickerTest, ADeniedLibraryShowsTheExplanationWhoseButtonClosesThePicker) {
    DeviceFacts facts = kivvelPhone("Ann");
    // Past 6.0, so the explanation has to end with Privacy->Photos.
    facts.systemVersion = "6.1";
    launch(facts, 2);
    // Set before the picker opens, because the album list reads the library as it appears.
    library->simulateAccessFailure(ALAssetsLibraryAccessUserDeniedError);
    openPicker();
    settle();  // the explanation comes up
    std::shared_ptr<MIPAssetsDataIsInaccessibleViewController> screen;
    run([&] {
        screen =
            std::dynamic_pointer_cast<MIPAssetsDataIsInaccessibleViewController>(picker->presentedViewController());
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->modalPresentationStyle(), UIModalPresentationStyle::CurrentContext);
        EXPECT_EQ(screen->modalTransitionStyle(), UIModalTransitionStyle::CoverVertical);
        EXPECT_TRUE(screen->explanationTextView1()->text().ends_with("\"Privacy->Photos\""));
        EXPECT_TRUE(screen->explanationTextView2()->text().starts_with("Kivvel tries to preserve"));
        EXPECT_TRUE(root()->groups().empty());
    });
    std::shared_ptr<UIButton> ok;
    run([&] {
        for (const auto& v : screen->view()->subviews()) {
            // The button is found by its type among the direct subviews; if there were several,
            // the last one would be tapped.
            if (auto b = std::dynamic_pointer_cast<UIButton>(v)) ok = b;
        }
    });
    ASSERT_TRUE(ok);
    EXPECT_TRUE(driver->tap(ok));

    sim.runUntilIdle();
    run([&] {
        EXPECT_EQ(driver->screen()->presentedViewController(), nullptr) << "the whole picker is gone";
        // Closing the explanation shows the album list again, which reads the
        // library again; that failure comes after the picker has gone and
        // must not bring up another explanation.
        EXPECT_EQ(picker->presentedViewController(), nullptr);
        // The window holds the main screen's view and nothing else, so neither the picker nor an
        // explanation is left lying over it.
        EXPECT_EQ(driver->app()->window()->subviews(), std::vector<std::shared_ptr<UIView>>{driver->screen()->view()});
    });
}

TEST_F(ImagePickerTest, OnAPadTheExplanationAndCancelCloseThePopover) {
    DeviceFacts facts = kivvelPad("Pad");
    facts.systemVersion = "5.1";
    launch(facts, 2);
    // Unlike the denied case, this failure has an explanation without a second text, so the second
    // text view must stay empty.
    library->simulateAccessFailure(ALAssetsLibraryDataUnavailableError);
    openPicker();
    settle();
    std::shared_ptr<MIPAssetsDataIsInaccessibleViewController> screen;
    run([&] {
        EXPECT_TRUE(driver->screen()->popoverController()->isPopoverVisible());
        screen =
            std::dynamic_pointer_cast<MIPAssetsDataIsInaccessibleViewController>(picker->presentedViewController());
        ASSERT_TRUE(screen);
        EXPECT_TRUE(screen->explanationTextView1()->text().starts_with("Opps!  There is some problem"));
        EXPECT_EQ(screen->explanationTextView2()->text(), "");
        // Closes the explanation by a direct call; the phone test covers the way through the
        // button.
        screen->dismiss(nullptr);
    });
    sim.runUntilIdle();
    run([&] { EXPECT_FALSE(driver->screen()->popoverController()->isPopoverVisible()); });

    // With access, Cancel closes the popover too.
    library->clearAccessFailure();
    // Makes a new picker in a new popover, so picker and root() below mean the new one and not the
    // one just closed.
    openPicker();
    run([&] { EXPECT_EQ(picker->presentedViewController(), nullptr); });
    tapItem(root()->navigationItem()->rightBarButtonItem());
    settle();
    run([&] { EXPECT_FALSE(driver->screen()->popoverController()->isPopoverVisible()); });
}

TEST_F(ImagePickerTest, AClosedPickerAndItsScreensGoAway) {
    launch(kivvelPhone("Ann"), 5);
    openPicker();
    openAlbum();
    // A hand-over comes first, so the test also shows that a finished pick and its record do not
    // hold on to the screens.
    tapThumbnail(0, 0);
    std::weak_ptr<MyImagePickerController> weakPicker = picker;
    std::weak_ptr<MIPRootViewController> weakRoot = root();
    std::weak_ptr<MIPAlbumContentsViewController> weakAlbum = album;
    run([&] { picker->dismissAnimated(); });
    // Lets the animated dismissal finish before the pointers are checked.
    settle();
    // The fixture owns these two itself and has to let go before the weak pointers can expire. The
    // album list needs no reset, since root() fetches it from the picker and the fixture does not
    // store it.
    picker.reset();
    album.reset();
    EXPECT_TRUE(weakPicker.expired());
    EXPECT_TRUE(weakRoot.expired());
    EXPECT_TRUE(weakAlbum.expired());
}

TEST_F(ImagePickerTest, AnAppearanceThatOvertakesAnEarlierReadingListsTheAlbumOnce) {
    launch(kivvelPhone("Ann"), 1);
    openPicker();
    // The library answers a reading late; the list appears again meanwhile.
    run([&] {
        // Both calls are made in one piece of work, so the second reading starts before the first
        // is answered. Answers that were simply added to the list would show the album more than
        // once.
        root()->viewDidAppear(false);
        root()->viewDidAppear(false);
    });
    sim.runUntilIdle();
    run([&] {
        EXPECT_EQ(root()->groups().size(), 1u);
        EXPECT_EQ(root()->tableView()->numberOfRowsInSection(0), 1);
    });
}

}  // namespace
