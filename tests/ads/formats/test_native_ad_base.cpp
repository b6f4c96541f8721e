/*
 * Tests the base native ad together with the wrapper round an adapter's ad, its images and its
 * attribution, on a simulated device with a loopback server for images and pings. Recording
 * doubles stand at both ends: one plays the network's ad, the other the host's delegate, and each
 * writes strings to a log that the tests compare in order. Calls on the library's objects are
 * mostly made inside device.run; the tests then drive sim so that loads, time-outs and later turns
 * can finish. Completions are therefore checked twice: not yet heard inside device.run, then heard
 * exactly once after sim has gone idle. Tables of cases carry the malformed input, each row named
 * through SCOPED_TRACE.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/display/GADAdView.h"
#include "ads/formats/GADMediatedNativeAdInterface.h"
#include "ads/formats/GADMediatedNativeAdNotificationSource.h"
#include "ads/formats/GADNativeAd.h"
#include "ads/formats/GADNativeAdAttribution.h"
#include "ads/formats/GADNativeAdImage.h"
#include "ads/loading/GADSlot.h"
#include "ads/mediation/GADMediatedAd.h"
#include "platform/coregraphics/CGImage.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/sim/LoopbackServer.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"

namespace {

// A NaN fails every ordered comparison, so a limit written as "value < minimum" lets it through,
// while infinity passes any lower limit. The tables need both to show that number checks ask for a
// finite value.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Builds a picture of one colour and encodes it, so the server can hand out a real PNG as a
// response body. A 4 by 2 picture takes 8 pixels of 4 bytes, 32 bytes in all, before encoding. The
// encoder's result is dereferenced unchecked, so the size must be one it can encode.
std::string nativeTestPNG(std::size_t width, std::size_t height) {
    std::vector<std::uint8_t> rgba;
    for (std::size_t i = 0; i < width * height; ++i) rgba.insert(rgba.end(), {0, 128, 255, 255});
    auto png = UIImagePNGRepresentation(UIImage::imageWithCGImage(CGImage::createWithRGBA(width, height, rgba)));
    return std::string(png->begin(), png->end());
}

// An adapter's ad that tells what its delegate heard.
class RecordingAdapterAd : public NSObject, public GADMediatedNativeAdInterface, public GADMediatedNativeAdDelegate {
public:
    // Borrowed from the test: it must be set before a callback arrives, since the callbacks write
    // through it without a check, and it must outlive them.
    std::vector<std::string>* log = nullptr;
    // Set to false, the ad answers with no delegate, as an adapter's ad that wants no callbacks
    // would.
    bool listens = true;
    Dictionary extras;
    // The ad is its own delegate, so one object shows both what was asked and what was told. It
    // has to be owned by a shared_ptr, because shared_from_this needs one; the const method gets a
    // pointer to const, which is why the const is cast away.
    std::shared_ptr<GADMediatedNativeAdDelegate> mediatedNativeAdDelegate() const override {
        if (!listens) return nullptr;
        return std::const_pointer_cast<RecordingAdapterAd>(
            std::static_pointer_cast<const RecordingAdapterAd>(shared_from_this()));
    }
    Dictionary extraAssets() const override { return extras; }
    bool mediatedNativeAdDidRecordImpression(const std::shared_ptr<GADMediatedNativeAdInterface>& ad) override {
        // Compares addresses, so a wrapper that passed on some other ad would leave a different
        // word in the log and fail the comparison.
        log->push_back(ad.get() == this ? "adapter impression" : "adapter impression of another ad");
        return true;
    }
    bool mediatedNativeAdDidRecordClickOnAssetWithNameViewViewController(
        const std::shared_ptr<GADMediatedNativeAdInterface>&, const std::string& asset, const std::shared_ptr<UIView>&,
        const std::shared_ptr<UIViewController>&) override {
        log->push_back("adapter click " + asset);
        return true;
    }
    bool mediatedNativeAdDidRenderInView(const std::shared_ptr<GADMediatedNativeAdInterface>&,
                                         const std::shared_ptr<UIView>&) override {
        log->push_back("adapter render");
        return true;
    }
};

// The four callbacks all go through note, so one log keeps the order of events across their kinds.
class RecordingNativeAdDelegate : public GADNativeAdDelegate {
public:
    std::vector<std::string> log;
    // What the host does inside a callback, told the event it heard.
    std::function<void(const std::string&)> inside;
    bool nativeAdWillPresentScreen(const std::shared_ptr<GADNativeAd>&) override { return note("will present"); }
    bool nativeAdWillDismissScreen(const std::shared_ptr<GADNativeAd>&) override { return note("will dismiss"); }
    bool nativeAdDidDismissScreen(const std::shared_ptr<GADNativeAd>&) override { return note("did dismiss"); }
    bool nativeAdWillLeaveApplication(const std::shared_ptr<GADNativeAd>&) override { return note("will leave"); }

private:
    bool note(const std::string& event) {
        // Logged before the host's callback runs, so an event that the callback sets off lands
        // after the one that caused it. The other way round, a did-dismiss reported inside
        // will-dismiss would stand first in the log.
        log.push_back(event);
        if (inside) inside(event);
        return true;
    }
};

// A kind whose assets the test completes by hand: "req" is required.
class HandDrivenNativeAd : public GADNativeAd {
public:
    // The names asked for when loading starts. They stay outstanding until the test finishes or
    // fails them by name.
    std::vector<std::string> assetsToRequest;
    std::set<std::string> requiredAssets() const override { return {"req"}; }
    void loadAssetsWithCompletionHandler(CompletionHandler handler) override {
        // The base takes the handler first, so a handler given after the pass has ended is still
        // answered even though the next line then returns.
        GADNativeAd::loadAssetsWithCompletionHandler(std::move(handler));
        // True during the call that starts the pass and false afterwards. Without this check a
        // later handler would request the same names again.
        if (!shouldLoadAssets()) return;
        for (const auto& name : assetsToRequest) addAssetWithNameToRequestedAssets(name);
    }
};

// A slot that shows its ad in the test's view.
class NativeClickSlot : public GADSlot {
public:
    using GADSlot::setAdView;
};

// A support page that keeps what each click call gave it.
constexpr const char* kNativeClickPage =
    "<html><body><script>var heard = [];"
    "var vozodo = {zize: {nativeAds: {handleClickGmsg: function (m) { heard.push(m); }}}};"
    "</script></body></html>";

// Each test gets a new fixture, so the server's request counts start from nothing for every test.
class NativeAdBaseTest : public ::testing::Test {
protected:
    // Each route stands for one outcome. The two PNGs load; "/text" answers with 12 bytes that are
    // no picture; "/empty" answers with none; "/dropped" breaks the connection before any
    // response, which gives a transport error instead of a decoding one. "/imp1" and "/imp2" exist
    // to count impression pings.
    NativeAdBaseTest() {
        LoopbackResponse png;
        png.body = nativeTestPNG(4, 2);
        server.route("/a.png", png);
        LoopbackResponse other;
        other.body = nativeTestPNG(2, 2);
        server.route("/b.png", other);
        LoopbackResponse text;
        text.body = "not an image";
        server.route("/text", text);
        server.route("/empty", LoopbackResponse{});
        LoopbackResponse dropped;
        dropped.reset = LoopbackResponse::Reset::BeforeResponse;
        server.route("/dropped", dropped);
        server.route("/imp1", LoopbackResponse{});
        server.route("/imp2", LoopbackResponse{});
    }

    // Gives the url alone, so the image made from it is required and has scale 1, the defaults
    // that the image table checks.
    Value imageObject(const std::string& path) { return Dictionary{{"url", server.url(path)}}; }
    std::size_t requestsTo(const std::string& path) { return server.requestsTo(path).size(); }

    // Must stay declared before device and server: members are built in the order of declaration,
    // and both of those are made from sim. Destruction runs backwards, so the server goes before
    // the simulator it refers to.
    Simulator sim;
    Device& device = sim.addDevice();
    LoopbackServer server{sim};
};

// --- the mediated ad wrapper ---

TEST_F(NativeAdBaseTest, MediatedNativeAdRunsItsHandlersThenTellsTheAdapter) {
    // One log shared by the handlers and the adapter's ad, so the comparison proves the order
    // between them: handlers in the order they were added, then the adapter.
    std::vector<std::string> log;
    auto adapterAd = std::make_shared<RecordingAdapterAd>();
    adapterAd->log = &log;
    auto mediated = std::make_shared<GADMediatedNativeAd>();
    mediated->setAd(adapterAd);
    mediated->addClickHandler([&] { log.push_back("click 1"); });
    mediated->addClickHandler([&] { log.push_back("click 2"); });
    mediated->addImpressionHandler([&] { log.push_back("impression 1"); });
    mediated->addImpressionHandler([&] { log.push_back("impression 2"); });

    mediated->reportClickOnAssetWithWithNameViewViewController("headline", nullptr, nullptr);
    mediated->reportImpression();
    mediated->reportMediatedAdRenderedInView(nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"click 1", "click 2", "adapter click headline", "impression 1",
                                             "impression 2", "adapter impression", "adapter render"}));

    // Without a delegate, or with no adapter ad at all, only the handlers run.
    log.clear();
    adapterAd->listens = false;
    mediated->reportImpression();
    // No handler is tied to rendering, so without a delegate this call must add nothing to the
    // log.
    mediated->reportMediatedAdRenderedInView(nullptr);
    mediated->setAd(nullptr);
    mediated->reportClickOnAssetWithWithNameViewViewController("icon", nullptr, nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"impression 1", "impression 2", "click 1", "click 2"}));
}

TEST_F(NativeAdBaseTest, AnAdFromAnAdapterRelaysOnlyItsOwnAdsScreenEventsWhileItLives) {
    device.run([&] {
        std::vector<std::string> unused;
        auto adapterAd = std::make_shared<RecordingAdapterAd>();
        auto otherAdapterAd = std::make_shared<RecordingAdapterAd>();
        // Nothing reads this log, but the callbacks write through the pointer unchecked, so it
        // must point somewhere.
        adapterAd->log = otherAdapterAd->log = &unused;
        adapterAd->extras = Dictionary{{"key", "value"}};
        auto mediated = std::make_shared<GADMediatedNativeAd>();
        mediated->setAd(adapterAd);
        mediated->setAdNetworkClassName("TestAdapter");
        auto ad = std::make_shared<GADNativeAd>();
        // A failed ASSERT inside the lambda leaves the lambda, not the test, so statements after
        // device.run would still be executed.
        ASSERT_TRUE(ad->initWithMediatedNativeAdOptions(mediated, {}));
        EXPECT_EQ(ad->adNetworkClassName(), "TestAdapter");
        EXPECT_EQ(ad->extraAssets(), (Dictionary{{"key", "value"}}));
        auto delegate = std::make_shared<RecordingNativeAdDelegate>();
        ad->setDelegate(delegate);

        // The events are static calls that carry the adapter's ad as their sender; the native ad
        // has to pick out its own by that object. Five are sent here and four are heard, because
        // the will-present of otherAdapterAd belongs to no ad of this host.
        GADMediatedNativeAdNotificationSource::mediatedNativeAdWillPresentScreen(adapterAd);
        GADMediatedNativeAdNotificationSource::mediatedNativeAdWillDismissScreen(adapterAd);
        GADMediatedNativeAdNotificationSource::mediatedNativeAdWillPresentScreen(otherAdapterAd);
        GADMediatedNativeAdNotificationSource::mediatedNativeAdDidDismissScreen(adapterAd);
        GADMediatedNativeAdNotificationSource::mediatedNativeAdWillLeaveApplication(adapterAd);
        EXPECT_EQ(delegate->log,
                  (std::vector<std::string>{"will present", "will dismiss", "did dismiss", "will leave"}));

        // The adapter's ad outlives the native ad and may still report. The count staying at four
        // shows that such a late event no longer reaches the host.
        ad.reset();
        GADMediatedNativeAdNotificationSource::mediatedNativeAdWillPresentScreen(adapterAd);
        EXPECT_EQ(delegate->log.size(), 4u);
    });
}

TEST_F(NativeAdBaseTest, AnAdFromAnAdapterGivesTheHostOnePairPerShowingAndOneLeavePerDeparture) {
    using Steps = std::vector<std::string>;
    // One row: the steps are replayed one after the other on a new ad, and the host's log must
    // match in full. The last two fields let the host's callback make the network report again
    // from inside an event.
    struct Case {
        const char* name;
        Steps network;  // what the network reports; "away", "back" or "away and back" for the app; "5 s"
        Steps host;     // what the host's delegate hears
        std::string onHeard = {};  // the host's callback, on hearing this, ...
        std::string report = {};   // ... makes the network report this
    };
    // What one showing must sound like to the host, however untidy the network is. Repeats are
    // dropped, and a did-dismiss that comes without its will-dismiss has one put before it, so
    // "present", "did dismiss" still gives all three. A dismissal with no present gives nothing.
    const Steps showing{"will present", "will dismiss", "did dismiss"};
    // The will-leave rows tell departures apart. A second will-leave at the same moment, or while
    // the app is away, belongs to the same departure; one made 5 s later with the app still
    // active, or after a return, is a new one. So "leave", "5 s", "leave", "away", "leave", "back"
    // gives two: the second is new by its delay, and the third falls within the second's
    // departure.
    const std::vector<Case> cases{
        {"a well-behaved network across two showings and two departures",
         {"present", "will dismiss", "did dismiss", "leave", "away and back", "present", "will dismiss",
          "did dismiss", "leave"},
         {"will present", "will dismiss", "did dismiss", "will leave", "will present", "will dismiss", "did dismiss",
          "will leave"}},
        {"will-present twice", {"present", "present", "will dismiss", "did dismiss"}, showing},
        {"will-dismiss twice", {"present", "will dismiss", "will dismiss", "did dismiss"}, showing},
        {"did-dismiss twice", {"present", "will dismiss", "did dismiss", "did dismiss"}, showing},
        {"a did-dismiss without its will-dismiss", {"present", "did dismiss"}, showing},
        {"a dismiss with no present", {"will dismiss", "did dismiss"}, {}},
        {"will-leave twice in one departure", {"leave", "leave"}, {"will leave"}},
        {"will-leave again while the app is away", {"leave", "away", "5 s", "leave", "back"}, {"will leave"}},
        {"will-leave first reported once the app is away", {"away", "leave", "5 s", "leave", "back", "leave"},
         {"will leave", "will leave"}},
        // A click that opened nothing outside the app holds back no later one.
        {"a will-leave with no departure, then a real one", {"leave", "5 s", "leave", "away", "leave", "back"},
         {"will leave", "will leave"}},
        {"two will-leaves, then one departure and a later one",
         {"leave", "5 s", "leave", "away and back", "leave"}, {"will leave", "will leave", "will leave"}},
        {"a will-present during the dismissal", {"present", "will dismiss", "present", "did dismiss"}, showing},
        {"dismissed, then present and did-dismiss again",
         {"present", "will dismiss", "did dismiss", "present", "did dismiss"},
         {"will present", "will dismiss", "did dismiss", "will present", "will dismiss", "did dismiss"}},
        {"a did-dismiss made inside the host's will-dismiss", {"present", "did dismiss"}, showing, "will dismiss",
         "did dismiss"},
    };
    // The rows share one application object, so a row that sends the app away must also bring it
    // back; otherwise the next row would start in the background.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared outside device.run because the steps below are separate turns and the ad has to
        // live through all of them.
        std::shared_ptr<RecordingAdapterAd> adapterAd;
        std::shared_ptr<GADNativeAd> ad;
        auto delegate = std::make_shared<RecordingNativeAdDelegate>();
        std::vector<std::string> unused;
        device.run([&] {
            adapterAd = std::make_shared<RecordingAdapterAd>();
            adapterAd->log = &unused;
            auto mediated = std::make_shared<GADMediatedNativeAd>();
            mediated->setAd(adapterAd);
            ad = std::make_shared<GADNativeAd>();
            ASSERT_TRUE(ad->initWithMediatedNativeAdOptions(mediated, {}));
            ad->setDelegate(delegate);
        });
        // Plays one step. "away and back" matches both of the last two conditions, so the app
        // leaves and returns in a single turn with no time passing between.
        auto report = [&](const std::string& step) {
            using Source = GADMediatedNativeAdNotificationSource;
            if (step == "present") Source::mediatedNativeAdWillPresentScreen(adapterAd);
            if (step == "will dismiss") Source::mediatedNativeAdWillDismissScreen(adapterAd);
            if (step == "did dismiss") Source::mediatedNativeAdDidDismissScreen(adapterAd);
            if (step == "leave") Source::mediatedNativeAdWillLeaveApplication(adapterAd);
            auto app = UIApplication::sharedApplication();
            if (step == "away" || step == "away and back") app->simulateEnterBackground();
            if (step == "back" || step == "away and back") app->simulateEnterForeground();
        };
        // Used by the last row. The network reports a did-dismiss alone, so the ad first tells the
        // host will-dismiss; inside that callback the network reports did-dismiss again, while the
        // first report is still being handled. The host must hear one did-dismiss, not two.
        delegate->inside = [&](const std::string& heard) {
            if (heard == c.onHeard) report(c.report);
        };
        for (const auto& step : c.network) {
            // Waiting moves the simulator's clock and so is done from outside the device; the
            // other steps run on it as one turn each.
            if (step == "5 s")
                sim.advance(5);
            else
                device.run([&] { report(step); });
        }
        EXPECT_EQ(delegate->log, c.host);
        // Both are let go on the device and before the row's locals go, since the delegate's
        // callback holds references to them. It also keeps this row's ad from hearing the next
        // row's departures.
        device.run([&] {
            ad.reset();
            adapterAd.reset();
        });
    }
}

TEST_F(NativeAdBaseTest, SlotScreenEventsReachTheHostsDelegate) {
    device.run([&] {
        auto ad = std::make_shared<GADNativeAd>();
        ASSERT_TRUE(ad->initWithDictionaryOptions({}, {}));
        auto delegate = std::make_shared<RecordingNativeAdDelegate>();
        ad->setDelegate(delegate);
        // The slot is passed as null: the ad relays the event without needing to know which slot
        // sent it.
        ad->slotWillPresentScreen(nullptr);
        ad->slotWillDismissScreen(nullptr);
        ad->slotDidDismissScreen(nullptr);
        ad->slotWillLeaveApplication(nullptr);
        EXPECT_EQ(delegate->log,
                  (std::vector<std::string>{"will present", "will dismiss", "did dismiss", "will leave"}));
        // An ad built from a dictionary has no adapter to name, so it answers with this fixed
        // class name, unlike the "TestAdapter" of a mediated ad.
        EXPECT_EQ(ad->adNetworkClassName(), "GADMAdapterVozodoReRidAds");
    });
}

// --- images ---

TEST_F(NativeAdBaseTest, ImageObjectsReadUrlRequireAndScaleTreatingOtherKindsAsAbsent) {
    // For rows with made false, required and scale are not read, because the loop goes on to the
    // next row once no image was made.
    struct Case {
        const char* name;
        Dictionary object;
        bool made;
        bool required;
        float scale;
    };
    const std::string url = "https://images.example/a.png";
    // Only a url can stop an image from being made; a bad value elsewhere falls back to its
    // default. So "require" given as the text "false" leaves the image required, and a scale of
    // "2", 0, -3, NaN or infinity becomes 1, where the number 2.0 is kept.
    std::vector<Case> cases = {
        {"no url", {{"scale", 2}}, false, false, 0},
        {"url not text", {{"url", 5}}, false, false, 0},
        {"url makes no URL", {{"url", ""}}, false, false, 0},
        {"defaults", {{"url", url}}, true, true, 1},
        {"optional", {{"url", url}, {"require", false}}, true, false, 1},
        {"require as text", {{"url", url}, {"require", "false"}}, true, true, 1},
        {"scale 2", {{"url", url}, {"scale", 2.0}}, true, true, 2},
        {"scale as text", {{"url", url}, {"scale", "2"}}, true, true, 1},
        {"scale 0", {{"url", url}, {"scale", 0}}, true, true, 1},
        {"scale negative", {{"url", url}, {"scale", -3}}, true, true, 1},
        {"scale NaN", {{"url", url}, {"scale", kNaN}}, true, true, 1},
        {"scale infinite", {{"url", url}, {"scale", kInfinity}}, true, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = GADNativeAdImage::initWithDictionary(c.object);
        ASSERT_EQ(image != nullptr, c.made);
        if (!image) continue;
        EXPECT_EQ(image->imageURL()->absoluteString(), url);
        EXPECT_EQ(image->isRequired(), c.required);
        EXPECT_EQ(image->scale(), c.scale);
    }
    // The address itself in place of an object is not accepted as a short form.
    EXPECT_EQ(GADNativeAdImage::initWithDictionary(Value("https://images.example/a.png")), nullptr);
}

TEST_F(NativeAdBaseTest, ImageListsKeepEveryValidEntryOnlyWhenMultipleImagesAreAsked) {
    // Four entries, two of them usable: the first has no url and the third is a number. The first
    // being unusable is what the next check depends on.
    Array list{Dictionary{{"scale", 2}}, imageObject("/a.png"), Value(7), imageObject("/b.png")};
    // When one image is asked for, the valid entries further on do not make up for an unusable
    // first one, so the result is empty although "/a.png" comes second.
    EXPECT_TRUE(GADNativeAdImage::nativeAdImagesFromImageConfigurationArray(list, false).empty());
    auto all = GADNativeAdImage::nativeAdImagesFromImageConfigurationArray(list, true);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]->imageURL()->absoluteString(), server.url("/a.png"));
    EXPECT_EQ(all[1]->imageURL()->absoluteString(), server.url("/b.png"));
    // Two valid entries still give one image when multiple images are not asked for.
    EXPECT_EQ(GADNativeAdImage::nativeAdImagesFromImageConfigurationArray(Array{imageObject("/b.png"), imageObject("/a.png")}, false)
                  .size(),
              1u);
    // A single image object is not taken as a list of one; a caller that accepts both forms has to
    // tell them apart itself.
    EXPECT_TRUE(GADNativeAdImage::nativeAdImagesFromImageConfigurationArray(imageObject("/a.png"), true).empty());

    auto image = GADNativeAdImage::initWithURLScale(NSURL::URLWithString("https://images.example/x.png"), 2);
    char address[32];
    // The description holds the object's own address, so the expected text has to be built at run
    // time. The scale is printed with six decimals, 2.000000 for 2.
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(image.get()));
    EXPECT_EQ(image->description(),
              std::string("<GADNativeAdImage: ") + address + " scale: 2.000000 URL: https://images.example/x.png>");
}

TEST_F(NativeAdBaseTest, ImagesLoadAtTheirScaleOrReportWhyNot) {
    // A row with neither an error code nor transportError must load. With a code, the error must
    // be the library's own; with transportError, the test asks only that the error's domain is not
    // the library's.
    struct Case {
        std::string path;
        std::optional<long> errorCode;  // internal errors; a dropped connection keeps the transport's
        bool transportError;
        std::string messageStart;
    };
    std::vector<Case> cases = {
        {"/a.png", std::nullopt, false, ""},
        {"/text", 2, false, "Failed to load <GADNativeAdImage: "},
        {"/empty", 2, false, "Failed to load <GADNativeAdImage: "},
        {"/dropped", std::nullopt, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::shared_ptr<GADNativeAdImage> image;
        int calls = 0;
        std::optional<NSError> outcome;
        device.run([&] {
            image = GADNativeAdImage::initWithDictionary(Dictionary{{"url", server.url(c.path)}, {"scale", 2}});
            image->loadImageWithCompletionHandler([&](std::optional<NSError> error) {
                ++calls;
                outcome = error;
            });
        });
        // Waits up to 70 simulated seconds for the first call, then runs until idle, so that a
        // second completion would be counted before the check for exactly one.
        sim.runUntil([&] { return calls > 0; }, 70);
        sim.runUntilIdle();
        ASSERT_EQ(calls, 1);
        if (!c.errorCode && !c.transportError) {
            EXPECT_FALSE(outcome);
            ASSERT_TRUE(image->image());
            EXPECT_EQ(image->image()->scale(), 2);
            // The picture is 4 pixels wide and the scale is 2, so its size is 2 points.
            EXPECT_EQ(image->image()->size().width, 2);
            continue;
        }
        ASSERT_TRUE(outcome);
        EXPECT_FALSE(image->image());
        if (c.transportError) {
            EXPECT_NE(outcome->domain, "com.vozodo.ads.private");
            continue;
        }
        EXPECT_EQ(outcome->domain, "com.vozodo.ads.private");
        EXPECT_EQ(outcome->code, *c.errorCode);
        // Searching backwards from position 0 can match only at the start, so this is a test for a
        // prefix. The full text cannot be compared, since it contains the image's address.
        EXPECT_EQ(outcome->localizedDescription().rfind(c.messageStart, 0), 0u) << outcome->localizedDescription();
        // "not an image" is 12 characters long. The search below includes the ">. " before the
        // count, which ties it to the end of the image's description.
        const std::string bytes = c.path == "/text" ? "Received 12 bytes." : "Received 0 bytes.";
        EXPECT_NE(outcome->localizedDescription().find(">. " + bytes), std::string::npos) << outcome->localizedDescription();
    }

    // An image already there completes on a later turn, without loading.
    int calls = 0;
    device.run([&] {
        auto ready = GADNativeAdImage::initWithImage(UIImage::imageWithCGImage(CGImage::createWithRGBA(1, 1, {0, 0, 0, 255})));
        EXPECT_FALSE(ready->isRequired());
        // Adds 1 for a success and 100 for an error, so a final count of 1 means one call without
        // an error. The image itself is a local of the lambda, and its completion must still
        // arrive after the lambda has returned.
        ready->loadImageWithCompletionHandler([&](std::optional<NSError> error) { calls += error ? 100 : 1; });
        EXPECT_EQ(calls, 0);
    });
    sim.runUntilIdle();
    EXPECT_EQ(calls, 1);
}

// --- attribution ---

TEST_F(NativeAdBaseTest, AttributionDefaultsDurationsAndFontSize) {
    struct Case {
        const char* name;
        Dictionary object;
        double animation;
        double presentation;
        double textSize;
    };
    // Durations come in milliseconds and are kept in seconds: 500 becomes 0.5 and 2000 becomes
    // 2.0. A value that is too short is replaced by the default and not raised to a limit, so 30
    // ms gives 1.0 s and 4.0 s. A font size that is negative, not finite or not a number becomes
    // 12.
    std::vector<Case> cases = {
        {"absent", {}, 1.0, 4.0, 12},
        {"given", {{"animation_ms", 500}, {"presentation_ms", 2000}, {"text_size", 9}}, 0.5, 2.0, 9},
        {"too short", {{"animation_ms", 30}, {"presentation_ms", 30}}, 1.0, 4.0, 12},
        {"not finite", {{"animation_ms", kInfinity}, {"presentation_ms", kNaN}, {"text_size", kInfinity}}, 1.0, 4.0, 12},
        {"negative or NaN size", {{"animation_ms", -kInfinity}, {"text_size", -4}}, 1.0, 4.0, 12},
        {"NaN size", {{"text_size", kNaN}}, 1.0, 4.0, 12},
        {"other kinds", {{"animation_ms", "500"}, {"presentation_ms", Array{}}, {"text_size", "9"}}, 1.0, 4.0, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto attribution = GADNativeAdAttribution::initWithDictionary(c.object);
        EXPECT_EQ(attribution->iconAnimationDuration(), c.animation);
        EXPECT_EQ(attribution->iconPresentationDuration(), c.presentation);
        EXPECT_EQ(attribution->font()->pointSize(), c.textSize);
        EXPECT_EQ(attribution->font()->fontName(), UIFontSystemFontName);
    }
    // Unlike an image, an attribution is made even when the configuration is no dictionary; it
    // then has no text and no images.
    auto plain = GADNativeAdAttribution::initWithDictionary(Value());
    EXPECT_FALSE(plain->text());
    EXPECT_TRUE(plain->loadingImages().empty());
    EXPECT_FALSE(GADNativeAdAttribution::initWithDictionary(Dictionary{{"text", 3}})->text());
    EXPECT_EQ(GADNativeAdAttribution::initWithDictionary(Dictionary{{"text", "Ad"}})->text(), "Ad");
}

TEST_F(NativeAdBaseTest, ColoursReadComponentsClampedAndFallBackToTheDefaults) {
    struct Case {
        const char* name;
        Value object;
        std::optional<std::vector<double>> rgba;  // nothing: no colour
    };
    // Red, green and blue are divided by 255 and clamped, so 51 gives 0.2, 510 gives 1 and -20
    // gives 0. Alpha is already a fraction: it is clamped too, and is 1 when absent. A missing,
    // non-numeric or NaN colour component gives no colour at all, not a partly filled one.
    std::vector<Case> cases = {
        {"half red", Dictionary{{"r", 255}, {"g", 0}, {"b", 0}, {"a", 0.5}}, std::vector<double>{1, 0, 0, 0.5}},
        {"no alpha", Dictionary{{"r", 51}, {"g", 102}, {"b", 204}}, std::vector<double>{0.2, 0.4, 0.8, 1}},
        {"no blue", Dictionary{{"r", 255}, {"g", 0}}, std::nullopt},
        {"blue as text", Dictionary{{"r", 255}, {"g", 0}, {"b", "0"}}, std::nullopt},
        {"NaN green", Dictionary{{"r", 255}, {"g", kNaN}, {"b", 0}}, std::nullopt},
        {"out of range", Dictionary{{"r", 510}, {"g", -20}, {"b", 255}, {"a", 3}}, std::vector<double>{1, 0, 1, 1}},
        {"negative alpha", Dictionary{{"r", 0}, {"g", 0}, {"b", 0}, {"a", -1}}, std::vector<double>{0, 0, 0, 0}},
        {"not an object", Value("red"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto color = GADColorFromDictionary(c.object);
        ASSERT_EQ(color != nullptr, c.rgba.has_value());
        if (!color) continue;
        // Compared with a tolerance because a division by 255 need not give the same last bits as
        // the decimal written in the table.
        EXPECT_NEAR(color->red(), (*c.rgba)[0], 1e-9);
        EXPECT_NEAR(color->green(), (*c.rgba)[1], 1e-9);
        EXPECT_NEAR(color->blue(), (*c.rgba)[2], 1e-9);
        EXPECT_NEAR(color->alpha(), (*c.rgba)[3], 1e-9);
    }
    // Both colours are unusable in different ways, one lacking blue and one being text, and each
    // must fall back to its own default.
    auto defaults = GADNativeAdAttribution::initWithDictionary(
        Dictionary{{"text_color", Dictionary{{"r", 255}, {"g", 0}}}, {"bg_color", "grey"}});
    // Dereferenced so that the colours are compared by value; the two pointers are to different
    // objects.
    EXPECT_EQ(*defaults->textColor(), *UIColor::colorWithRedGreenBlueAlpha(12 / 255.0, 174 / 255.0, 206 / 255.0, 1));
    EXPECT_EQ(*defaults->backgroundColor(), *UIColor::colorWithRedGreenBlueAlpha(0.8, 0.8, 0.8, 1));
    auto given = GADNativeAdAttribution::initWithDictionary(
        Dictionary{{"bg_color", Dictionary{{"r", 0}, {"g", 0}, {"b", 255}}}});
    EXPECT_EQ(*given->backgroundColor(), *UIColor::colorWithRedGreenBlueAlpha(0, 0, 1, 1));
}

TEST_F(NativeAdBaseTest, AttributionIconsLoadOnceAndTheFirstFailureEndsTheWait) {
    struct Case {
        const char* name;
        Dictionary object;
        bool fails;
        std::size_t icons;
        std::size_t loadingImages;
    };
    // "/text" serves as the trap in the rows about choosing: it fails when loaded, so picking the
    // wrong key would show up as an error. In the last row two of the three images fail, yet one
    // outcome is expected, and no icons are given although "/a.png" is good; the three loading
    // images stay listed.
    std::vector<Case> cases = {
        {"no images", {}, false, 0, 0},
        {"one image object", {{"image", imageObject("/a.png")}}, false, 1, 1},
        {"images win over image", {{"images", Array{imageObject("/a.png"), imageObject("/b.png")}}, {"image", imageObject("/text")}}, false, 2, 2},
        {"images of another kind", {{"images", imageObject("/text")}, {"image", imageObject("/b.png")}}, false, 1, 1},
        {"one fails", {{"images", Array{imageObject("/a.png"), imageObject("/text"), imageObject("/dropped")}}}, true, 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::optional<NSError>> outcomes;
        std::shared_ptr<GADNativeAdAttribution> attribution;
        device.run([&] {
            attribution = GADNativeAdAttribution::initWithDictionary(c.object);
            attribution->loadAssetsWithCompletionHandler([&](std::optional<NSError> error) { outcomes.push_back(error); });
            // Holds for the row with no images too: with nothing to wait for, the completion still
            // comes on a later turn and not inside the call.
            EXPECT_TRUE(outcomes.empty());
        });
        sim.runUntil([&] { return !outcomes.empty(); }, 70);
        // Lets the remaining loads end, so that a second failure, such as "/dropped" after
        // "/text", would show as an extra outcome.
        sim.runUntilIdle();
        EXPECT_EQ(attribution->loadingImages().size(), c.loadingImages);
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0].has_value(), c.fails);
        EXPECT_EQ(attribution->icons().size(), c.icons);
    }
}

// --- the base ad ---

TEST_F(NativeAdBaseTest, AssetBookkeepingCompletesOnceWithTheOutcome) {
    struct Step {
        enum Kind { Finish, Fail } kind;
        std::string asset;
    };
    struct Case {
        const char* name;
        std::vector<std::string> requested;
        std::vector<Step> steps;
        // Counts from 1 for the steps. In the required-failure row "req" fails at step 1, so the
        // pass ends there with "a" still outstanding, and the finish of "a" at step 2 must bring
        // no second outcome.
        std::size_t completesAfterStep;  // 0: on the turn after loading starts
        std::optional<std::string> error;
    };
    const std::string failure = "Failed to load a required asset.";
    std::vector<Case> cases = {
        {"nothing requested", {}, {}, 0, std::nullopt},
        {"all finish", {"a", "req"}, {{Step::Finish, "req"}, {Step::Finish, "a"}}, 2, std::nullopt},
        {"optional failure counts as complete",
         {"a", "b", "c"},
         {{Step::Finish, "a"}, {Step::Finish, "b"}, {Step::Fail, "c"}},
         3,
         std::nullopt},
        {"required failure ends the pass",
         {"a", "req"},
         {{Step::Fail, "req"}, {Step::Finish, "a"}},
         1,
         failure},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<HandDrivenNativeAd> ad;
        std::vector<std::optional<NSError>> outcomes;
        // A value that no row expects, so a handler that was not called cannot pass for one called
        // at the right step.
        std::size_t completedAt = 99;
        // Read by the handler through a reference to tell when it was called: 0 while loading
        // starts, then raised before each step is played.
        std::size_t step = 0;
        device.run([&] {
            ad = std::make_shared<HandDrivenNativeAd>();
            ASSERT_TRUE(ad->initWithDictionaryOptions({}, {}));
            ad->assetsToRequest = c.requested;
            ad->loadAssetsWithCompletionHandler([&](std::optional<NSError> error) {
                outcomes.push_back(error);
                completedAt = step;
            });
            EXPECT_TRUE(outcomes.empty());
        });
        sim.runUntilIdle();
        // Already false while requested assets are outstanding: it tells whether a pass has still
        // to be started, not whether one has finished.
        device.run([&] { EXPECT_FALSE(ad->shouldLoadAssets()); });
        for (const auto& s : c.steps) {
            ++step;
            device.run([&] {
                if (s.kind == Step::Finish) ad->finishedLoadingAssetWithName(s.asset);
                else ad->failedToLoadAssetWithName(s.asset);
            });
            // Run after each step so that a completion delivered on a later turn is still counted
            // against the step that caused it.
            sim.runUntilIdle();
        }
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(completedAt, c.completesAfterStep);
        EXPECT_EQ(outcomes[0].has_value(), c.error.has_value());
        // Only the row with a required failure goes on from here; the rest of the body checks the
        // error and the late handler.
        if (!outcomes[0]) continue;
        EXPECT_EQ(outcomes[0]->code, 11);
        EXPECT_EQ(outcomes[0]->localizedDescription(), *c.error);
        EXPECT_TRUE(ad->failedToLoadARequiredAsset());
        // A handler given after the pass ended hears how it ended, a turn later.
        std::optional<NSError> late;
        device.run([&] {
            // Goes through the override above, which hands the handler to the base and then
            // requests nothing, so the answer comes from the stored result.
            ad->loadAssetsWithCompletionHandler([&](std::optional<NSError> error) { late = error; });
            EXPECT_FALSE(late);
        });
        sim.runUntilIdle();
        ASSERT_TRUE(late);
        EXPECT_EQ(late->localizedDescription(), failure);
    }
}

TEST_F(NativeAdBaseTest, TrackingValuesOfOtherKindsAreAbsentAndTheImpressionPingsOnce) {
    device.run([&] {
        auto ad = std::make_shared<GADNativeAd>();
        // Each key has a kind of its own. In the impression list the number 3 is skipped and its
        // two neighbours are kept; the third-party clicks want a list and get text, so they are
        // empty; the click url wants text and gets a list, so it is absent.
        Dictionary tracking{{"impression_tracking_urls", Array{server.url("/imp1"), Value(3), server.url("/imp2")}},
                            {"third_party_click_tracking_urls", server.url("/click")},
                            {"vozodo_click_tracking_url", Array{}},
                            {"click_actions", Array{Dictionary{{"type", "open"}}}}};
        ASSERT_TRUE(ad->initWithDictionaryOptions(Dictionary{{"tracking_urls_and_actions", tracking}}, {}));
        EXPECT_EQ(ad->impressionTrackingURLs(), (std::set<std::string>{server.url("/imp1"), server.url("/imp2")}));
        EXPECT_TRUE(ad->thirdPartyClickTrackingURLs().empty());
        EXPECT_FALSE(ad->vozodoClickTrackingURLString());
        EXPECT_EQ(ad->clickActions().size(), 1u);
        ad->recordImpression();
        // The second call must send nothing; the request counts at the end of the test show it.
        ad->recordImpression();
        EXPECT_TRUE(ad->hasRecordedImpression());

        // Tracking data of the wrong kind does not stop the ad from being made; it simply has no
        // urls and no actions.
        auto odd = std::make_shared<GADNativeAd>();
        ASSERT_TRUE(odd->initWithDictionaryOptions(Dictionary{{"tracking_urls_and_actions", "x"}}, {}));
        EXPECT_TRUE(odd->impressionTrackingURLs().empty());
        EXPECT_TRUE(odd->clickActions().empty());
    });
    // Waits for two pings in total, then for idle, so that a repeated ping would have arrived
    // before the two routes are counted one by one.
    sim.runUntil([&] { return requestsTo("/imp1") + requestsTo("/imp2") >= 2; }, 30);
    sim.runUntilIdle();
    EXPECT_EQ(requestsTo("/imp1"), 1u);
    EXPECT_EQ(requestsTo("/imp2"), 1u);
}

TEST_F(NativeAdBaseTest, ConfigurationsAndTheSupportPage) {
    struct Case {
        const char* name;
        Value configuration;
        bool found;
    };
    Dictionary adObject{{"type", "native"}, {"template_id", 2}};
    // Only the first entry of "ads" is considered: with a text first, the valid object after it is
    // not found. An extra entry after a valid first one does no harm.
    std::vector<Case> cases = {
        {"first of ads", Dictionary{{"ads", Array{adObject, Dictionary{}}}}, true},
        {"ads empty", Dictionary{{"ads", Array{}}}, false},
        {"ads not an array", Dictionary{{"ads", adObject}}, false},
        {"first not an object", Dictionary{{"ads", Array{Value("x"), adObject}}}, false},
        {"not an object", Value(Array{adObject}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto first = GADNativeAd::firstAdObjectInAdConfigurationDictionary(c.configuration);
        EXPECT_EQ(first.has_value(), c.found);
        if (first) {
            EXPECT_EQ(*first, adObject);
        }
    }

    const std::string builtIn = "https://mads.vozodo.com/mads/static/mad/sdk/native/native_ads.html";
    device.run([&] {
        auto defaults = NSUserDefaults::standardUserDefaults();
        EXPECT_EQ(GADNativeAd::supportHTMLURL()->absoluteString(), builtIn);
        // A stored value of another kind is passed over and the built-in address stays in force; a
        // stored url, as set last, replaces it.
        defaults->setObject(Value(7), kGADNativeAdSupportURLDefaultsKey);
        EXPECT_EQ(GADNativeAd::supportHTMLURL()->absoluteString(), builtIn);
        defaults->setObject(Value(""), kGADNativeAdSupportURLDefaultsKey);
        EXPECT_EQ(GADNativeAd::supportHTMLURL()->absoluteString(), builtIn);
        defaults->setObject(Value(server.url("/native_ads.html")), kGADNativeAdSupportURLDefaultsKey);
        EXPECT_EQ(GADNativeAd::supportHTMLURL()->absoluteString(), server.url("/native_ads.html"));
    });
}

TEST_F(NativeAdBaseTest, AClickSendsTheAdObjectAndItsEnvironmentToTheSupportPage) {
    std::shared_ptr<GADNativeAd> ad;
    std::shared_ptr<GADNativeAd> adapterMade;
    std::shared_ptr<GADAdView> adView;
    // U+2028 and U+2029 end a line in the page's script engine unless escaped.
    const std::string separated = "one\u2028two\u2029three";
    device.run([&] {
        adView = GADAdView::create(CGRectMake(0, 0, 320, 50));
        adView->loadHTMLStringBaseURL(kNativeClickPage, NSURL::URLWithString("https://ad.test/"));
        auto slot = std::make_shared<NativeClickSlot>();
        slot->setAdView(adView);
        ad = std::make_shared<GADNativeAd>();
        ASSERT_TRUE(ad->initWithDictionaryOptions(Dictionary{{"headline", separated}, {"template_id", 2}}, {}));
        ad->setSlot(slot);
        // Checked before adapterMade is given the same slot. The cast selects the part of the ad
        // that the slot holds as its delegate, whose address may differ from that of the ad
        // itself.
        EXPECT_EQ(slot->adEventDelegate().get(), static_cast<GADSlotAdEventDelegate*>(ad.get()));
        adapterMade = std::make_shared<GADNativeAd>();
        ASSERT_TRUE(adapterMade->initWithMediatedNativeAdOptions(std::make_shared<GADMediatedNativeAd>(), {}));
        adapterMade->setSlot(slot);
    });
    // The page has to finish loading first, because a click calls a function that the page's
    // script defines.
    sim.runUntilIdle();
    device.run([&] {
        // The one click of the three that must arrive. Its environment is laid at the top level of
        // the message, beside "ad" and "click", so x is read as heard[0]["x"].
        ad->performClickOnViewAssetNameEnvironment(nullptr, std::string("headline"),
                                                   Dictionary{{"x", 10}, {"has_custom_click_handler", true}});
        // A click without an asset name sends nothing to the page.
        ad->performClickOnViewAssetNameEnvironment(nullptr, std::nullopt, {});
        // An ad from an adapter sends nothing either, although it has the same slot and a named
        // asset.
        adapterMade->performClickOnViewAssetNameEnvironment(nullptr, std::string("icon"), {});
    });
    sim.runUntilIdle();
    std::string text;
    // The page's array is turned into text there, since evaluating a script gives back a string.
    device.run([&] { text = adView->stringByEvaluatingJavaScriptFromString("JSON.stringify(heard)"); });
    // The last argument turns exceptions off: text that is not JSON gives a discarded value, which
    // is no array, so the next check fails and prints the text.
    auto heard = nlohmann::json::parse(text, nullptr, false);
    ASSERT_TRUE(heard.is_array()) << text;
    ASSERT_EQ(heard.size(), 1u) << text;
    EXPECT_EQ(heard[0]["x"], 10);
    EXPECT_EQ(heard[0]["has_custom_click_handler"], true);
    // Equal to the text given at the start, so the escaping for the script is undone by the page
    // and the two separators arrive unchanged.
    EXPECT_EQ(heard[0]["ad"]["headline"], separated);
    EXPECT_EQ(heard[0]["ad"]["template_id"], 2);
    EXPECT_EQ(heard[0]["click"],
              (nlohmann::json{{"template", ""}, {"asset", "headline"}, {"sdk_version", "7.6.0"}}));
}

}  // namespace
