/*
 * Presents a stored group through the filter of one group object. The count, the poster and the
 * enumeration start from the same filtered list, which is built afresh on each call, so they agree
 * with each other and follow additions to the record.
 */
#include "platform/assetslibrary/ALAssetsGroup.h"

#include "platform/foundation/NSString.h"

Value ALAssetsGroup::valueForProperty(const std::string& property) const {
    if (property == ALAssetsGroupPropertyName) return record_->name;
    if (property == ALAssetsGroupPropertyType) return static_cast<std::uint64_t>(record_->type);
    if (property == ALAssetsGroupPropertyPersistentID) return record_->persistentID;
    return {};
}

std::vector<std::shared_ptr<ALAssetRecord>> ALAssetsGroup::admitted() const {
    std::vector<std::shared_ptr<ALAssetRecord>> result;
    for (const auto& a : record_->assets) {
        // A filter set to null admits everything, like the default one.
        if (!filter_ || filter_->admits(*a)) result.push_back(a);
    }
    return result;
}

CGImageRef ALAssetsGroup::posterImage() const {
    auto assets = admitted();
    // The list runs oldest first, so its last entry is the newest.
    if (assets.empty()) return nullptr;
    return ALAsset(assets.back()).thumbnail();
}

long ALAssetsGroup::numberOfAssets() const { return static_cast<long>(admitted().size()); }

void ALAssetsGroup::enumerateAssetsUsingBlock(const EnumerationBlock& block) const {
    enumerateAssetsWithOptionsUsingBlock(false, block);
}

void ALAssetsGroup::enumerateAssetsWithOptionsUsingBlock(bool reverse, const EnumerationBlock& block) const {
    if (!block) return;
    // What the group holds when the enumeration starts; the block may add.
    auto assets = admitted();
    bool stop = false;
    for (std::size_t i = 0; i < assets.size(); ++i) {
        // The index stays the position in oldest-first order: with three assets, a reverse run
        // reports 2, 1, 0.
        std::size_t index = reverse ? assets.size() - 1 - i : i;
        block(std::make_shared<ALAsset>(assets[index]), index, &stop);
        if (stop) return;
    }
    block(nullptr, NSNotFound, &stop);
}
