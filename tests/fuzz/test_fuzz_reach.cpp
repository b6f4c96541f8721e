// Seeds of the fuzz targets' own corpora through the targets' entry points,
// built here without the fuzzer's driver: the targets that hand their input to
// the code under test through a world they set up must reach that code. A
// smoke run passes whatever its coverage, so a set-up that drops every input
// unread (an app left unpaired, a pairing that one day needs a touch, a page
// without its handler's route) is caught here.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "ads/foundation/GADSignedInUser.h"
#include "ads/foundation/GADTokenDispenser.h"
#include "app/KivvelAppDelegate.h"
#include "app/KivvelViewController.h"
#include "app/ProgressIndicator.h"
#include "app/TransferPacket.h"
#include "fuzz/FuzzReach.h"
#include "platform/gamekit/NearbyMedium.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UIAlertView.h"

// The targets' entry points, renamed by the build so that they live side by side.
extern "C" int packet_handler_TestOneInput(const std::uint8_t* bytes, std::size_t size);
extern "C" int ads_token_cache_Initialize(int* argc, char*** argv);
extern "C" int ads_token_cache_TestOneInput(const std::uint8_t* bytes, std::size_t size);
extern "C" int ads_sdk_core_messages_Initialize(int* argc, char*** argv);
extern "C" int ads_sdk_core_messages_TestOneInput(const std::uint8_t* bytes, std::size_t size);
extern "C" int ads_video_messages_Initialize(int* argc, char*** argv);
extern "C" int ads_video_messages_TestOneInput(const std::uint8_t* bytes, std::size_t size);
extern "C" int ads_interstitial_cache_Initialize(int* argc, char*** argv);
extern "C" int ads_interstitial_cache_TestOneInput(const std::uint8_t* bytes, std::size_t size);

namespace {

// Most targets never free their worlds (the fuzzer never returns), so the
// simulators' folders are made in one of this process's own, removed after
// everything else at exit: made before any world, it goes after the last.
class OwnTemporaryFolder {
public:
    OwnTemporaryFolder() {
        std::string path = (std::filesystem::temp_directory_path() / "kivvel-fuzz-tests-XXXXXX").string();
        if (!mkdtemp(path.data())) return;
        path_ = path;
        setenv("TMPDIR", path_.c_str(), 1);
    }
    ~OwnTemporaryFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    OwnTemporaryFolder(const OwnTemporaryFolder&) = delete;
    OwnTemporaryFolder& operator=(const OwnTemporaryFolder&) = delete;

private:
    std::string path_;
};
const OwnTemporaryFolder ownTemporaryFolder;

using Entry = int (*)(const std::uint8_t*, std::size_t);
using Initialize = int (*)(int*, char***);

// A target keeps the world its initializer makes to the end of the process,
// as under the fuzzer: a second one would leave the first behind.
std::set<Initialize> initialized;

void initialize(Initialize target) {
    if (initialized.insert(target).second) target(nullptr, nullptr);
}

// One seed of a target's corpus, as the smoke run reads it.
void feed(Entry entry, const std::string& target, const std::string& name) {
    const std::string path = std::string(KIVVEL_FUZZ_CORPUS) + "/" + target + "/" + name;
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "no seed " << path;
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(bytes.empty()) << path;
    EXPECT_EQ(entry(bytes.data(), bytes.size()), 0) << path;
}

// What the app sent the phone it is paired with during the last input.
std::vector<TransferPacket> packetsToThePeer() {
    std::vector<TransferPacket> out;
    for (const auto& record : NearbyMedium::of(packetHandlerFuzzWorld())->transcript()) {
        if (record.fromDevice != 0 || record.toDevice != 1) continue;
        if (auto packet = TransferPacket::decode(record.bytes)) out.push_back(*packet);
    }
    return out;
}

std::set<std::int32_t> ids(const std::vector<TransferPacket>& packets) {
    std::set<std::int32_t> out;
    for (const auto& p : packets) out.insert(p.packetID);
    return out;
}

std::set<std::int64_t> acknowledgedChunks(const std::vector<TransferPacket>& packets) {
    std::set<std::int64_t> out;
    for (const auto& p : packets) {
        if (p.packetID == AckData && p.payload.isInteger()) out.insert(p.payload.integerValue());
    }
    return out;
}

// The alerts on the app's screen, oldest first.
std::vector<std::shared_ptr<UIAlertView>> appAlerts() {
    std::vector<std::shared_ptr<UIAlertView>> out;
    packetHandlerFuzzWorld().devices().at(0)->run([&] { out = UIAlertView::visibleAlerts(); });
    return out;
}

// The names the app's "Save Contact" prompts on screen ask about.
std::multiset<std::string> contactsAskedAbout() {
    std::multiset<std::string> out;
    for (const auto& alert : appAlerts()) {
        if (alert->title() != KivvelViewController::kSaveContactTitle) continue;
        const std::string& text = alert->message();
        const std::size_t open = text.find('('), close = text.rfind(')');
        out.insert(open < close && close != std::string::npos ? text.substr(open + 1, close - open - 1) : text);
    }
    return out;
}

// A person answers NO to every contact prompt, also to those of contacts
// that waited for one: earlier inputs of the same launch leave them up.
void declineContactPrompts() {
    Simulator& sim = packetHandlerFuzzWorld();
    for (int round = 0; round < 10; ++round) {
        bool declined = false;
        for (const auto& alert : appAlerts()) {
            if (alert->title() != KivvelViewController::kSaveContactTitle) continue;
            sim.devices().at(0)->run(
                [&] { alert->simulateTapButtonWithTitle(KivvelViewController::kSaveContactNoTitle); });
            declined = true;
        }
        sim.runUntilIdle();
        if (!declined) return;
    }
    FAIL() << "contact prompts keep coming up";
}

}  // namespace

