/*
 * Checks the dictionary of device facts that GADDevice supplies for an ad request, along with the
 * screen geometry and the advertising identifier it reports. A test builds a HostDevice, whose
 * constructor runs the test's optional preparation before it caches the static facts, so whatever
 * must be seen at start-up belongs in that preparation. Later calls to parameters() refresh the
 * dynamic facts first and then return the dictionary. Shared instances are used inside device.run
 * or the preparation, while the driver classes are handed the device and can also be called from
 * outside.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "ads/foundation/GADMobileAds.h"
#include "ads/foundation/NSString+GADAdditions.h"
#include "platform/adsupport/ASIdentifierManager.h"
#include "platform/avfoundation/AVAudioSession.h"
#include "platform/coretelephony/CTTelephonyNetworkInfo.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIDevice.h"
#include "support/TypedValue.h"
#include "ads/foundation/GADDeviceFixture.h"
#include "platform/foundation/NSUserDefaults.h"

namespace {

using adstest::HostDevice;
using testsupport::typed;

DeviceFacts phone(const char* system) { return DeviceFacts{.systemVersion = system}; }

DeviceFacts pad(const char* system) {
    return DeviceFacts{.model = "iPad", .hardwareModel = "iPad3,4", .idiom = UIUserInterfaceIdiom::Pad,
                       .systemVersion = system, .screenWidth = 768, .screenHeight = 1024};
}

// Takes the dictionary by value, so the caller's copy keeps the key. Erasing a key that is not
// there does nothing.
Dictionary without(Dictionary d, const char* key) {
    d.erase(key);
    return d;
}

// The typed text shows the kind of a value as well as its content: the application volume is the
// number d0.25, while the output volume is the quoted string '0.5'. The window sizes are '0'
// because no key window has been shown, and ios_base_sdk is the fixture's "iphoneos8.1" with the
// platform name "iphoneos" removed. The info dictionary is left out of the text and checked by
// itself below.
TEST(GADDeviceParameters, APhoneSendsEveryFactWithItsKind) {
    HostDevice host(phone("8.1"));
    host.device.run([] { GADMobileAds::sharedInstance()->setApplicationVolume(0.25f); });
    const Dictionary p = host.parameters();
    EXPECT_EQ(typed(Value(without(p, "ios_info_plist"))),
              "{app_name='1.0.iphone.com.kivvel.Kivvel',cap_bs=u1,cap_noiap='0',"
              "cellular_country_code='310',cellular_network_code='260',"
              "hl='en',ios_app_volume=d0.25,ios_audio_ports=['gma_bis',],ios_base_sdk='8.1',"
              "ios_key_window_h='0',ios_key_window_w='0',ios_metadata={},ios_output_volume='0.5',"
              "ios_radio='CTRadioAccessTechnologyLTE',ios_radio_last='CTRadioAccessTechnologyLTE',"
              "platform='iPhone',submodel='iPhone5,1',u_h='568',u_sd='2',u_so='p',u_w='320',}");
    ASSERT_TRUE(p.at("ios_info_plist").dictionary());
    EXPECT_EQ(p.at("ios_info_plist")["CFBundleIdentifier"], Value("com.kivvel.Kivvel"));
}

// In UIDeviceFamily 1 means iPhone and 2 means iPad. A host that lists only 1 sends ios_ipadc as
// "1" on the pad; one that lists both sends no such key. The platform is iPad either way.
TEST(GADDeviceParameters, APhoneOnlyHostOnAPadSaysSo) {
    struct Case {
        Array families;
        bool compatibility;
    };
    for (const Case& c : {Case{Array{Value(1)}, true}, Case{Array{Value(1), Value(2)}, false}}) {
        HostDevice host(pad("8.1"), [&] {
            NSBundle::mainBundle().setObjectForInfoDictionaryKey(Value(c.families), "UIDeviceFamily");
        });
        const Dictionary p = host.parameters();
        // A null Value stands for an absent key, so both cases fit one comparison and at() is not
        // called on a missing key.
        EXPECT_EQ(p.count("ios_ipadc") ? p.at("ios_ipadc") : Value(), c.compatibility ? Value("1") : Value());
        EXPECT_EQ(p.at("platform"), Value("iPad"));
    }
}

// System 8 began to turn the screen's bounds with the interface, while system 7 keeps them in
// portrait. The parameters must hide that difference: width and height stay 320 by 568 and only
// u_so tells of the landscape, whereas the oriented getters give 568 by 320 on both systems.
TEST(GADDeviceParameters, LandscapeKeepsThePortraitSizesOnSystemsSevenAndEight) {
    for (const char* system : {"7.1", "8.1"}) {
        HostDevice host(phone(system), [&] {
            UIDeviceDriver::setStatusBarOrientation(Device::require("test"), UIInterfaceOrientation::LandscapeLeft);
        });
        // The window is made from the screen's own bounds, so its raw size in landscape follows
        // the system's convention too and has to be standardized in the same way.
        host.showKeyWindow();
        const Dictionary p = host.parameters();
        EXPECT_EQ(p.at("u_so"), Value("l")) << system;
        EXPECT_EQ(p.at("u_w"), Value("320")) << system;
        EXPECT_EQ(p.at("u_h"), Value("568")) << system;
        EXPECT_EQ(p.at("ios_key_window_w"), Value("320")) << system;
        EXPECT_EQ(p.at("ios_key_window_h"), Value("568")) << system;
        host.device.run([&] {
            EXPECT_EQ(host.gad->standardizedPortraitScreenBounds(), CGRectMake(0, 0, 320, 568)) << system;
            EXPECT_EQ(host.gad->standardizedOrientedScreenBounds(), CGRectMake(0, 0, 568, 320)) << system;
            EXPECT_EQ(host.gad->standardizedOrientedKeyWindowSize(), CGSizeMake(568, 320)) << system;
            // Both systems give the frame below the status bar in interface coordinates.
            EXPECT_EQ(host.gad->standardizedOrientedApplicationFrame(), CGRectMake(0, 20, 568, 300)) << system;
        });
    }
}

TEST(GADDeviceParameters, CarrierAudioAndStoreFactsFollowTheDevice) {
    HostDevice host(phone("8.1"), [] {
        Device& d = Device::require("test");
        CTTelephonyDriver::setCarrier(d, std::nullopt);
        AVAudioSessionDriver::setOutputs(d, {});
        d.mutableFacts().canMakePayments = false;
    });
    Dictionary p = host.parameters();
    // Without a carrier both codes are left out, while a device without audio outputs still sends
    // its port list, as an empty array.
    EXPECT_EQ(p.count("cellular_country_code"), 0u);
    EXPECT_EQ(p.count("cellular_network_code"), 0u);
    EXPECT_EQ(typed(p.at("ios_audio_ports")), "[]");
    // The flag is inverted: "1" says that payments cannot be made.
    EXPECT_EQ(p.at("cap_noiap"), Value("1"));

    // A port is coded by its name; a name the table lacks is sent as it is.
    AVAudioSessionDriver::setOutputs(host.device, {{AVAudioSessionPortHeadphones, AVAudioSessionPortHeadphones},
                                                   {AVAudioSessionPortHeadphones, "My Headset"},
                                                   {"Unknown", AVAudioSessionPortAirPlay},
                                                   {AVAudioSessionPortHDMI, std::nullopt}});
    p = host.parameters();
    // The second member of each pair decides the code. The unknown type "Unknown" with the AirPlay
    // name still gives gma_ap, the headphone type with its own name "My Headset" gives that name,
    // and a port without a name gives gma_invalid.
    EXPECT_EQ(typed(p.at("ios_audio_ports")), "['gma_h','My Headset','gma_ap','gma_invalid',]");
}

// The parameters are kept between requests while the facts they come from
// stay as they were: each fact that changes shows in the very next request.
TEST(GADDeviceParameters, AChangedFactShowsInTheNextParameters) {
    // One changed fact: the parameter it affects, the step that changes it, and the text expected
    // afterwards. The step enters device.run itself where it needs the application's process.
    struct Case {
        const char* key;
        std::function<void(HostDevice&)> change;
        const char* after;  // the value's typed text; nullptr: absent
    };
    const Case cases[] = {
        {"u_so", [](HostDevice& h) {
             UIDeviceDriver::setStatusBarOrientation(h.device, UIInterfaceOrientation::LandscapeLeft);
         }, "'l'"},
        {"ios_key_window_w", [](HostDevice& h) { h.showKeyWindow(); }, "'320'"},
        {"ios_output_volume", [](HostDevice& h) { AVAudioSessionDriver::setOutputVolume(h.device, 0.75f); }, "'0.75'"},
        {"ios_audio_ports", [](HostDevice& h) {
             AVAudioSessionDriver::setOutputs(h.device, {{AVAudioSessionPortHDMI, AVAudioSessionPortHDMI}});
         }, "['gma_hdmi',]"},
        {"cellular_country_code", [](HostDevice& h) { CTTelephonyDriver::setCarrier(h.device, std::nullopt); }, nullptr},
        {"ios_radio", [](HostDevice& h) {
             CTTelephonyDriver::setRadioAccessTechnology(h.device, "CTRadioAccessTechnologyEdge");
         }, "'CTRadioAccessTechnologyEdge'"},
        {"cap_bs", [](HostDevice& h) {
             // The kindle scheme adds 2 to the 1 that this phone sends already, which makes 3.
             h.device.run([] { UIApplication::sharedApplication()->installURLScheme("kindle"); });
         }, "u3"},
        {"cap_noiap", [](HostDevice& h) { h.device.mutableFacts().canMakePayments = false; }, "'1'"},
        {"ios_app_volume", [](HostDevice& h) {
             h.device.run([] { GADMobileAds::sharedInstance()->setApplicationVolume(0.5f); });
         }, "d0.5"},
    };
    for (const Case& c : cases) {
        // A new host for each case keeps one change from leaking into the next.
        HostDevice host(phone("8.1"));
        // This first call matters beyond its result: it makes the device build the parameters it
        // may keep, so a stale copy would show up in the second call.
        const Dictionary before = host.parameters();
        c.change(host);
        // Changes may be reported through queued work, which has to run before the parameters are
        // asked for again.
        host.sim.runUntilIdle();
        const Dictionary after = host.parameters();
        const auto it = after.find(c.key);
        EXPECT_EQ(it == after.end() ? "absent" : typed(it->second), c.after ? c.after : "absent") << c.key;
        // The value beforehand must differ from the expected one, or the case would pass without
        // the change having any effect. Typed strings carry quotes, so a plain absent cannot be
        // mistaken for a string value.
        EXPECT_NE(before.count(c.key) ? typed(before.at(c.key)) : "absent", c.after ? c.after : "absent") << c.key;
    }
}

// The value is a sum in which kindle counts 2 and itms-books counts 1. Both schemes are installed
// in every case, so 3 is expected unless system 9 withholds the answer about kindle because the
// host does not list it; then only the 1 remains.
TEST(GADDeviceParameters, BookstoresFollowTheSystemsQueryRules) {
    struct Case {
        const char* system;
        bool listKindle;
        const char* capBs;  // nullptr: absent
    };
    const Case cases[] = {
        {"7.1", false, "3"},  // every URL is asked
        {"8.1", false, "3"},
        {"9.0", false, "1"},  // the application may not ask about an unlisted scheme
        {"9.0", true, "3"},
    };
    for (const auto& c : cases) {
        HostDevice host(phone(c.system), [&] {
            UIApplication::sharedApplication()->installURLScheme("kindle");
            UIApplication::sharedApplication()->installURLScheme("itms-books");
            if (c.listKindle) {
                NSBundle::mainBundle().setObjectForInfoDictionaryKey(Value(Array{Value("kindle")}),
                                                                     "LSApplicationQueriesSchemes");
            }
        });
        EXPECT_EQ(host.parameters().at("cap_bs").stringValue(), c.capBs) << c.system;
    }
    // With neither scheme installed by the test, the system 7.1 phone omits the key instead of
    // sending a zero.
    HostDevice bare(phone("7.1"));
    EXPECT_EQ(bare.parameters().count("cap_bs"), 0u);
}

TEST(GADDeviceParameters, HostFactsAndTheirOddValues) {
    HostDevice host(phone("8.1"), [] {
        NSBundle::mainBundle().setObjectForInfoDictionaryKey(Value(), "CFBundleVersion");
        NSBundle::mainBundle().setObjectForInfoDictionaryKey(Value(""), "DTPlatformName");
        // Created under the simulated device's own root before the static facts are cached; its
        // presence is what turns ios_jb to "1" below.
        std::filesystem::create_directories(Device::require("test").systemRootDirectory() / "Applications" / "Cydia.app");
    });
    const Dictionary p = host.parameters();
    // Without a bundle version the name loses its leading "1.0." and starts at the device part,
    // with no stray dot.
    EXPECT_EQ(p.at("app_name"), Value("iphone.com.kivvel.Kivvel"));
    // An empty platform name removes nothing.
    EXPECT_EQ(p.at("ios_base_sdk"), Value("iphoneos8.1"));
    EXPECT_EQ(p.at("ios_jb"), Value("1"));
}

// Values of the wrong type count as missing. The language list holds a number where a string is
// expected and the SDK name is a number, so both parameters are left out.
TEST(GADDeviceParameters, NoLanguagesNoSDKNameNoVersionNumbers) {
    HostDevice host(phone("8.1"), [] {
        NSUserDefaults::standardUserDefaults()->setObject(Value(Array{Value(5)}), "AppleLanguages");
        NSBundle::mainBundle().setObjectForInfoDictionaryKey(Value(7), "DTSDKName");
    });
    const Dictionary p = host.parameters();
    EXPECT_EQ(p.count("hl"), 0u);
    EXPECT_EQ(p.count("ios_base_sdk"), 0u);
}

TEST(GADDevice, LimitedTrackingHidesTheIdentifier) {
    HostDevice host(phone("8.1"), [] {
        ASIdentifierDriver::setAdvertisingIdentifier(Device::require("test"),
                                                     *NSUUID::UUIDWithString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    });
    host.device.run([&] {
        EXPECT_EQ(host.gad->limitAdTrackingString(), "0");
        // A literal digest rather than a computed one: a change in gad_MD5String itself would show
        // here, while the computed expectation further down would change along with it.
        EXPECT_EQ(host.gad->deviceIdentifier(), "c199e4f4eed5309b824eca68fd918c78");
    });
    // A reset identifier has its own digest.
    ASIdentifierDriver::setAdvertisingIdentifier(host.device,
                                                 *NSUUID::UUIDWithString("00000000-0000-0000-0000-000000000000"));
    host.device.run([&] { EXPECT_EQ(host.gad->deviceIdentifier(), gad_MD5String("00000000-0000-0000-0000-000000000000")); });
    // The host is not restarted between these steps, so the identifier and the tracking setting
    // have to be read anew at each call and not kept from start-up. Once tracking is limited the
    // identifier becomes an empty string, not a digest.
    ASIdentifierDriver::setTrackingEnabled(host.device, false);
    host.device.run([&] {
        EXPECT_TRUE(host.gad->limitAdTracking());
        EXPECT_EQ(host.gad->limitAdTrackingString(), "1");
        EXPECT_EQ(host.gad->deviceIdentifier(), "");
    });
}

}  // namespace
