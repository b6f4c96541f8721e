/*
 * Holds a simulated photo library in memory and gives apps asynchronous access to it. The database
 * owns the groups and makes the records, while the library object turns each request into a block
 * on the main queue that first checks for an access error and then reads or changes the database.
 * Callbacks therefore run after the requesting call has queued its work, and see the library as it
 * is at that later moment. Assets and groups handed out are fresh views onto the shared records.
 */
#include "platform/assetslibrary/ALAssetsLibrary.h"

#include <cstdio>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSURL.h"
#include "platform/sim/Device.h"
#include "platform/uikit/UIImage.h"

namespace {

std::string identifierText(std::uint64_t identifier) {
    char buf[64];
    // Pads the number to twelve digits so the text has the shape of a UUID: 7 ends in
    // 000000000007.
    std::snprintf(buf, sizeof buf, "4B1D0000-0000-4000-8000-%012llu", static_cast<unsigned long long>(identifier));
    return buf;
}

NSError libraryError(long code) { return NSError::make(ALAssetsLibraryErrorDomain, code); }

}  // namespace

// ---- ALAssetsLibraryDatabase ----

ALAssetsLibraryDatabase::ALAssetsLibraryDatabase(Device& device) : device_(&device) {
    auto saved = std::make_shared<ALAssetsGroupRecord>();
    // A device without a camera calls its album what it holds: saved photos.
    saved->name = device.facts().cameraAvailable ? "Camera Roll" : "Saved Photos";
    saved->type = ALAssetsGroupSavedPhotos;
    saved->persistentID = identifierText(0);
    groups_.push_back(std::move(saved));
}

std::shared_ptr<ALAssetsLibraryDatabase> ALAssetsLibraryDatabase::forDevice(Device& device) {
    return device.shared<ALAssetsLibraryDatabase>(
        [&device] { return std::make_shared<ALAssetsLibraryDatabase>(device); });
}

std::shared_ptr<ALAssetsLibraryDatabase> ALAssetsLibraryDatabase::current() {
    return forDevice(Device::require("the photo library"));
}

std::optional<NSError> ALAssetsLibraryDatabase::accessError() const {
    // An unset code means access is granted; a set one makes every request of the library fail
    // with it.
    if (!failureCode_) return std::nullopt;
    return libraryError(*failureCode_);
}

std::shared_ptr<ALAssetRecord> ALAssetsLibraryDatabase::makeRecord(const std::shared_ptr<UIImage>& image,
                                                                   bool isVideo) {
    auto r = std::make_shared<ALAssetRecord>();
    // Each record takes the next number, which keeps its URL distinct from those of the database's
    // other records; looking up an asset by URL depends on that.
    r->identifier = nextIdentifier_++;
    r->isVideo = isVideo;
    r->image = image;
    // Opened before dateNow() so that the date is taken with this database's device in scope.
    Device::Scope scope(device_);
    r->date = dateNow();
    const char* ext = isVideo ? "MOV" : "JPG";
    r->url =
        std::string("assets-library://asset/asset.") + ext + "?id=" + identifierText(r->identifier) + "&ext=" + ext;
    return r;
}

std::shared_ptr<ALAssetRecord> ALAssetsLibraryDatabase::addPhoto(const std::shared_ptr<UIImage>& image) {
    auto r = makeRecord(image, false);
    savedPhotos()->assets.push_back(r);
    return r;
}

std::shared_ptr<ALAssetRecord> ALAssetsLibraryDatabase::addVideo(Data movie) {
    // There is no poster frame, so the picture getters return null and the duration stays 0. The
    // movie's bytes are stored as the file data, which is what size() then counts.
    auto r = makeRecord(nullptr, true);
    r->fileData = std::move(movie);
    savedPhotos()->assets.push_back(r);
    return r;
}

std::shared_ptr<ALAsset> ALAssetsLibraryDatabase::simulateSavedPhoto(const std::shared_ptr<UIImage>& image) {
    return std::make_shared<ALAsset>(addPhoto(image));
}

std::shared_ptr<ALAsset> ALAssetsLibraryDatabase::simulateSavedVideo(const std::shared_ptr<UIImage>& posterFrame,
                                                                     double duration) {
    auto r = makeRecord(posterFrame, true);
    r->duration = duration;
    savedPhotos()->assets.push_back(r);
    return std::make_shared<ALAsset>(r);
}

std::shared_ptr<ALAssetsGroupRecord> ALAssetsLibraryDatabase::simulateGroup(const std::string& name,
                                                                            ALAssetsGroupType type) {
    auto g = std::make_shared<ALAssetsGroupRecord>();
    g->name = name;
    g->type = type;
    // The offset keeps group identifiers away from the low numbers. The constructor has already
    // put in one group, so the first one added here gets 1000001.
    g->persistentID = identifierText(1000000 + groups_.size());
    groups_.push_back(g);
    return g;
}

