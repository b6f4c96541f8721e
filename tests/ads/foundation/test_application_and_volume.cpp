/*
 * Checks two process-wide singletons: the application volume kept by GADMobileAds with its change
 * notification, and the host facts that GADApplication takes from the bundle and from a metadata
 * file in the device's home directory. Work with the singletons runs inside phone.run, in the
 * simulated process. The metadata tests use relaunch to start a new process on the same device,
 * which drops what was cached while the files stay.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ads/foundation/GADApplication.h"
#include "ads/foundation/GADMobileAds.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/sim/Simulator.h"

namespace {

TEST(GADMobileAdsVolume, StoresAsGivenClampsForAdsAndPostsOnlyChanges) {
    Simulator sim;
    Device& phone = sim.addDevice();
    phone.run([] {
        auto ads = GADMobileAds::sharedInstance();
        int posts = 0;
        auto token = NSNotificationCenter::defaultCenter().addObserverForName(
            GADMobileAdsApplicationVolumeDidChangeNotification, nullptr, nullptr, [&](const NSNotification& note) {
                EXPECT_EQ(note.object, ads);
                ++posts;
            });
        EXPECT_FLOAT_EQ(ads->applicationVolume(), 1.0f);
        struct Step {
            float set;
            int posts;
            float stored, clamped;
        };
        // The posts column is a running total. Setting 1.0 first posts nothing because it equals
        // the starting volume, and the second 0.5 leaves the total at 1. Storage is not clamped:
        // 2.0 is kept but given to ads as 1.0, and -1.0 is kept but given as 0.0.
        const Step steps[] = {{1.0f, 0, 1.0f, 1.0f}, {0.5f, 1, 0.5f, 0.5f}, {0.5f, 1, 0.5f, 0.5f},
                              {2.0f, 2, 2.0f, 1.0f}, {-1.0f, 3, -1.0f, 0.0f}};
        for (const auto& s : steps) {
            ads->setApplicationVolume(s.set);
            // Posted on the calling thread before the setter returns.
            EXPECT_EQ(posts, s.posts) << s.set;
            EXPECT_FLOAT_EQ(ads->applicationVolume(), s.stored);
            EXPECT_FLOAT_EQ(ads->clampedApplicationVolume(), s.clamped);
        }
    });
}

// An ASSERT macro needs a function that returns void, and it leaves only this helper, so the
// calling test carries on after a failure here.
void writeMetadata(Device& device, const Value& plist) {
    auto bytes = NSPropertyListSerialization::dataWithPropertyList(plist, NSPropertyListFormat::Binary);
    ASSERT_TRUE(bytes);
    std::ofstream(device.homeDirectory() / "iTunesMetadata.plist", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
}

TEST(GADApplicationMetadata, TheStoreMetadataBesideDocumentsIsReadOncePerProcess) {
    Simulator sim;
    Device& phone = sim.addDevice();
    phone.run([&] {
        auto app = GADApplication::sharedInstance();
        EXPECT_EQ(app->iTunesMetadataPath(), (phone.homeDirectory() / "iTunesMetadata.plist").string());
        EXPECT_TRUE(app->iTunesMetadata().empty());
    });
    writeMetadata(phone, Value(Dictionary{{"itemId", Value(42)}}));
    // Still empty although the file now exists: the result of the first read, made before the file
    // was written, is kept until the relaunch.
    phone.run([] { EXPECT_TRUE(GADApplication::sharedInstance()->iTunesMetadata().empty()); });
    phone.relaunch();
    phone.run([] { EXPECT_EQ(GADApplication::sharedInstance()->iTunesMetadata().at("itemId"), Value(42)); });

    // A well-formed property list whose root is an array gives an empty dictionary, and so do
    // bytes that are no property list at all.
    writeMetadata(phone, Value(Array{Value("not"), Value("a dictionary")}));
    phone.relaunch();
    phone.run([] { EXPECT_TRUE(GADApplication::sharedInstance()->iTunesMetadata().empty()); });
    std::ofstream(phone.homeDirectory() / "iTunesMetadata.plist") << "garbage";
    phone.relaunch();
    phone.run([] { EXPECT_TRUE(GADApplication::sharedInstance()->iTunesMetadata().empty()); });
}

TEST(GADApplicationMetadata, VersionAndBundleIdentifierComeFromTheHost) {
    Simulator sim;
    Device& phone = sim.addDevice(DeviceFacts{.bundleIdentifier = "com.example.host", .bundleVersion = "3.2"});
    phone.run([] {
        EXPECT_EQ(GADApplication::sharedInstance()->version(), "3.2");
        EXPECT_EQ(GADApplication::sharedInstance()->mainBundleIdentifier(), "com.example.host");
    });
    phone.relaunch();
    phone.run([] {
        NSBundle::mainBundle().setObjectForInfoDictionaryKey(Value(), "CFBundleVersion");
        EXPECT_EQ(GADApplication::sharedInstance()->version(), "");
    });
}

}  // namespace
