#include "ads/foundation/GADApplication.h"

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/sim/Device.h"

GADApplication::GADApplication() {
    const Value version = NSBundle::mainBundle().objectForInfoDictionaryKey("CFBundleVersion");
    version_ = version.string() ? *version.string() : "";
    mainBundleIdentifier_ = NSBundle::mainBundle().bundleIdentifier();
}

std::shared_ptr<GADApplication> GADApplication::sharedInstance() {
    return Device::require("GADApplication").shared<GADApplication>();
}

std::optional<std::string> GADApplication::iTunesMetadataPath() const {
    const auto documents = NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, true);
    if (documents.empty()) return std::nullopt;
    return stringByStandardizingPath(
        stringByAppendingPathComponent(stringByAppendingPathComponent(documents.front(), ".."), "iTunesMetadata.plist"));
}

Dictionary GADApplication::iTunesMetadata() {
    dispatch_once(iTunesMetadataOnce_, [this] {
        const auto path = iTunesMetadataPath();
        std::optional<Data> bytes;
        if (path) bytes = dataWithContentsOfFile(*path);
        // A missing or unreadable file leaves the metadata empty for the process.
        if (!bytes) return;
        const auto plist = NSPropertyListSerialization::propertyListWithData(*bytes);
        if (plist && plist->dictionary()) iTunesMetadata_ = *plist->dictionary();
    });
    return iTunesMetadata_;
}