std::shared_ptr<ALAsset> ALAssetsLibraryDatabase::simulatePhotoInGroup(
    const std::shared_ptr<ALAssetsGroupRecord>& group, const std::shared_ptr<UIImage>& image) {
    auto r = makeRecord(image, false);
    // The photo goes into the given group only; unlike addPhoto, this does not list it among the
    // saved photos.
    group->assets.push_back(r);
    return std::make_shared<ALAsset>(r);
}

// ---- ALAssetsLibrary ----

ALAssetsLibrary::ALAssetsLibrary() : database_(ALAssetsLibraryDatabase::current()) {}

void ALAssetsLibrary::enumerateGroupsWithTypesUsingBlockFailureBlock(std::uint32_t types, GroupsEnumerationBlock block,
                                                                     FailureBlock failure) {
    // The queued block holds a strong reference, so the library object lives until the block has
    // run even if the caller drops it at once.
    auto self = this->self<ALAssetsLibrary>();
    dispatch_async(dispatch_get_main_queue(), [self, types, block = std::move(block), failure = std::move(failure)] {
        // Checked when the block runs rather than when the request is made, so a failure set in
        // between still counts. On failure the enumeration block is not called at all.
        if (auto error = self->database_->accessError()) {
            if (failure) failure(*error);
            return;
        }
        std::vector<std::shared_ptr<ALAssetsGroupRecord>> groups;
        for (const auto& g : self->database_->groups()) {
            // The types are a bit mask: 18, which is 2 + 16, picks albums and saved photos. The
            // matches are copied to a list, so groups added during the enumeration do not appear
            // in it.
            if (g->type & types) groups.push_back(g);
        }
        self->deliverGroups(std::move(groups), 0, block);
    });
}

// Delivers one group per turn of the main queue, then queues itself for the next index. With two
// groups it runs for 0, 1 and 2, and the last run passes a null group to mark the end. Setting
// stop ends the chain without that null call.
void ALAssetsLibrary::deliverGroups(std::vector<std::shared_ptr<ALAssetsGroupRecord>> groups, std::size_t next,
                                    GroupsEnumerationBlock block) {
    if (!block) return;
    bool stop = false;
    if (next >= groups.size()) {
        block(nullptr, &stop);
        return;
    }
    block(std::make_shared<ALAssetsGroup>(groups[next]), &stop);
    if (stop) return;
    auto self = this->self<ALAssetsLibrary>();
    // The list and the block are moved only here, after their last use in this turn.
    dispatch_async(dispatch_get_main_queue(), [self, groups = std::move(groups), next, block = std::move(block)] {
        self->deliverGroups(groups, next + 1, block);
    });
}

void ALAssetsLibrary::assetForURLResultBlockFailureBlock(const std::shared_ptr<NSURL>& url, AssetResultBlock result,
                                                         FailureBlock failure) {
    auto self = this->self<ALAssetsLibrary>();
    std::string text = url ? url->absoluteString() : std::string();
    dispatch_async(dispatch_get_main_queue(), [self, text, result = std::move(result), failure = std::move(failure)] {
        if (auto error = self->database_->accessError()) {
            if (failure) failure(*error);
            return;
        }
        std::shared_ptr<ALAsset> found;
        for (const auto& g : self->database_->groups()) {
            for (const auto& a : g->assets) {
                // The search runs on after a match, which does no harm when one record is listed
                // in several groups, since each match wraps the same record. If nothing matches,
                // the result block gets a null asset; that is not reported as a failure.
                if (a->url == text) found = std::make_shared<ALAsset>(a);
            }
        }
        if (result) result(found);
    });
}

void ALAssetsLibrary::writeImageToSavedPhotosAlbumOrientationCompletionBlock(const CGImageRef& image,
                                                                             ALAssetOrientation orientation,
                                                                             WriteCompletionBlock completion) {
    auto self = this->self<ALAssetsLibrary>();
    dispatch_async(dispatch_get_main_queue(), [self, image, orientation, completion = std::move(completion)] {
        std::optional<NSError> error = self->database_->accessError();
        // The access error takes precedence, so a missing image is reported only when the library
        // may be used.
        if (!error && !image) error = libraryError(ALAssetsLibraryWriteInvalidDataError);
        if (error) {
            // The pointer refers to a local variable and is valid only during the call; a
            // completion block that needs the error later must copy it.
            if (completion) completion(nullptr, &*error);
            return;
        }
        // The bitmap is kept unturned with its orientation beside it; the cast works because both
        // enums use the same numbers. At scale 1.0 a point equals a pixel. The record joins the
        // saved photos before the completion block runs, so the URL it receives can already be
        // looked up.
        auto record = self->database_->addPhoto(
            UIImage::imageWithCGImageScaleOrientation(image, 1.0, static_cast<UIImageOrientation>(orientation)));
        if (completion) completion(NSURL::URLWithString(record->url), nullptr);
    });
}
