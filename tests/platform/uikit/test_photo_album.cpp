/*
 * Checks saving photos and videos into a simulated phone's photo album. Saves start inside
 * phone.run, and their completions append to one list of answers, which the tests read after
 * advancing the simulator's clock. The answers are then compared with the library's saved photos,
 * where a successful save leaves one asset and a failed one leaves none. Failures come from errors
 * set on the album or the library beforehand, from a null image, or from a file of a refused kind.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/assetslibrary/ALAssetsLibrary.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIPhotoAlbum.h"

namespace {

// Both completions fill this by position, so the order of the fields must match their push_back
// lists.
struct SaveAnswer {
    bool onMain = false;
    std::optional<NSError> error;
    Value context;
    std::string path;
    std::shared_ptr<UIImage> image;
};

class PhotoAlbumTest : public ::testing::Test {
protected:
    Simulator sim;
    Device& phone = sim.addDevice();
    std::shared_ptr<ALAssetsLibraryDatabase> library = ALAssetsLibraryDatabase::forDevice(phone);
    std::shared_ptr<UIPhotoAlbum> album = UIPhotoAlbum::forDevice(phone);
    std::vector<SaveAnswer> answers;

    // The lambda captures the fixture, so it must not run after the fixture is gone. isMainThread
    // is asked inside the callback and so records the thread of the answer, not of the call. A
    // null error becomes nullopt, which the tests read as success.
    UIImageSaveCompletion imageCompletion() {
        return [this](const std::shared_ptr<UIImage>& image, const NSError* error, const Value& context) {
            answers.push_back({isMainThread(), error ? std::optional<NSError>(*error) : std::nullopt, context, "", image});
        };
    }
    UIVideoSaveCompletion videoCompletion() {
        return [this](const std::string& path, const NSError* error, const Value& context) {
            answers.push_back({isMainThread(), error ? std::optional<NSError>(*error) : std::nullopt, context, path, {}});
        };
    }
    std::string writeFile(const std::string& name, const std::string& bytes) {
        auto path = (phone.documentsDirectory() / name).string();
        // The temporary stream closes at the end of this statement, so the bytes are written out
        // before the path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    static std::shared_ptr<UIImage> image(UIImageOrientation orientation) {
        // 4 by 3 pixels at 4 bytes each make 48 bytes, all set to 200.
        std::vector<std::uint8_t> rgba(4 * 3 * 4, 200);
        return UIImage::imageWithCGImageScaleOrientation(CGImage::createWithRGBA(4, 3, rgba), 1.0, orientation);
    }
};

TEST_F(PhotoAlbumTest, APhotoIsSavedAsItIsAndTheAnswerComesLaterOnTheMainQueue) {
    auto photo = image(UIImageOrientation::Left);
    auto target = std::make_shared<NSObject>();
    std::weak_ptr<NSObject> weakTarget = target;
    phone.run([&] {
        UIImageWriteToSavedPhotosAlbum(photo, target, imageCompletion(), Value(Dictionary{{"bytes", 42}}));
    });
    // Drops the test's own reference, so weakTarget now stays alive only through what the pending
    // save holds.
    target.reset();
    sim.runUntilIdle();
    EXPECT_TRUE(answers.empty()) << "the album answers after a while, not at once";
    EXPECT_EQ(album->savesInFlight(), 1);
    EXPECT_FALSE(weakTarget.expired()) << "the target is held until the answer";

    sim.advance(UIPhotoAlbum::kSaveDelay);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].onMain);
    EXPECT_FALSE(answers[0].error);
    EXPECT_EQ(answers[0].image, photo);
    EXPECT_EQ(answers[0].context["bytes"].integerValue(), 42);
    EXPECT_TRUE(weakTarget.expired());
    EXPECT_EQ(album->savesInFlight(), 0);
    auto saved = library->savedPhotos()->assets;
    ASSERT_EQ(saved.size(), 1u);
    // Compares pointers: the library must hold the same image object, still marked Left rather
    // than redrawn upright.
    EXPECT_EQ(saved[0]->image, photo);
    EXPECT_EQ(saved[0]->image->imageOrientation(), UIImageOrientation::Left);
}

TEST_F(PhotoAlbumTest, SavesFailWithTheInjectedErrorOrWhenTheLibraryIsClosed) {
    struct Case {
        const char* name;
        std::optional<NSError> injected;
        std::optional<long> libraryFailure;
        bool withImage;
        long expectedCode;
    };
    // Each row sets a single cause, so the expected code can be traced to it. The last row injects
    // nothing and fails because the image is null.
    const std::vector<Case> cases = {
        {"injected", NSError::make(ALAssetsLibraryErrorDomain, ALAssetsLibraryWriteDiskSpaceError, "Full."),
         std::nullopt, true, ALAssetsLibraryWriteDiskSpaceError},
        {"access denied", std::nullopt, ALAssetsLibraryAccessUserDeniedError, true, ALAssetsLibraryAccessUserDeniedError},
        {"no image", std::nullopt, std::nullopt, false, ALAssetsLibraryWriteInvalidDataError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so an answer left from the previous case would break the
        // count of one below.
        answers.clear();
        if (c.injected) album->simulateSaveFailure(*c.injected);
        if (c.libraryFailure) library->simulateAccessFailure(*c.libraryFailure);
        phone.run([&] {
            UIImageWriteToSavedPhotosAlbum(c.withImage ? image(UIImageOrientation::Up) : nullptr, nullptr,
                                           imageCompletion(), Value());
        });
        sim.advance(1);
        // Cleared after the clock has moved, once the save has been answered. Left set, the
        // failure would carry over into the next case.
        album->clearSaveFailure();
        library->clearAccessFailure();
        ASSERT_EQ(answers.size(), 1u);
        ASSERT_TRUE(answers[0].error);
        EXPECT_EQ(answers[0].error->code, c.expectedCode);
        EXPECT_TRUE(library->savedPhotos()->assets.empty());
    }
}

TEST_F(PhotoAlbumTest, VideosAreJudgedByTheirFileAndSavedWithTheirBytes) {
    // The upper-case extension requires the check to ignore case.
    auto mov = writeFile("a.MOV", "movie one");
    auto mp4 = writeFile("b.mp4", "movie two");
    auto avi = writeFile("c.avi", "movie three");
    auto missing = (phone.documentsDirectory() / "gone.mov").string();
    phone.run([&] {
        EXPECT_TRUE(UIVideoAtPathIsCompatibleWithSavedPhotosAlbum(mov));
        EXPECT_TRUE(UIVideoAtPathIsCompatibleWithSavedPhotosAlbum(mp4));
        EXPECT_FALSE(UIVideoAtPathIsCompatibleWithSavedPhotosAlbum(avi));
        EXPECT_FALSE(UIVideoAtPathIsCompatibleWithSavedPhotosAlbum(missing));
        // The override wins over the file in both directions: false refuses the .MOV and true
        // accepts the .avi. Setting nullopt goes back to judging by file, which the avi save below
        // needs in order to fail.
        album->simulateVideosCompatible(false);
        EXPECT_FALSE(UIVideoAtPathIsCompatibleWithSavedPhotosAlbum(mov));
        album->simulateVideosCompatible(true);
        EXPECT_TRUE(UIVideoAtPathIsCompatibleWithSavedPhotosAlbum(avi));
        album->simulateVideosCompatible(std::nullopt);

        UISaveVideoAtPathToSavedPhotosAlbum(mov, nullptr, videoCompletion(), Value("ctx"));
        UISaveVideoAtPathToSavedPhotosAlbum(avi, nullptr, videoCompletion(), Value());
    });
    writeFile("a.MOV", "overwritten");  // the movie was read at the call
    sim.advance(1);

    // Answers keep the order of the calls, the mov at 0 and the avi at 1.
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_TRUE(answers[0].onMain);
    EXPECT_FALSE(answers[0].error);
    EXPECT_EQ(answers[0].path, mov);
    EXPECT_EQ(answers[0].context.stringValue(), "ctx");
    ASSERT_TRUE(answers[1].error);
    EXPECT_EQ(answers[1].error->code, ALAssetsLibraryWriteIncompatibleDataError);
    auto saved = library->savedPhotos()->assets;
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_TRUE(saved[0]->isVideo);
    std::string movie = "movie one";
    EXPECT_EQ(saved[0]->fileData, Data(movie.begin(), movie.end()));
}

}  // namespace
