/*
 * Exercises the photo library from both sides: the database of a simulated device is filled or
 * made unreadable directly, and the library API is then asked for groups, assets, pictures and
 * saves. Library calls answer through blocks that run only when the simulator does, so a test
 * starts a call inside the device's run, lets the simulator go idle and then inspects what the
 * blocks stored. Enumerating the assets of one group is the exception and finishes within the
 * call. Pictures are coloured stripes, so that a single pixel shows which part of a bitmap ended
 * up where.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/assetslibrary/ALAssetsLibrary.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UIImage.h"
#include "tests/platform/coregraphics/ImageTestSupport.h"

namespace {

using imagetest::kBlue;
using imagetest::kGreen;
using imagetest::kRed;
using imagetest::Pixel;

// A picture of vertical stripes of the given colours, equally wide.
std::shared_ptr<UIImage> stripes(std::size_t w, std::size_t h, const std::vector<Pixel>& colours,
                                 UIImageOrientation orientation = UIImageOrientation::Up) {
    // Four bytes per pixel, rows packed without padding, which is the layout the index below
    // relies on.
    std::vector<std::uint8_t> rgba(w * h * 4);
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
            // Integer division picks the stripe: with w 300 and 3 colours, x 0 to 99 gives 0 and x
            // 299 gives 897 / 300 = 2. As x stays below w the index stays below the count, but the
            // colour list must not be empty.
            const Pixel& c = colours[x * colours.size() / w];
            std::uint8_t* p = &rgba[(y * w + x) * 4];
            p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = 255;
        }
    }
    return UIImage::imageWithCGImageScaleOrientation(CGImage::createWithRGBA(w, h, rgba), 1.0, orientation);
}

// Collects what the blocks of one enumeration reported: the groups, how often the closing null
// group came, and the errors. Keeping the three apart lets a test show that a stop or a failure
// brings no closing call.
struct Delivery {
    std::vector<std::shared_ptr<ALAssetsGroup>> groups;
    int ends = 0;
    std::vector<NSError> failures;
};

// Gives the tests one device, its photo database and a shared record of deliveries. The member
// order matters: phone is made from sim and db from phone, and destruction runs the other way
// round.
class AssetsLibraryTest : public ::testing::Test {
protected:
    Simulator sim;
    Device& phone = sim.addDevice();
    std::shared_ptr<ALAssetsLibraryDatabase> db = ALAssetsLibraryDatabase::forDevice(phone);

    // Starts an enumeration; nothing may arrive before the call returns.
    Delivery& enumerate(std::uint32_t types, bool stopAtFirst = false) {
        // Only starts the request. The blocks capture this and write to the delivery member later,
        // when the simulator runs, so the caller must call runUntilIdle before looking at the
        // result.
        phone.run([&] {
            auto library = std::make_shared<ALAssetsLibrary>();
            library->enumerateGroupsWithTypesUsingBlockFailureBlock(
                types,
                [this, stopAtFirst](const std::shared_ptr<ALAssetsGroup>& g, bool* stop) {
                    EXPECT_TRUE(isMainThread());
                    if (!g) {
                        ++delivery.ends;
                        return;
                    }
                    delivery.groups.push_back(g);
                    if (stopAtFirst) *stop = true;
                },
                [this](const NSError& e) {
                    EXPECT_TRUE(isMainThread());
                    delivery.failures.push_back(e);
                });
            // The library object may go away: the enumeration keeps it.
        });
        // This also demands a clean record on entry: a test that enumerates twice has to reset
        // delivery first, or the groups of the earlier round fail the check here.
        EXPECT_TRUE(delivery.groups.empty() && delivery.ends == 0 && delivery.failures.empty())
            << "delivered before the call returned";
        return delivery;
    }
    // Filled by the blocks of enumerate, which hands out a reference to this same object, so a
    // reset also shows through references obtained earlier.
    Delivery delivery;
};

TEST_F(AssetsLibraryTest, GroupsOfTheAskedTypesArriveOnTheMainQueueThenTheEnd) {
    auto red = db->simulateSavedPhoto(stripes(8, 8, {kRed}));
    auto blue = db->simulateSavedPhoto(stripes(8, 8, {kBlue}));
    // Belongs to another type than the saved photos, so the first enumeration must leave it out
    // and the second, for all types, must bring it as the second group.
    auto album = db->simulateGroup("From My Computer", ALAssetsGroupAlbum);
    db->simulatePhotoInGroup(album, stripes(8, 8, {kGreen}));

    enumerate(ALAssetsGroupSavedPhotos);
    sim.runUntilIdle();
    ASSERT_EQ(delivery.groups.size(), 1u) << "only the saved-photos album";
    EXPECT_EQ(delivery.ends, 1);
    EXPECT_TRUE(delivery.failures.empty());
    phone.run([&] {
        auto g = delivery.groups[0];
        EXPECT_EQ(g->valueForProperty(ALAssetsGroupPropertyName), Value("Camera Roll"));
        // The plain number, rather than the named constant, makes the test notice if the
        // constant's own value changes.
        EXPECT_EQ(g->valueForProperty(ALAssetsGroupPropertyType).integerValue(), 16);
        EXPECT_EQ(g->numberOfAssets(), 2);
        // The poster is the newest photo's thumbnail.
        auto poster = g->posterImage();
        ASSERT_TRUE(poster);
        EXPECT_EQ(poster->pixelAt(10, 10), kBlue);
        EXPECT_EQ(poster->width(), 150u) << "75 points at the screen's scale 2";
    });

    delivery = {};
    enumerate(ALAssetsGroupAll);
    sim.runUntilIdle();
    ASSERT_EQ(delivery.groups.size(), 2u);
    EXPECT_EQ(delivery.groups[1]->valueForProperty(ALAssetsGroupPropertyName), Value("From My Computer"));
    EXPECT_EQ(delivery.ends, 1);

    // Stopping ends the enumeration without the closing call.
    delivery = {};
    enumerate(ALAssetsGroupAll, true);
    sim.runUntilIdle();
    // Two groups match, as the round before showed, so a count of one proves that the stop was
    // obeyed.
    EXPECT_EQ(delivery.groups.size(), 1u);
    EXPECT_EQ(delivery.ends, 0);
}

TEST_F(AssetsLibraryTest, AnEmptyLibraryStillHasItsAlbumAndADeviceWithoutCameraNamesItSavedPhotos) {
    DeviceFacts f;
    f.cameraAvailable = false;
    Device& noCamera = sim.addDevice(f);
    // A local record, since enumerate in the fixture works on phone only. The block holds it by
    // reference, so it has to live until runUntilIdle has returned.
    Delivery d;
    noCamera.run([&] {
        // The block's conditional needs void on both sides: push_back already returns it, and the
        // counter is cast to match.
        std::make_shared<ALAssetsLibrary>()->enumerateGroupsWithTypesUsingBlockFailureBlock(
            ALAssetsGroupSavedPhotos,
            [&](const std::shared_ptr<ALAssetsGroup>& g, bool*) { g ? d.groups.push_back(g) : void(++d.ends); },
            nullptr);
    });
    sim.runUntilIdle();
    ASSERT_EQ(d.groups.size(), 1u);
    EXPECT_EQ(d.groups[0]->valueForProperty(ALAssetsGroupPropertyName), Value("Saved Photos"));
    noCamera.run([&] {
        EXPECT_EQ(d.groups[0]->numberOfAssets(), 0);
        EXPECT_EQ(d.groups[0]->posterImage(), nullptr);
    });
}

TEST_F(AssetsLibraryTest, AnUnreadableLibraryCallsOnlyTheFailureBlockWithItsCode) {
    db->simulateSavedPhoto(stripes(4, 4, {kRed}));
    for (long code : std::vector<long>{ALAssetsLibraryAccessUserDeniedError, ALAssetsLibraryAccessGloballyDeniedError,
                                       ALAssetsLibraryDataUnavailableError, -3307L, ALAssetsLibraryUnknownError}) {
        // Names the code in the message of a failing check, which would otherwise not tell the
        // rounds apart.
        SCOPED_TRACE(code);
        delivery = {};
        // Each round replaces the failure set by the one before, without clearing it in between.
        // Exactly one error with this round's code shows that nothing is left over.
        db->simulateAccessFailure(code);
        enumerate(ALAssetsGroupSavedPhotos);
        sim.runUntilIdle();
        EXPECT_TRUE(delivery.groups.empty());
        EXPECT_EQ(delivery.ends, 0);
        ASSERT_EQ(delivery.failures.size(), 1u);
        EXPECT_EQ(delivery.failures[0].domain, "ALAssetsLibraryErrorDomain");
        EXPECT_EQ(delivery.failures[0].code, code);
    }
    // The failure lasts until it is cleared; afterwards the same database delivers its album
    // again.
    db->clearAccessFailure();
    delivery = {};
    enumerate(ALAssetsGroupSavedPhotos);
    sim.runUntilIdle();
    EXPECT_EQ(delivery.groups.size(), 1u);
    EXPECT_TRUE(delivery.failures.empty());
}

TEST_F(AssetsLibraryTest, AGroupEnumeratesItsAssetsAtOnceThroughItsFilter) {
    auto p1 = db->simulateSavedPhoto(stripes(4, 4, {kRed}));
    // Saved between the two photos, so that a position in the filtered list differs from one in
    // the whole album.
    auto v = db->simulateSavedVideo(stripes(4, 4, {kGreen}), 12.5);
    auto p2 = db->simulateSavedPhoto(stripes(4, 4, {kBlue}));
    phone.run([&] {
        // Built straight from the database's album, so no library request and no simulator run are
        // needed.
        ALAssetsGroup group(db->savedPhotos());
        EXPECT_EQ(group.numberOfAssets(), 3);

        struct Seen {
            std::shared_ptr<ALAsset> asset;
            std::uint64_t index;
        };
        // Runs one enumeration and returns every call the block got, the closing one included. The
        // default of -1 means no stop, because the size compared with it is at least 1 after the
        // push.
        auto collect = [&](bool reverse, int stopAfter = -1) {
            std::vector<Seen> seen;
            group.enumerateAssetsWithOptionsUsingBlock(
                reverse, [&](const std::shared_ptr<ALAsset>& a, std::uint64_t i, bool* stop) {
                    seen.push_back({a, i});
                    if (static_cast<int>(seen.size()) == stopAfter) *stop = true;
                });
            return seen;
        };

        group.setAssetsFilter(ALAssetsFilter::allPhotos());
        EXPECT_EQ(group.numberOfAssets(), 2);
        auto seen = collect(false);
        ASSERT_EQ(seen.size(), 3u) << "two photos, then the end";
        EXPECT_TRUE(seen[0].asset->isSameAsset(*p1));
        EXPECT_EQ(seen[0].index, 0u);
        EXPECT_TRUE(seen[1].asset->isSameAsset(*p2));
        // Indexes count within the filter: the second photo is third in the album, behind the
        // video, yet reports 1.
        EXPECT_EQ(seen[1].index, 1u);
        EXPECT_EQ(seen[2].asset, nullptr);
        EXPECT_EQ(seen[2].index, NSNotFound);

        seen = collect(true);
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_TRUE(seen[0].asset->isSameAsset(*p2));
        // Going backwards changes the order of the calls but not the numbering, so the last photo
        // comes first and still has index 1.
        EXPECT_EQ(seen[0].index, 1u);

        EXPECT_EQ(collect(false, 1).size(), 1u) << "a stop ends it without the closing call";

        group.setAssetsFilter(ALAssetsFilter::allVideos());
        seen = collect(false);
        // One video and the closing call.
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].asset->valueForProperty(ALAssetPropertyType), Value(ALAssetTypeVideo));
        EXPECT_EQ(seen[0].asset->valueForProperty(ALAssetPropertyDuration).doubleValue(), 12.5);
        EXPECT_EQ(p1->valueForProperty(ALAssetPropertyType), Value(ALAssetTypePhoto));
    });
}

TEST_F(AssetsLibraryTest, AnAssetsPicturesKeepTheOriginalAndShowItUpright) {
    // 300 × 100 stored, taken holding the phone upright (shown turned a quarter clockwise).
    auto image = stripes(300, 100, {kRed, kGreen, kBlue});
    // Stored lying down with red on the left; the orientation mark alone says that it is to be
    // shown turned.
    auto turned = stripes(2000, 1000, {kRed, kBlue}, UIImageOrientation::Right);
    auto flat = db->simulateSavedPhoto(image);
    auto portrait = db->simulateSavedPhoto(turned);
    phone.run([&] {
        // The thumbnail fills its square with the middle of the picture.
        auto thumb = flat->thumbnail();
        ASSERT_TRUE(thumb);
        EXPECT_EQ(thumb->width(), 150u);
        EXPECT_EQ(thumb->height(), 150u);
        // Filling 150 × 150 from 300 × 100 takes a scale of 1.5, giving 450 × 150. The middle 150
        // columns come from x 100 to 200 of the original, which is the green stripe, so both edges
        // are green.
        EXPECT_EQ(thumb->pixelAt(4, 75), kGreen);
        EXPECT_EQ(thumb->pixelAt(145, 75), kGreen);
        EXPECT_EQ(flat->thumbnail(), thumb) << "worked out once";

        auto rep = portrait->defaultRepresentation();
        EXPECT_EQ(rep->fullResolutionImage(), turned->CGImage()) << "the stored bitmap, not turned";
        EXPECT_EQ(rep->orientation(), ALAssetOrientation::Right);
        EXPECT_EQ(rep->dimensions(), CGSizeMake(2000, 1000));
        // The asset's property gives the same orientation as the representation, as a plain
        // number.
        EXPECT_EQ(portrait->valueForProperty(ALAssetPropertyOrientation).integerValue(), 3);

        // Upright and fitted into the 640 × 1136 pixel screen: 568 × 1136.
        auto screen = rep->fullScreenImage();
        ASSERT_TRUE(screen);
        // Turned upright the picture is 1000 × 2000. The scales that fit are 640 / 1000 = 0.64 and
        // 1136 / 2000 = 0.568; the smaller one wins, giving 568 × 1136.
        EXPECT_EQ(screen->width(), 568u);
        EXPECT_EQ(screen->height(), 1136u);
        // Turned clockwise, the left (red) stripe of the bitmap is at the top.
        EXPECT_EQ(screen->pixelAt(284, 10), kRed);
        EXPECT_EQ(screen->pixelAt(284, 1120), kBlue);

        // A small photo is not enlarged.
        auto small = flat->defaultRepresentation()->fullScreenImage();
        // Fitting the width would allow a scale of 640 / 300, about 2.1, so unchanged sizes show
        // that the scale stops at 1.
        EXPECT_EQ(small->width(), 300u);
        EXPECT_EQ(small->height(), 100u);

        EXPECT_GT(rep->size(), 0);
        EXPECT_EQ(rep->UTI(), "public.jpeg");
        auto url = portrait->valueForProperty(ALAssetPropertyAssetURL).objectAs<NSURL>();
        ASSERT_TRUE(url);
        EXPECT_EQ(url->scheme(), "assets-library");
        EXPECT_NE(url->absoluteString(),
                  flat->valueForProperty(ALAssetPropertyAssetURL).objectAs<NSURL>()->absoluteString());
    });
}

TEST_F(AssetsLibraryTest, ASavedImageJoinsTheAlbumAndIsFoundByItsURL) {
    // These live outside the run because the blocks fill them by reference only later, in
    // runUntilIdle. The library is kept here as well, since the completion block calls it again.
    std::shared_ptr<NSURL> savedURL;
    std::shared_ptr<ALAsset> found;
    std::shared_ptr<ALAssetsLibrary> library;
    phone.run([&] {
        library = std::make_shared<ALAssetsLibrary>();
        library->writeImageToSavedPhotosAlbumOrientationCompletionBlock(
            stripes(10, 20, {kGreen})->CGImage(), ALAssetOrientation::Left,
            [&](const std::shared_ptr<NSURL>& url, const NSError* error) {
                EXPECT_EQ(error, nullptr);
                savedURL = url;
                // The lookup starts inside the completion block, where the URL first becomes
                // known. Its answer is queued in turn, and the single runUntilIdle below waits for
                // both.
                library->assetForURLResultBlockFailureBlock(
                    url, [&](const std::shared_ptr<ALAsset>& a) { found = a; }, nullptr);
            });
        EXPECT_EQ(db->savedPhotos()->assets.size(), 0u) << "saved after the call returns";
    });
    sim.runUntilIdle();
    ASSERT_TRUE(savedURL);
    ASSERT_TRUE(found);
    ASSERT_EQ(db->savedPhotos()->assets.size(), 1u);
    // The asset found by URL stands for the very entry the save added to the album.
    EXPECT_EQ(found->record(), db->savedPhotos()->assets[0]);
    phone.run([&] { EXPECT_EQ(found->defaultRepresentation()->orientation(), ALAssetOrientation::Left); });

    // A library that cannot be read refuses the write.
    db->simulateAccessFailure(ALAssetsLibraryAccessUserDeniedError);
    // Starts empty, so the comparison below fails too if the block never runs or runs without an
    // error.
    std::optional<long> code;
    phone.run([&] {
        std::make_shared<ALAssetsLibrary>()->writeImageToSavedPhotosAlbumOrientationCompletionBlock(
            stripes(2, 2, {kRed})->CGImage(), ALAssetOrientation::Up,
            [&](const std::shared_ptr<NSURL>& url, const NSError* error) {
                EXPECT_EQ(url, nullptr);
                if (error) code = error->code;
            });
    });
    sim.runUntilIdle();
    EXPECT_EQ(code, ALAssetsLibraryAccessUserDeniedError);
    // Still the one image from the first save: the refused write added nothing.
    EXPECT_EQ(db->savedPhotos()->assets.size(), 1u);
}

}  // namespace