TEST(FuzzTargetsReachTheirCode, PacketHandlerAnswersThePeerItIsPairedWith) {
    feed(packet_handler_TestOneInput, "packet_handler", "raw-thumb-image-0");
    EXPECT_EQ(ids(packetsToThePeer()).count(AckThumb), 1u) << "a thumbnail is acknowledged";
    std::shared_ptr<ProgressIndicator> panel;
    packetHandlerFuzzWorld().devices().at(0)->run(
        [&] { panel = KivvelAppDelegate::shared()->viewController()->receiveProgress(); });
    EXPECT_TRUE(panel) << "the thumbnail's receive panel is up";

    // A whole photo, built from fields, received in memory.
    feed(packet_handler_TestOneInput, "packet_handler", "exchange-photo-1");
    const auto answers = packetsToThePeer();
    const auto kinds = ids(answers);
    EXPECT_EQ(kinds.count(AckThumb), 1u);
    EXPECT_EQ(kinds.count(AckTotalPacketsHeader), 1u);
    EXPECT_EQ(acknowledgedChunks(answers), (std::set<std::int64_t>{0, 1})) << "both chunks are acknowledged";

    // The radio fails between two inputs and the app lets the peer go: the
    // next input pairs again before its packets go out.
    Simulator& sim = packetHandlerFuzzWorld();
    NearbyMedium::of(sim)->cutLink();
    sim.runUntilIdle();
    sim.devices().at(0)->run([&] { EXPECT_FALSE(KivvelAppDelegate::shared()->viewController()->isConnected()); });
    feed(packet_handler_TestOneInput, "packet_handler", "exchange-photo-0");
    EXPECT_EQ(acknowledgedChunks(packetsToThePeer()), (std::set<std::int64_t>{0, 1})) << "the chunks are read again";
}

