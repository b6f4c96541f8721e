#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

class Device;
class UIImage;

// The completion of a save to the saved-photos album: the image (or the
// video's path) handed in, the error or nullptr, and the context handed in.
using UIImageSaveCompletion =
    std::function<void(const std::shared_ptr<UIImage>& image, const NSError* error, const Value& contextInfo)>;
using UIVideoSaveCompletion =
    std::function<void(const std::string& videoPath, const NSError* error, const Value& contextInfo)>;

// Saves a photo (its bitmap, scale and orientation as they are) to the
// running device's saved-photos album. The album answers later, on the main
// queue (UIPhotoAlbum::kSaveDelay of simulator time later), never inline.
// The target is held until then, as the platform holds it; the completion
// may be empty (nothing is told). No image fails with
// ALAssetsLibraryWriteInvalidDataError.
void UIImageWriteToSavedPhotosAlbum(const std::shared_ptr<UIImage>& image,
                                    const std::shared_ptr<NSObject>& completionTarget,
                                    UIImageSaveCompletion completion, Value contextInfo);
// The same for a movie file; its bytes are read at the call. A missing or
// empty file fails with ALAssetsLibraryWriteInvalidDataError, one the album
// cannot take (see below) with ALAssetsLibraryWriteIncompatibleDataError.
void UISaveVideoAtPathToSavedPhotosAlbum(const std::string& videoPath,
                                         const std::shared_ptr<NSObject>& completionTarget,
                                         UIVideoSaveCompletion completion, Value contextInfo);
// Whether the album takes the movie at this path: by default an existing
// file ending in ".mov", ".mp4" or ".m4v" (any case).
bool UIVideoAtPathIsCompatibleWithSavedPhotosAlbum(const std::string& videoPath);

// The saving side of a device's photo album: one per device process
// (Device::shared). What is saved goes into the device's photo library
// (ALAssetsLibraryDatabase, saved-photos group); the driver section lets a
// test make saving fail and decide which videos are compatible.
class UIPhotoAlbum {
public:
    // Simulator seconds between a save and its answer.
    static constexpr double kSaveDelay = 0.1;

    static std::shared_ptr<UIPhotoAlbum> forDevice(Device& device);
    // The current device's (aborts with no current device).
    static std::shared_ptr<UIPhotoAlbum> current();

    // Saves started and not yet answered.
    int savesInFlight() const { return inFlight_; }

    // ---- Driver ----
    // Every save fails with this error until cleared.
    void simulateSaveFailure(NSError error) { failure_ = std::move(error); }
    void clearSaveFailure() { failure_.reset(); }
    // Every video is (true) or none is (false) compatible; nullopt goes
    // back to judging by the file.
    void simulateVideosCompatible(std::optional<bool> compatible) { videosCompatible_ = compatible; }

private:
    friend void UIImageWriteToSavedPhotosAlbum(const std::shared_ptr<UIImage>&, const std::shared_ptr<NSObject>&,
                                               UIImageSaveCompletion, Value);
    friend void UISaveVideoAtPathToSavedPhotosAlbum(const std::string&, const std::shared_ptr<NSObject>&,
                                                    UIVideoSaveCompletion, Value);
    friend bool UIVideoAtPathIsCompatibleWithSavedPhotosAlbum(const std::string&);

    // The error the save ends with now, if any.
    std::optional<NSError> failureNow(Device& device) const;

    std::optional<NSError> failure_;
    std::optional<bool> videosCompatible_;
    int inFlight_ = 0;
};
