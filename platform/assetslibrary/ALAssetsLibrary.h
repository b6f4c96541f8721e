#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/assetslibrary/ALAsset.h"
#include "platform/assetslibrary/ALAssetsGroup.h"
#include "platform/foundation/NSError.h"

class Device;
class NSURL;
class UIImage;

inline const std::string ALAssetsLibraryErrorDomain = "ALAssetsLibraryErrorDomain";

// The library's error codes.
enum : long {
    ALAssetsLibraryUnknownError = -1,
    ALAssetsLibraryWriteFailedError = -3300,
    ALAssetsLibraryWriteBusyError = -3301,
    ALAssetsLibraryWriteInvalidDataError = -3302,
    ALAssetsLibraryWriteIncompatibleDataError = -3303,
    ALAssetsLibraryWriteDataEncodingError = -3304,
    ALAssetsLibraryWriteDiskSpaceError = -3305,
    ALAssetsLibraryDataUnavailableError = -3310,
    ALAssetsLibraryAccessUserDeniedError = -3311,
    ALAssetsLibraryAccessGloballyDeniedError = -3312,
};

// A device's photo library: its groups (the saved-photos album always, first)
// and their photos and videos. One per device process (Device::shared);
// ALAssetsLibrary objects read it. The driver section lets a test fill it
// and make reading it fail.
class ALAssetsLibraryDatabase {
public:
    explicit ALAssetsLibraryDatabase(Device& device);
    static std::shared_ptr<ALAssetsLibraryDatabase> forDevice(Device& device);
    // The current device's (aborts with no current device).
    static std::shared_ptr<ALAssetsLibraryDatabase> current();

    // Every group, the saved-photos album first, then the others in the
    // order they were made.
    const std::vector<std::shared_ptr<ALAssetsGroupRecord>>& groups() const { return groups_; }
    const std::shared_ptr<ALAssetsGroupRecord>& savedPhotos() const { return groups_.front(); }
    // The error with which reading the library fails now, if any.
    std::optional<NSError> accessError() const;

    // Adds a photo to the saved-photos album (newest last) and returns it.
    // What the system does when something saves a photo to the album.
    std::shared_ptr<ALAssetRecord> addPhoto(const std::shared_ptr<UIImage>& image);
    // Adds a video (the movie file's bytes) to the saved-photos album and
    // returns it. The stand-in decodes no movies: it has no poster frame.
    std::shared_ptr<ALAssetRecord> addVideo(Data movie);

    // ---- Driver ----
    // A photo the person took or saved before: the image with the
    // orientation it was taken in.
    std::shared_ptr<ALAsset> simulateSavedPhoto(const std::shared_ptr<UIImage>& image);
    // A video in the saved-photos album (the poster frame stands for it).
    std::shared_ptr<ALAsset> simulateSavedVideo(const std::shared_ptr<UIImage>& posterFrame, double duration);
    // Another group (an album synced from a computer, an event...), empty.
    std::shared_ptr<ALAssetsGroupRecord> simulateGroup(const std::string& name, ALAssetsGroupType type);
    std::shared_ptr<ALAsset> simulatePhotoInGroup(const std::shared_ptr<ALAssetsGroupRecord>& group,
                                                  const std::shared_ptr<UIImage>& image);
    // Reading the library fails with this code (in ALAssetsLibraryErrorDomain)
    // until cleared: -3311 when the person denied access, -3312 when access
    // is restricted on the device, -3310 when the data is unavailable...
    void simulateAccessFailure(long code) { failureCode_ = code; }
    void clearAccessFailure() { failureCode_.reset(); }

private:
    std::shared_ptr<ALAssetRecord> makeRecord(const std::shared_ptr<UIImage>& image, bool isVideo);

    Device* device_;
    std::vector<std::shared_ptr<ALAssetsGroupRecord>> groups_;
    std::optional<long> failureCode_;
    std::uint64_t nextIdentifier_ = 1;
};

// The application's way into the photo library of the running device.
//
// Group enumerations run as the platform's do: nothing is delivered before
// the call returns; each group is delivered on the main queue, one per turn
// of it, followed by one call with no group that ends the enumeration.
// When the library cannot be read the failure block is called instead (on
// the main queue, once). An enumeration keeps its library alive until it
// ends.
class ALAssetsLibrary : public NSObject {
public:
    ALAssetsLibrary();
    std::string className() const override { return "ALAssetsLibrary"; }

    using GroupsEnumerationBlock = std::function<void(const std::shared_ptr<ALAssetsGroup>& group, bool* stop)>;
    using FailureBlock = std::function<void(const NSError& error)>;
    using AssetResultBlock = std::function<void(const std::shared_ptr<ALAsset>& asset)>;
    using WriteCompletionBlock = std::function<void(const std::shared_ptr<NSURL>& assetURL, const NSError* error)>;

    // The groups of the given types (a mask of ALAssetsGroupType). Setting
    // *stop ends the enumeration without the closing call.
    void enumerateGroupsWithTypesUsingBlockFailureBlock(std::uint32_t types, GroupsEnumerationBlock block,
                                                        FailureBlock failure);
    // The asset with this URL (nullptr when there is none), on the main queue.
    void assetForURLResultBlockFailureBlock(const std::shared_ptr<NSURL>& url, AssetResultBlock result,
                                            FailureBlock failure);
    // Saves to the saved-photos album; the completion (on the main queue)
    // gets the new asset's URL, or the error when the library cannot be
    // written (no image: ALAssetsLibraryWriteInvalidDataError).
    void writeImageToSavedPhotosAlbumOrientationCompletionBlock(const CGImageRef& image, ALAssetOrientation orientation,
                                                                WriteCompletionBlock completion);

private:
    void deliverGroups(std::vector<std::shared_ptr<ALAssetsGroupRecord>> groups, std::size_t next,
                       GroupsEnumerationBlock block);

    std::shared_ptr<ALAssetsLibraryDatabase> database_;
};
