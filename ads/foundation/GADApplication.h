#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

// The library's application-wide state. So far: the host's version and
// bundle identifier, and its store metadata.
class GADApplication : public NSObject {
public:
    GADApplication();
    std::string className() const override { return "GADApplication"; }
    // The one instance of the device's process.
    static std::shared_ptr<GADApplication> sharedInstance();

    // The host's "CFBundleVersion", "" when it has none.
    const std::string& version() const { return version_; }
    const std::string& mainBundleIdentifier() const { return mainBundleIdentifier_; }

    // The store metadata file beside the documents folder; nullopt without one.
    std::optional<std::string> iTunesMetadataPath() const;
    // That file's dictionary, read once per process; empty when it is missing,
    // unreadable or not a dictionary.
    Dictionary iTunesMetadata();

private:
    std::string version_;
    std::string mainBundleIdentifier_;
    dispatch_once_t iTunesMetadataOnce_;
    Dictionary iTunesMetadata_;
};
