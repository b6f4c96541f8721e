// Three photos chosen together in the multi-photo picker travel to the paired
// device through the main screen's transfer, last chosen first.
#include <gtest/gtest.h>

#include "KivvelDriver.h"
#include "app/MIPAlbumContentsTableViewCell.h"
#include "app/MIPAlbumContentsViewController.h"
#include "app/MIPRootViewController.h"
#include "app/MyImagePickerController.h"
#include "app/ProgressIndicator.h"
#include "platform/assetslibrary/ALAssetsLibrary.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIToolbar.h"
#include "platform/uikit/UITouchDriver.h"
#include "platform/uikit/UIWindow.h"

namespace {

// A photo of one colour per n, so the receiver's album tells them apart.
std::shared_ptr<UIImage> colouredPhoto(int n) {
    const auto c = static_cast<std::uint8_t>(40 + n * 70);
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < 32 * 24; ++i) rgba.insert(rgba.end(), {c, 20, static_cast<std::uint8_t>(255 - c), 255});
    return UIImage::imageWithCGImage(CGImage::createWithRGBA(32, 24, rgba));
}

TEST(MultiPhotoSendTest, ThreeChosenPhotosArriveLastChosenFirstWithTheirPanelTexts) {
    Simulator sim;
    KivvelDriver ann(sim, sim.addDevice(kivvelPhone("Ann")));
    KivvelDriver bob(sim, sim.addDevice(kivvelPhone("Bob")));
    ann.launch();
    bob.launch();
    ann.pairWith(bob);
    ASSERT_TRUE(ann.screen()->isConnected());

    std::vector<std::shared_ptr<ALAsset>> photos;
    auto library = ALAssetsLibraryDatabase::forDevice(ann.device());
    for (int i = 0; i < 3; ++i) photos.push_back(library->simulateSavedPhoto(colouredPhoto(i)));

    // Send → "Choose Photo" opens the application's own picker; the album list is read.
    ASSERT_TRUE(ann.tap(ann.screen()->send()));
    ASSERT_TRUE(ann.tapSheetButton(KivvelViewController::kChoosePhotoTitle));
    sim.advance(UIKitTransitionDuration + 0.05);
    std::shared_ptr<MyImagePickerController> picker;
    ann.run([&] { picker = std::dynamic_pointer_cast<MyImagePickerController>(ann.screen()->presentedViewController()); });
    ASSERT_TRUE(picker);
    auto album = ann.openSavedPhotos(picker);
    ASSERT_TRUE(album);

    // Multi selection: photos 0, 2, 1 in that order, then Send.
    ann.run([&] { EXPECT_TRUE(album->navigationItem()->rightBarButtonItem()->simulateTap()); });
    sim.runUntilIdle();
    for (unsigned long slot : {0ul, 2ul, 1ul}) {
        ann.tapPhoto(album, slot);
        sim.runUntilIdle();
    }
    EXPECT_EQ(album->title(), "3 Photos selected");
    ann.run([&] { EXPECT_TRUE(picker->toolbar()->items().at(0)->simulateTap()); });

    // The panel texts as the items go, and the receiver's album filling up.
    std::vector<std::string> texts;
    auto received = [&] {
        std::size_t n = 0;
        bob.run([&] { n = ALAssetsLibraryDatabase::current()->savedPhotos()->assets.size(); });
        return n;
    };
    ASSERT_TRUE(sim.runUntil(
        [&] {
            ann.run([&] {
                auto panel = ann.screen()->sendProgress();
                if (panel && (texts.empty() || texts.back() != panel->textLabel()->text())) {
                    texts.push_back(panel->textLabel()->text());
                }
            });
            return received() == 3;
        },
        60));
    EXPECT_EQ(texts, (std::vector<std::string>{"sending (1 of 3)...", "sending (1 of 2)...", "sending image..."}));

    // Chosen 0, 2, 1: sent from the last, so 1, 2, 0 arrive in that order.
    bob.run([&] {
        const auto& got = ALAssetsLibraryDatabase::current()->savedPhotos()->assets;
        const int expected[] = {1, 2, 0};
        for (std::size_t i = 0; i < 3; ++i) {
            auto want = colouredPhoto(expected[i]);
            EXPECT_EQ(got[i]->image->CGImage()->pixelAt(5, 5), want->CGImage()->pixelAt(5, 5)) << i;
        }
    });
    sim.advance(1.0);
    EXPECT_FALSE(ann.screen()->isSending());
}

}  // namespace
