/*
 * Carries out photo and movie saves in two steps. The call itself counts the save as in flight and
 * queues the answer on the device's main queue; the answer lowers the count, settles on the first
 * error that applies, stores the item in the photo library if there is none, and then calls the
 * completion. The simulated failure is looked up at the answer, whereas a movie's bytes and
 * compatibility are fixed at the call.
 */
#include "platform/uikit/UIPhotoAlbum.h"

#include <algorithm>
#include <cctype>

#include "platform/assetslibrary/ALAssetsLibrary.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/sim/Device.h"
#include "platform/uikit/UIImage.h"

namespace {

bool hasMovieExtension(const std::string& path) {
    auto dot = path.find_last_of('.');
    // A dot followed by a slash belongs to a folder name, so "a.mov/clip" has no extension, while
    // "a/clip.MOV" passes after lowercasing.
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
    std::string ext = path.substr(dot + 1);
    // Taken as unsigned char because tolower is undefined for negative values, which non-ASCII
    // bytes can be as plain char.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == "mov" || ext == "mp4" || ext == "m4v";
}

NSError albumWriteError(long code, const std::string& description) {
    return NSError::make(ALAssetsLibraryErrorDomain, code, description);
}

}  // namespace

std::shared_ptr<UIPhotoAlbum> UIPhotoAlbum::forDevice(Device& device) {
    return device.shared<UIPhotoAlbum>();
}

std::shared_ptr<UIPhotoAlbum> UIPhotoAlbum::current() { return forDevice(Device::require("the photo album")); }

std::optional<NSError> UIPhotoAlbum::failureNow(Device& device) const {
    // A simulated failure takes precedence over the library's access error.
    if (failure_) return failure_;
    // A library the app may not use cannot be written either.
    return ALAssetsLibraryDatabase::forDevice(device)->accessError();
}

void UIImageWriteToSavedPhotosAlbum(const std::shared_ptr<UIImage>& image,
                                    const std::shared_ptr<NSObject>& completionTarget,
                                    UIImageSaveCompletion completion, Value contextInfo) {
    Device& device = Device::require("UIImageWriteToSavedPhotosAlbum");
    auto album = UIPhotoAlbum::forDevice(device);
    ++album->inFlight_;
    device.mainQueue()->after(UIPhotoAlbum::kSaveDelay, [album, &device, image, target = completionTarget,
                                                         completion = std::move(completion),
                                                         context = std::move(contextInfo)] {
        // Lowered before the completion runs, so a completion that reads savesInFlight no longer
        // counts its own save.
        --album->inFlight_;
        // Evaluated now, not at the call, so a failure set or cleared during the delay still
        // decides the result.
        std::optional<NSError> error = album->failureNow(device);
        if (!error && !image) error = albumWriteError(ALAssetsLibraryWriteInvalidDataError, "There is no image to save.");
        if (!error) ALAssetsLibraryDatabase::forDevice(device)->addPhoto(image);
        // The error is a local of this lambda, so the pointer is valid only during the call; a
        // completion that needs it later must copy it.
        if (completion) completion(image, error ? &*error : nullptr, context);
        (void)target;  // held until the answer is given
    });
}

void UISaveVideoAtPathToSavedPhotosAlbum(const std::string& videoPath,
                                         const std::shared_ptr<NSObject>& completionTarget,
                                         UIVideoSaveCompletion completion, Value contextInfo) {
    Device& device = Device::require("UISaveVideoAtPathToSavedPhotosAlbum");
    auto album = UIPhotoAlbum::forDevice(device);
    // The movie as it is now: the file may be overwritten before the album answers.
    std::optional<Data> movie = NSFileManager::defaultManager()->contentsAtPath(videoPath);
    bool compatible = UIVideoAtPathIsCompatibleWithSavedPhotosAlbum(videoPath);
    ++album->inFlight_;
    device.mainQueue()->after(UIPhotoAlbum::kSaveDelay, [album, &device, videoPath, movie = std::move(movie),
                                                         compatible, target = completionTarget,
                                                         completion = std::move(completion),
                                                         context = std::move(contextInfo)]() mutable {
        --album->inFlight_;
        std::optional<NSError> error = album->failureNow(device);
        // Tested before compatibility, so a missing file, which is also judged incompatible by
        // default, reports invalid data.
        if (!error && (!movie || movie->empty())) {
            error = albumWriteError(ALAssetsLibraryWriteInvalidDataError, "The movie could not be read.");
        }
        if (!error && !compatible) {
            error = albumWriteError(ALAssetsLibraryWriteIncompatibleDataError, "The movie is not compatible with the album.");
        }
        // Without an error the movie is known to hold bytes. They are moved out rather than
        // copied, which is why the lambda is mutable.
        if (!error) ALAssetsLibraryDatabase::forDevice(device)->addVideo(std::move(*movie));
        if (completion) completion(videoPath, error ? &*error : nullptr, context);
        (void)target;
    });
}

bool UIVideoAtPathIsCompatibleWithSavedPhotosAlbum(const std::string& videoPath) {
    auto album = UIPhotoAlbum::current();
    // A simulated answer wins without looking at the path or the file.
    if (album->videosCompatible_) return *album->videosCompatible_;
    bool isDirectory = false;
    // The extension is tested first, so other names never reach the file system; a folder named
    // "x.mov" is refused.
    return hasMovieExtension(videoPath) && NSFileManager::defaultManager()->fileExistsAtPath(videoPath, &isDirectory) &&
           !isDirectory;
}