TEST(FuzzTargetsReachTheirCode, PacketHandlerAsksAboutTheContactsItReceives) {
    declineContactPrompts();
    feed(packet_handler_TestOneInput, "packet_handler", "contact-0");
    std::multiset<std::string> asked{"Ann Bell"};
    EXPECT_EQ(contactsAskedAbout(), asked);

    feed(packet_handler_TestOneInput, "packet_handler", "two-contacts");
    asked.insert({"Cora Dunn", "Eli Ford"});
    EXPECT_EQ(contactsAskedAbout(), asked) << "a prompt for each of two contacts in a row";

    // The peer lets go with a contact's prompt and a cancelled photo's alert
    // up: the pairing ends, and the alert goes with it.
    feed(packet_handler_TestOneInput, "packet_handler", "letting-go");
    packetHandlerFuzzWorld().devices().at(0)->run(
        [&] { EXPECT_FALSE(KivvelAppDelegate::shared()->viewController()->isConnected()); });
    asked.insert("Gus Hale");
    EXPECT_EQ(contactsAskedAbout(), asked);
    for (const auto& alert : appAlerts()) {
        EXPECT_EQ(alert->title(), KivvelViewController::kSaveContactTitle) << alert->message() << " is still up";
    }
}

TEST(FuzzTargetsReachTheirCode, TokenCacheReadsTheAnswerAndTheArchive) {
    initialize(ads_token_cache_Initialize);
    AdsFuzzWorld& world = tokenCacheFuzzWorld();
    auto tokenOf = [&](const char* issuer, const char* user, const char* app, const char* refresh) {
        std::optional<std::string> token;
        world.device.run([&] {
            auto entry = GADTokenDispenser::sharedInstance()->cacheEntryForUser(
                std::make_shared<GADSignedInUser>(issuer, user, app, refresh));
            if (entry) token = entry->token();
        });
        return token;
    };
    // The answer goes to the user the target makes.
    feed(ads_token_cache_TestOneInput, "ads_token_cache", "answer");
    EXPECT_EQ(tokenOf("issuer", "user", "app", "refresh"), "ya29.token-one");
    // The archive is read by the relaunched process: the corpus writer's users.
    feed(ads_token_cache_TestOneInput, "ads_token_cache", "archive-2-users");
    EXPECT_EQ(tokenOf("https://signin.test", "user-1", "app.kivvel", "refresh-1"), "ya29.token-one");
    EXPECT_EQ(tokenOf("https://signin.test", "user-2", "app.kivvel", "refresh-2"), "short");
}

TEST(FuzzTargetsReachTheirCode, SDKCoreMessagesAreAnsweredToTheSlot) {
    initialize(ads_sdk_core_messages_Initialize);
    for (const char* seed : {"message-1", "message-3", "message-6"}) {
        feed(ads_sdk_core_messages_TestOneInput, "ads_sdk_core_messages", seed);
        EXPECT_EQ(sdkCoreMessagesFuzzAnswers(), 1) << seed;
    }
}

TEST(FuzzTargetsReachTheirCode, VideoMessagesPlayTheClip) {
    initialize(ads_video_messages_Initialize);
    feed(ads_video_messages_TestOneInput, "ads_video_messages", "play-through");
    const VideoMessagesFuzzReach reach = videoMessagesFuzzReach();
    // Only a read header gives the item a finite duration, the clip's second;
    // a source that failed to load leaves it indefinite.
    EXPECT_NEAR(reach.clipDuration, 1.0, 1e-3) << "the clip was loaded";
    // The seed plays for longer than the clip lasts: a seek alone never gets there.
    EXPECT_DOUBLE_EQ(reach.furthestTime, reach.clipDuration) << "the clip played to its end";
}

TEST(FuzzTargetsReachTheirCode, InterstitialCacheRestoresTheStoredRequests) {
    initialize(ads_interstitial_cache_Initialize);
    feed(ads_interstitial_cache_TestOneInput, "ads_interstitial_cache", "one-kind");
    EXPECT_EQ(interstitialCacheFuzzRestoredKinds(), 1u);
    feed(ads_interstitial_cache_TestOneInput, "ads_interstitial_cache", "three-kinds");
    EXPECT_EQ(interstitialCacheFuzzRestoredKinds(), 3u);
}
