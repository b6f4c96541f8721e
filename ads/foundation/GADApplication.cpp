/*
 * Builds the application-wide object, ends it, and reads what the host says about itself. The
 * bundle's version and identifier are taken once at construction, while the store metadata file is
 * read only when first asked for. sharedInstance makes one object per device and hooks up its
 * activity observation afterwards.
 */
#include "ads/foundation/GADApplication.h"

#include "ads/foundation/GADScheduler.h"
#include "ads/measurement/GADContentQueue.h"
#include "ads/measurement/GADSession.h"

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/sim/Device.h"

GADApplication::GADApplication()
    : statistics_(GADStatisticDictionary::create()),
      currentSession_(std::make_shared<GADSession>()),
      notificationSerialQueue_(dispatch_queue_create("com.vozodo.rerid.application-notification")),
      statisticsSerialQueue_(dispatch_queue_create("com.vozodo.rerid.application-statistics")),
      lockQueue_(dispatch_queue_create("com.vozodo.rerid.application-ivar-lock")) {
    statistics_->setObjectForKeyedSubscript(Value(currentSession_->uniqueID()), "session_id");
    // "preqs" starts at -1 so that the first request's snapshot holds 0.
    statistics_->decrementNumberForKeyShouldNotifyDelegate("preqs", false);
    const Value version = NSBundle::mainBundle().objectForInfoDictionaryKey("CFBundleVersion");
    // A version that is present but not a string counts as missing.
    version_ = version.string() ? *version.string() : "";
    mainBundleIdentifier_ = NSBundle::mainBundle().bundleIdentifier();
}

GADApplication::~GADApplication() {
    // The process ends: what was recorded stays readable, nothing more changes.
    statistics_->didFinishModifying();
    if (scheduler_) scheduler_->stop();
}

std::shared_ptr<GADApplication> GADApplication::sharedInstance() {
    return Device::require("GADApplication").shared<GADApplication>([] {
        auto application = std::make_shared<GADApplication>();
        // No shared_ptr to the object exists while its constructor runs, so the observation has to
        // wait until make_shared has returned.
        application->observeApplicationActivity();
        return application;
    });
}

std::optional<std::string> GADApplication::iTunesMetadataPath() const {
    const auto documents = NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, true);
    if (documents.empty()) return std::nullopt;
    // With documents at "/App/Documents" the joined path is
    // "/App/Documents/../iTunesMetadata.plist", which standardizing shortens to
    // "/App/iTunesMetadata.plist".
    return stringByStandardizingPath(
        stringByAppendingPathComponent(stringByAppendingPathComponent(documents.front(), ".."), "iTunesMetadata.plist"));
}

Dictionary GADApplication::iTunesMetadata() {
    // Callers that arrive during the first read wait for it. The dictionary is written only inside
    // this block, so it can be returned afterwards without a lock; a file that appears later is
    // not noticed.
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
