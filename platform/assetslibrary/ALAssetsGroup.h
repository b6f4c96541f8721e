#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/assetslibrary/ALAsset.h"
#include "platform/coregraphics/CGImage.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

// Kinds of group, as bits (a mask of them chooses what to enumerate).
enum ALAssetsGroupType : std::uint32_t {
    ALAssetsGroupLibrary = 1u << 0,
    ALAssetsGroupAlbum = 1u << 1,
    ALAssetsGroupEvent = 1u << 2,
    ALAssetsGroupFaces = 1u << 3,
    ALAssetsGroupSavedPhotos = 1u << 4,
    ALAssetsGroupPhotoStream = 1u << 5,
    ALAssetsGroupAll = 0xFFFFFFFFu,
};

// Keys of ALAssetsGroup::valueForProperty.
inline const std::string ALAssetsGroupPropertyName = "ALAssetsGroupPropertyName";
inline const std::string ALAssetsGroupPropertyType = "ALAssetsGroupPropertyType";
inline const std::string ALAssetsGroupPropertyPersistentID = "ALAssetsGroupPropertyPersistentID";

// Which assets of a group are seen.
class ALAssetsFilter : public NSObject {
public:
    enum class Kind { AllAssets, AllPhotos, AllVideos };
    explicit ALAssetsFilter(Kind kind) : kind_(kind) {}
    std::string className() const override { return "ALAssetsFilter"; }

    static std::shared_ptr<ALAssetsFilter> allPhotos() { return std::make_shared<ALAssetsFilter>(Kind::AllPhotos); }
    static std::shared_ptr<ALAssetsFilter> allVideos() { return std::make_shared<ALAssetsFilter>(Kind::AllVideos); }
    static std::shared_ptr<ALAssetsFilter> allAssets() { return std::make_shared<ALAssetsFilter>(Kind::AllAssets); }

    Kind kind() const { return kind_; }
    bool admits(const ALAssetRecord& record) const {
        return kind_ == Kind::AllAssets || (kind_ == Kind::AllVideos) == record.isVideo;
    }

private:
    Kind kind_;
};

// A group as the photo library stores it; ALAssetsGroup objects are views
// onto it, so a group object sees later additions.
struct ALAssetsGroupRecord {
    std::string name;
    ALAssetsGroupType type = ALAssetsGroupSavedPhotos;
    std::string persistentID;
    // Oldest first, as the library lists them.
    std::vector<std::shared_ptr<ALAssetRecord>> assets;
};

// One album of the library. Each group object has its own filter; a new one
// sees every asset.
class ALAssetsGroup : public NSObject {
public:
    explicit ALAssetsGroup(std::shared_ptr<ALAssetsGroupRecord> record) : record_(std::move(record)) {}
    std::string className() const override { return "ALAssetsGroup"; }

    // ALAssetsGroupPropertyName (string), ALAssetsGroupPropertyType (number,
    // the type bit), ALAssetsGroupPropertyPersistentID (string); null otherwise.
    Value valueForProperty(const std::string& property) const;
    // The thumbnail of the group's newest asset that the filter admits;
    // nullptr when it admits none.
    CGImageRef posterImage() const;
    // The assets the filter admits.
    long numberOfAssets() const;

    void setAssetsFilter(std::shared_ptr<ALAssetsFilter> filter) { filter_ = std::move(filter); }
    const std::shared_ptr<ALAssetsFilter>& assetsFilter() const { return filter_; }

    // The assets the filter admits, oldest first, each with its index among
    // them, then one last call with no asset and index NSNotFound. Runs at
    // once, on the calling thread, before returning. Setting *stop ends the
    // enumeration without the last call.
    using EnumerationBlock =
        std::function<void(const std::shared_ptr<ALAsset>& asset, std::uint64_t index, bool* stop)>;
    void enumerateAssetsUsingBlock(const EnumerationBlock& block) const;
    // The same, newest first when reverse is set.
    void enumerateAssetsWithOptionsUsingBlock(bool reverse, const EnumerationBlock& block) const;

    const std::shared_ptr<ALAssetsGroupRecord>& record() const { return record_; }

private:
    std::vector<std::shared_ptr<ALAssetRecord>> admitted() const;

    std::shared_ptr<ALAssetsGroupRecord> record_;
    std::shared_ptr<ALAssetsFilter> filter_ = ALAssetsFilter::allAssets();
};
