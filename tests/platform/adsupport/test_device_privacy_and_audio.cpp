/*
 * Checks what an application reads about its device: identifier text, the advertising identifier
 * with its tracking switch, and the audio route and volume. Code inside a device's run stands for
 * the application, while the driver calls change the device from outside. Both simulator tests
 * read, change the device through a driver and read again, so they depend on that order.
 */
#include <gtest/gtest.h>

#include "platform/adsupport/ASIdentifierManager.h"
#include "platform/avfoundation/AVAudioSession.h"
#include "platform/sim/Simulator.h"

namespace {

TEST(UUID, WritesAndReadsThePlatformsText) {
    const auto parsed = NSUUID::UUIDWithString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->UUIDString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    // In turn: empty, no hyphens, one digit short, a letter beyond F, and a plus where the last
    // hyphen belongs, which a number parser such as strtoul would take as a sign.
    for (const char* bad : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5", "E621E1F8-C36C-495A-93FC-0C247A3E6E5G",
                            "E621E1F8-C36C-495A-93FC+0C247A3E6E5F"}) {
        EXPECT_FALSE(NSUUID::UUIDWithString(bad)) << bad;
    }
    const NSUUID random;
    const std::string text = random.UUIDString();
    // Index 14 opens the third group: 8 digits, a hyphen, 4 digits and a hyphen come before it.
    EXPECT_EQ(text[14], '4');  // a random identifier is version 4
    EXPECT_TRUE(*NSUUID::UUIDWithString(text) == random);
    EXPECT_FALSE(NSUUID() == random);
}

TEST(AdvertisingIdentifier, IsTheDevicesAndSurvivesARelaunch) {
    Simulator sim;
    Device& phone = sim.addDevice();
    Device& other = sim.addDevice();
    std::string first;
    phone.run([&] {
        EXPECT_TRUE(ASIdentifierManager::sharedManager()->isAdvertisingTrackingEnabled());
        first = ASIdentifierManager::sharedManager()->advertisingIdentifier()->UUIDString();
    });
    other.run([&] { EXPECT_NE(ASIdentifierManager::sharedManager()->advertisingIdentifier()->UUIDString(), first); });
    ASIdentifierDriver::setTrackingEnabled(phone, false);
    phone.relaunch();
    phone.run([&] {
        // Switching tracking off changes the flag only; the identifier still equals the one read
        // before the relaunch.
        EXPECT_FALSE(ASIdentifierManager::sharedManager()->isAdvertisingTrackingEnabled());
        EXPECT_EQ(ASIdentifierManager::sharedManager()->advertisingIdentifier()->UUIDString(), first);
    });
}

TEST(AudioSession, ReportsTheRouteAndVolumeLive) {
    Simulator sim;
    Device& phone = sim.addDevice();
    phone.run([] {
        auto outputs = AVAudioSession::sharedInstance()->currentRoute()->outputs();
        // A failed ASSERT leaves only this lambda, so it guards the index below without ending the
        // test.
        ASSERT_EQ(outputs.size(), 1u);
        EXPECT_EQ(outputs[0]->portType(), AVAudioSessionPortBuiltInSpeaker);
        EXPECT_FLOAT_EQ(AVAudioSession::sharedInstance()->outputVolume(), 0.5f);
    });
    AVAudioSessionDriver::setOutputs(phone, {{AVAudioSessionPortHeadphones, "Headphones"}, {AVAudioSessionPortAirPlay, std::nullopt}});
    // Above the range on purpose: 1.5 reads back as 1.0 below.
    AVAudioSessionDriver::setOutputVolume(phone, 1.5f);
    phone.run([] {
        auto outputs = AVAudioSession::sharedInstance()->currentRoute()->outputs();
        ASSERT_EQ(outputs.size(), 2u);
        EXPECT_EQ(outputs[0]->portName(), "Headphones");
        EXPECT_EQ(outputs[1]->portType(), AVAudioSessionPortAirPlay);
        EXPECT_FALSE(outputs[1]->portName());
        EXPECT_FLOAT_EQ(AVAudioSession::sharedInstance()->outputVolume(), 1.0f);
    });
}

}  // namespace
