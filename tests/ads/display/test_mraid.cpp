#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/display/GADAdAppViewController.h"
#include "ads/display/GADAdURLStash.h"
#include "ads/display/GADAdView.h"
#include "ads/display/GADBrowserViewController.h"
#include "ads/display/GADMRAIDInterceptor.h"
#include "ads/display/GADViewController.h"
#include "ads/foundation/GADGeometry.h"
#include "ads/loading/GADAdServer.h"
#include "ads/loading/GADSlot.h"
#include "platform/assetslibrary/ALAssetsLibrary.h"
#include "platform/eventkit/EKEventEditViewController.h"
#include "platform/eventkit/EKEventStore.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSKeyValueObserving.h"
#include "platform/foundation/NSOperationQueue.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSURLConnection.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/foundation/NSURLResponse.h"
#include "platform/sim/LoopbackServer.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIPhotoAlbum.h"
#include "platform/webkit/UIWebView.h"
#include "tests/support/AtRendering.h"
#include "tests/support/BannerHost.h"
#include "tests/support/Finger.h"
#include "tests/support/InterstitialHost.h"

namespace {

using adstest::BannerHost;
using Strings = std::vector<std::string>;
using json = nlohmann::json;

std::shared_ptr<NSURL> mraidURL(const std::string& text) { return NSURL::URLWithString(text); }

// --- Canonical URLs and the enabled test ---

TEST(MRAIDStash, CanonicalURLs) {
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases{
        {std::nullopt, std::nullopt},
        {"http://ads.example/page", "http://ads.example:80/page"},
        {"http://ads.example/page/#frame", "http://ads.example:80/page"},
        {"https://ads.example/", "https://ads.example:80"},
        // Every occurrence of the host text, wherever it stands.
        {"https://ads.example/a?next=ads.example/b", "https://ads.example:80/a?next=ads.example:80/b"},
        {"https://ads.example:80/page/#frame", "https://ads.example:80/page/#frame"},
        {"https://ads.example:8080/page/", "https://ads.example:8080/page/"},
        {"mailto:ann@x.test", "mailto:ann@x.test"},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in.value_or("nil"));
        auto canonical = GADAdURLStash::canonicalURLForURL(in ? mraidURL(*in) : nullptr);
        EXPECT_EQ(canonical ? std::optional<std::string>(canonical->absoluteString()) : std::nullopt, out);
    }
}

// A phone whose ad page "https://ads.example/page" is stashed.
class InterceptorWorld {
public:
    InterceptorWorld() {
        device.run([&] {
            view = std::make_shared<UIView>();
            GADAdURLStash::add(mraidURL(kPage), view);
            GADMRAIDInterceptor::enableCanInitWithRequest();
        });
    }
    static std::shared_ptr<NSURLRequest> request(const std::string& target, std::optional<std::string> referer) {
        auto r = NSURLRequest::requestWithURL(mraidURL(target))->mutableCopy();
        r->setValueForHTTPHeaderField(referer, "Referer");
        return r;
    }
    template <class F>
    void run(F&& f) {
        device.run(f);
    }
    // What the URL loading system hands the page for the request.
    struct Load {
        std::optional<std::string> body;
        std::optional<std::string> mime;
        std::optional<NSError> error;
    };
    Load load(const std::string& target) {
        Load out;
        bool done = false;
        run([&] {
            NSURLConnection::sendAsynchronousRequest(
                request(target, kPage), NSOperationQueue::mainQueue(),
                [&](std::shared_ptr<NSURLResponse> response, std::optional<Data> data, std::optional<NSError> error) {
                    if (data) out.body = std::string(data->begin(), data->end());
                    if (response) out.mime = response->MIMEType();
                    out.error = error;
                    done = true;
                });
        });
        EXPECT_TRUE(sim.runUntil([&] { return done; }, 90));
        return out;
    }

    static constexpr const char* kPage = "https://ads.example/page";
    Simulator sim;
    Device& device = sim.addDevice();
    std::shared_ptr<UIView> view;
};

TEST(MRAIDInterceptor, TakesOnlyMRAIDScriptRequestsOfStashedPagesWhileEnabled) {
    struct Case {
        const char* name;
        std::string target;
        std::optional<std::string> referer;
        bool taken;
        std::function<void()> before = nullptr;
    };
    const std::string script = "https://ads.example/lib/mraid.js";
    const std::vector<Case> cases{
        {"the page's script", script, "https://ads.example/page", true},
        {"query and fragment", script + "?v=2#top", "https://ads.example/page", true},
        {"referer with a fragment", script, "https://ads.example/page#frame", true},
        {"referer with a trailing slash", script, "https://ads.example/page/", true},
        {"referer with the port, as canonical", script, "https://ads.example:80/page", true},
        {"referer with the port and a slash", script, "https://ads.example:80/page/", false},
        {"another page", script, "https://other.example/page", false},
        {"no referer", script, std::nullopt, false},
        {"upper case", "https://ads.example/lib/MRAID.JS", "https://ads.example/page", false},
        {"another name", "https://ads.example/lib/mraid.json", "https://ads.example/page", false},
        {"counter at 0", script, "https://ads.example/page", false, [] { GADMRAIDInterceptor::resetCanInitWithRequestCounter(); }},
        {"disallowed", script, "https://ads.example/page", false, [] { GADMRAIDInterceptor::disallow(); }},
        {"one disable too many", script, "https://ads.example/page", true,
         [] {
             GADMRAIDInterceptor::resetCanInitWithRequestCounter();
             GADMRAIDInterceptor::disableCanInitWithRequest();
             EXPECT_EQ(GADMRAIDInterceptor::enabledCount(), -1);
         }},
        {"the library's own script", script, "https://ads.example/page", false,
         [script] { GADMRAIDInterceptor::setBannerImplementationPath(script); }},
        {"empty stash", script, "https://ads.example/page", false,
         [] { GADAdURLStash::remove(mraidURL(InterceptorWorld::kPage)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InterceptorWorld w;
        w.run([&] {
            if (c.before) c.before();
            EXPECT_EQ(GADMRAIDInterceptor::canInitWithRequest(InterceptorWorld::request(c.target, c.referer)), c.taken);
            EXPECT_EQ(NSURLProtocol::classForRequest(InterceptorWorld::request(c.target, c.referer)).has_value(), c.taken);
        });
    }
}

TEST(MRAIDInterceptor, AnswersWithTheScriptOrFails) {
    struct Case {
        const char* name;
        std::function<void()> before;
        std::optional<std::string> body;  // nullopt: the load fails
        std::optional<NSError> error;     // the failure, when its code is fixed
    };
    const NSError noScript{NSCocoaErrorDomain, -1000, {}};
    const std::vector<Case> cases{
        {"the script of a page without a banner", [] {}, AdServer::mraidScript(), std::nullopt},
        {"no path from the server", [] { GADMRAIDInterceptor::setExpandedBannerImplementationPath(std::nullopt); },
         std::nullopt, noScript},
        {"a file path from the server",
         [] {
             const std::string file = NSTemporaryDirectory() + "/secret.txt";
             ASSERT_TRUE(writeToFile(Data{'s', 'e', 'c', 'r', 'e', 't'}, file, true));
             GADMRAIDInterceptor::setExpandedBannerImplementationPath(NSURL::fileURLWithPath(file)->absoluteString());
         },
         std::nullopt, noScript},
        {"a script that cannot be had",
         [] { GADMRAIDInterceptor::setExpandedBannerImplementationPath("https://nowhere.invalid/mraid_app.js"); },
         std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InterceptorWorld w;
        AdServer server{w.sim};
        std::vector<std::string> before;
        w.run([&] {
            c.before();
            before = {*GADMRAIDInterceptor::bannerImplementationPath(), *GADMRAIDInterceptor::interstitialImplementationPath()};
        });
        auto load = w.load("https://ads.example/lib/mraid.js");
        EXPECT_EQ(load.body, c.body);
        if (c.body) {
            EXPECT_EQ(load.mime, "application/javascript");
            EXPECT_EQ(server.requestsTo(GADMRAIDInterceptor::kExpandedBannerImplementationPath).size(), 1u);
        } else {
            ASSERT_TRUE(load.error);
            if (c.error) {
                EXPECT_EQ(*load.error, *c.error);
            } else {
                EXPECT_EQ(load.error->domain, NSURLErrorDomain);
            }
        }
        EXPECT_TRUE(server.requestsTo("/lib/mraid.js").empty()) << "never from the page's server";
        // A path taken away keeps the previous set of the library's own scripts.
        w.run([&] {
            for (const auto& own : before) EXPECT_TRUE(GADMRAIDInterceptor::urlIsAnImplementationPath(mraidURL(own)));
        });
    }
}

// --- The creative in a banner ---

// A banner host whose ad is our MRAID creative.
class MRAIDBanner : public BannerHost {
public:
    explicit MRAIDBanner(const std::string& pictureURL = {}, const std::string& refreshRate = {}) {
        serve(trackedAd(AdServer::mraidCreative(pictureURL.empty() ? server.url(AdServer::kPicturePath) : pictureURL),
                        refreshRate));
    }
    // The state events from the n-th event on: each name, with its state when it has one.
    Strings stateEvents(std::size_t from = 0) {
        Strings out;
        json all = events();
        for (std::size_t i = from; i < all.size(); ++i) {
            const std::string name = all[i]["name"];
            if (name == "onStateChanged") out.push_back(all[i]["message"]["state"]);
            if (name == "expanding" || name == "collapsed") out.push_back(name);
        }
        return out;
    }
    std::string pageState() {
        std::string state;
        run([&] { state = banner->adView()->stringByEvaluatingJavaScriptFromString("mraid.getState()"); });
        return state;
    }
    template <class C>
    std::shared_ptr<C> presented() {
        std::shared_ptr<C> c;
        run([&] { c = std::dynamic_pointer_cast<C>(controller->presentedViewController()); });
        return c;
    }
    // The screen a resized ad shows in: it is no modal one, the host's
    // controller presents nothing.
    std::shared_ptr<GADExpandedAdAppViewController> resizedScreen() {
        std::shared_ptr<GADExpandedAdAppViewController> c;
        run([&] {
            auto around = banner->adView()->superview();
            if (around) c = std::dynamic_pointer_cast<GADExpandedAdAppViewController>(around->nextResponder());
        });
        return c;
    }
    // The size the page heard right after the last "resized", without the
    // library's version and device.
    json resizedSize() {
        json size;
        bool resized = false;
        for (auto& e : events()) {
            if (e["name"] == "onStateChanged") resized = e["message"]["state"] == "resized";
            if (resized && e["name"] == "onSizeChanged") {
                size = e["message"];
                resized = false;
            }
        }
        if (size.is_object()) {
            size.erase("version");
            size.erase("device");
        }
        return size;
    }
    // Every MRAID event the page heard, in order.
    json events() {
        sim.runUntilIdle();
        std::string text;
        run([&] { text = banner->adView()->stringByEvaluatingJavaScriptFromString("JSON.stringify(ZIZE_mraidEvents)"); });
        json all = json::parse(text, nullptr, false);
        json mraid = json::array();
        if (!all.is_array()) return mraid;
        for (auto& e : all)
            if (e["name"] != "volume") mraid.push_back(e);
        return mraid;
    }
    json errors() {
        json out = json::array();
        for (auto& e : events())
            if (e["name"] == "onError") out.push_back({e["message"]["message"], e["message"]["action"]});
        return out;
    }
    // The page's resize properties, as the creative would set them.
    void setResizeProperties(const char* properties) {
        run([&] {
            banner->adView()->stringByEvaluatingJavaScriptFromString(std::string("mraid.setResizeProperties(") +
                                                                     properties + ")");
        });
    }
    // The page resizes with these properties at a tap; the screen it shows in.
    std::shared_ptr<GADExpandedAdAppViewController> resize(const char* properties) {
        setResizeProperties(properties);
        tap("resize");
        sim.advance(1);
        return resizedScreen();
    }
    // A person's tap on a button of the creative, a moment after it showed.
    void tap(const std::string& id) {
        sim.advance(1);
        run([&] { ASSERT_TRUE(banner->adView()->webView()->tap(id)); });
        sim.runUntilIdle();
    }
    std::shared_ptr<UIAlertView> alert() {
        std::shared_ptr<UIAlertView> a;
        run([&] { a = UIAlertView::topAlert(); });
        return a;
    }
};

TEST(MRAIDPage, TheCreativeGetsTheBannerScriptAndTheStartEvents) {
    MRAIDBanner host;
    ASSERT_TRUE(host.loadAndSettle());
    EXPECT_EQ(host.server.requestsTo(GADMRAIDInterceptor::kBannerImplementationPath).size(), 1u);
    EXPECT_TRUE(host.server.requestsTo("/ad/mraid.js").empty());
    const json screen = {{"width", 320}, {"height", 568}, {"maxSizeWidth", 320}, {"maxSizeHeight", 548},
                         {"isOrientationLandscape", "0"}};
    const json position = {{"width", 320}, {"height", 50}, {"x", 0}, {"y", 518}, {"version", "zize-sdk-i-v7.6.0"},
                           {"device", "iPhone5,1"}};
    // The first screen report comes from the position sample that MRAID's
    // start takes, the next two from the start itself and from starting to
    // listen for rotations; "calendar" is true before the person was asked.
    const json expected = {
        {{"name", "onScreenInfoChanged"}, {"message", screen}},
        {{"name", "onScreenInfoChanged"}, {"message", screen}},
        {{"name", "onScreenInfoChanged"}, {"message", screen}},
        {{"name", "onDeviceFeaturesReceived"},
         {"message", {{"sms", true}, {"tel", true}, {"calendar", true}, {"storePicture", true}, {"inlineVideo", true}}}},
        {{"name", "onReadyEventReceived"}, {"message", {{"js", "zize-sdk-i-v7.6.0"}}}},
        {{"name", "onSizeChanged"}, {"message", position}},
        {{"name", "onDefaultPositionReceived"}, {"message", position}},
    };
    EXPECT_EQ(host.events(), expected);
    host.run([&] {
        EXPECT_TRUE(host.banner->slot()->isMRAIDEnabled());
        EXPECT_EQ(GADMRAIDInterceptor::enabledCount(), 0) << "the load gave its enable back";
        EXPECT_EQ(host.banner->adView()->stringByEvaluatingJavaScriptFromString("mraid.getState()"), "default");
    });
}

TEST(MRAIDPage, VisibilityAndErrorsAreQueuedAndAPositionNeedsAWindow) {
    MRAIDBanner host;
    ASSERT_TRUE(host.loadAndSettle());
    const std::size_t before = host.events().size();
    host.run([&] {
        auto slot = host.banner->slot();
        slot->updateVisibility(true);
        slot->updateVisibility(false);
        // Neither the application frame nor the banner moved, and this view is in no window.
        slot->updatePositionFromView(std::make_shared<UIView>(CGRectMake(0, 0, 10, 10)));
        slot->handleErrorAction("Bad thing", "expand");
    });
    json events = host.events();
    ASSERT_GE(events.size(), before);
    events.erase(events.begin(), events.begin() + static_cast<long>(before));
    const json expected = {
        {{"name", "onAdVisibilityChanged"},
         {"message", {{"visible", "1"}, {"version", "zize-sdk-i-v7.6.0"}, {"device", "iPhone5,1"}}}},
        {{"name", "onAdVisibilityChanged"},
         {"message", {{"visible", "0"}, {"version", "zize-sdk-i-v7.6.0"}, {"device", "iPhone5,1"}}}},
        {{"name", "onError"},
         {"message", {{"message", "Bad thing"}, {"action", "expand"}, {"version", "zize-sdk-i-v7.6.0"}, {"device", "iPhone5,1"}}}},
    };
    EXPECT_EQ(events, expected);
    host.run([&] { EXPECT_EQ(host.banner->adView()->stringByEvaluatingJavaScriptFromString("String(mraid.isViewable())"), "false"); });
}

// A host on a small phone, its banner at the foot of the controller's view,
// with a creative that asks only whether it can be seen: the answer reaches
// it through the slot's samples and the SDK-core page, nothing else.
TEST(MRAIDPage, AShownBannerBecomesViewableThroughActiveViewAndLosesItOutsideTheWindow) {
    BannerHost host(
        "unit", [] { return GADBannerView::initWithAdSizeOrigin(kGADAdSizeBanner, CGPointMake(0, 430)); }, true,
        DeviceFacts{.systemVersion = "6.1", .screenWidth = 320, .screenHeight = 480});
    host.serve(host.trackedAd("<html><head><script src=\"mraid.js\"></script></head><body><script>\n"
                              "var ZIZE_viewable = [];\n"
                              "mraid.addEventListener('viewableChange', function (v) { ZIZE_viewable.push(v); });\n"
                              "</script></body></html>\n"));
    // What the creative heard, and what it reads now.
    auto heard = [&] {
        host.sim.advance(1);
        std::string text;
        host.run([&] {
            text = host.banner->adView()->stringByEvaluatingJavaScriptFromString(
                "JSON.stringify([ZIZE_viewable, mraid.isViewable(), mraid.getCurrentPosition()])");
        });
        return json::parse(text, nullptr, false);
    };
    const json onScreen = {{"x", 0}, {"y", 430}, {"width", 320}, {"height", 50}};
    ASSERT_TRUE(host.loadAndSettle());
    host.sim.advance(2);
    EXPECT_EQ(heard(), (json{{true}, true, onScreen}));

    // Scrolled below the window, then back.
    host.run([&] { host.banner->setFrame(CGRectMake(0, 480, 320, 50)); });
    EXPECT_EQ(heard(), (json{{true, false}, false, {{"x", 0}, {"y", 480}, {"width", 320}, {"height", 50}}}));
    host.run([&] { host.banner->setFrame(CGRectMake(0, 430, 320, 50)); });
    EXPECT_EQ(heard(), (json{{true, false, true}, true, onScreen}));
}

TEST(MRAIDPage, StorePicture) {
    struct Case {
        const char* name;
        std::string picturePath;
        std::optional<std::string> answer;  // the person's button
        std::optional<NSError> albumFailure;
        std::optional<std::string> error;  // what the page hears
    };
    const NSError full = NSError::make("ALAssetsLibraryErrorDomain", -3305, "The album is full.");
    const std::string picture = AdServer::kPicturePath;
    const std::vector<Case> cases{
        {"saved", picture, "Save", std::nullopt, std::nullopt},
        {"cancelled", picture, "Cancel", std::nullopt, std::nullopt},
        {"no image", AdServer::kNotAnImagePath, "Save", std::nullopt, "Failed to load %@. Error: (null)"},
        {"not found", "/img/missing.png", "Save", std::nullopt, "Failed to load %@. Error: (null)"},
        {"album failure", picture, "Save", full, "Failed to load %@. Error: The album is full."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MRAIDBanner host(std::string("https://") + kGADAdServerHost + c.picturePath);
        ASSERT_TRUE(host.loadAndSettle());
        const std::string pictureURL = host.server.url(c.picturePath);
        if (c.albumFailure) host.run([&] { UIPhotoAlbum::current()->simulateSaveFailure(*c.albumFailure); });
        host.tap("store");
        auto alert = host.alert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), "Permission");
        EXPECT_EQ(alert->message(), "The ad is requesting to save an image in your photo album.");
        EXPECT_EQ(alert->buttonTitles(), (Strings{"Cancel", "Save"}));
        // While the question is up, the page cannot stack another one, even
        // for another picture.
        host.run([&] { host.banner->adView()->stringByEvaluatingJavaScriptFromString("ZIZE_picture += '?again';"); });
        host.tap("store");
        host.run([&] {
            host.banner->adView()->stringByEvaluatingJavaScriptFromString("ZIZE_picture = ZIZE_picture.split('?')[0];");
        });
        host.run([&] { EXPECT_EQ(UIAlertView::visibleAlerts().size(), 1u); });
        host.run([&] { ASSERT_TRUE(alert->simulateTapButtonWithTitle(*c.answer)); });
        host.sim.advance(2);
        std::size_t saved = 0;
        host.run([&] { saved = ALAssetsLibraryDatabase::current()->savedPhotos()->assets.size(); });
        EXPECT_EQ(saved, c.name == std::string("saved") ? 1u : 0u);
        json errors = json::array();
        if (c.error) {
            std::string message = *c.error;
            message.replace(message.find("%@"), 2, pictureURL);
            errors.push_back({message, "storePicture"});
        }
        EXPECT_EQ(host.errors(), errors);
        EXPECT_EQ(host.server.requestsTo(c.picturePath).size(), c.answer == "Save" ? 1u : 0u);
        // A cancelled picture stays pending: the page cannot ask for it again.
        host.tap("store");
        host.run([&] { EXPECT_EQ(UIAlertView::visibleAlerts().size(), c.answer == "Cancel" ? 0u : 1u); });
    }
}

TEST(MRAIDPage, CreateCalendarEventSavesThePagesEvent) {
    MRAIDBanner host;
    ASSERT_TRUE(host.loadAndSettle());
    host.tap("calendar");
    ASSERT_TRUE(EKEventStore::isAccessPromptShown(host.device));
    ASSERT_TRUE(EKEventStore::simulateAccessAnswer(host.device, true));
    host.sim.advance(1);
    std::shared_ptr<EKEventEditViewController> editor;
    host.run([&] { editor = std::dynamic_pointer_cast<EKEventEditViewController>(host.controller->presentedViewController()); });
    ASSERT_TRUE(editor);
    host.run([&] { EXPECT_TRUE(editor->simulateComplete(EKEventEditViewActionSaved)); });
    host.sim.advance(1);
    auto saved = EKEventStore::calendarEvents(host.device);
    ASSERT_EQ(saved.size(), 1u);
    const auto& e = AdServer::kCalendarEvent;
    EXPECT_EQ(saved[0].title, e.description);
    EXPECT_EQ(saved[0].notes, e.summary);
    EXPECT_EQ(saved[0].location, e.location);
    EXPECT_EQ(saved[0].start, Date::fromUnix(1803920400));
    EXPECT_EQ(saved[0].end, Date::fromUnix(1803933000));
    EXPECT_EQ(host.errors(), json::array());
    EXPECT_EQ(host.publisher->transcript, (Strings{"received", "will present", "will dismiss", "did dismiss"}));
}


TEST(MRAIDPage, ExpandShowsTheAdViewFullScreenAndClosingPutsItBack) {
    for (const bool byButton : {false, true}) {
        SCOPED_TRACE(byButton ? "the close button" : "the page's close");
        MRAIDBanner host({}, "30");
        ASSERT_TRUE(host.loadAndSettle());
        const std::size_t before = host.events().size();
        std::shared_ptr<GADAdView> adView;
        host.run([&] { adView = host.banner->adView(); });
        host.tap("expand");
        host.sim.advance(1);
        auto expanded = host.presented<GADExpandedAdAppViewController>();
        ASSERT_TRUE(expanded);
        std::weak_ptr<UIImageView> still;
        EXPECT_EQ(host.stateEvents(before), (Strings{"expanding", "expanded"}));
        EXPECT_EQ(host.pageState(), "expanded");
        host.run([&] {
            EXPECT_EQ(expanded->adView(), adView);
            EXPECT_EQ(adView->superview(), expanded->view());
            still = expanded->renderedBanner();
            ASSERT_TRUE(expanded->renderedBanner());
            EXPECT_EQ(expanded->renderedBanner()->superview(), host.banner) << "a still image keeps the banner's place";
            EXPECT_TRUE(expanded->renderedBanner()->image());
        });
        EXPECT_EQ(host.publisher->transcript, (Strings{"received", "will present"}));
        EXPECT_EQ(host.server.requestsTo("/click").size(), 1u);
        // No refresh while the ad is expanded.
        host.sim.advance(45);
        EXPECT_EQ(host.adFetches(), 1u);

        const std::size_t expandedAt = host.events().size();
        if (byButton) {
            // A person's finger: under another view the close button is not pressed.
            host.run([&] { tapWhereSeenUnderACover(expanded->closeButton()); });
            host.sim.advance(1);
            EXPECT_EQ(host.presented<UIViewController>(), expanded);
            EXPECT_EQ(host.stateEvents(expandedAt), Strings{});
            host.run([&] { tapWhereSeen(expanded->closeButton()); });
        } else {
            host.tap("close");
        }
        host.sim.advance(1);
        EXPECT_EQ(host.stateEvents(expandedAt), (Strings{"collapsed", "default"}));
        EXPECT_EQ(host.pageState(), "default");
        EXPECT_EQ(host.presented<UIViewController>(), nullptr);
        host.run([&] {
            EXPECT_EQ(adView->superview(), host.banner);
            expanded.reset();
        });
        EXPECT_TRUE(still.expired()) << "the closed screen and its still image are gone";
        EXPECT_EQ(host.publisher->transcript, (Strings{"received", "will present", "will dismiss", "did dismiss"}));
        EXPECT_EQ(host.server.requestsTo("/click").size(), 1u);
        host.sim.advance(45);
        EXPECT_EQ(host.adFetches(), 2u) << "refresh resumed";
    }
}

// A refresh already under way when the ad takes the screen (an expand, a web
// app, the in-app browser) leaves the page on show alone: the publisher hears
// nothing of it, and the banner's next ad comes a full interval after the
// screen goes, as when no refresh was under way. A banner nobody expands
// refreshes on the dot.
TEST(MRAIDPage, ARefreshUnderWayWhenTheAdTakesTheScreenWaitsForTheScreenToGo) {
    enum class Screen { None, Expand, WebApp, Browser };
    struct Case {
        const char* name;
        Screen screen;
        double at;        // the person's tap, in seconds after the refresh timer was armed
        bool fetchIsOut;  // the refresh's ad fetch is then out at the server
    };
    const std::vector<Case> cases{
        {"no screen", Screen::None, 0, false},
        {"expand at 29.998", Screen::Expand, 29.998, false},
        {"expand at 29.999", Screen::Expand, 29.999, false},
        {"expand as the refresh fires", Screen::Expand, 30.000, false},
        {"expand at 30.100, the fetch out", Screen::Expand, 30.1, true},
        {"web app as the refresh fires", Screen::WebApp, 30.000, false},
        {"browser at 29.998", Screen::Browser, 29.998, false},
        {"browser as the refresh fires", Screen::Browser, 30.000, false},
        {"browser at 30.100, the fetch out", Screen::Browser, 30.1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MRAIDBanner host({}, "30");
        const std::string creative = c.screen == Screen::Browser
                                         ? AdServer::browserCreative()
                                         : AdServer::mraidCreative(host.server.url(AdServer::kPicturePath));
        const LoopbackResponse ad = host.trackedAd(creative, "30");
        host.serve(ad);
        ASSERT_TRUE(host.loadAndSettle());
        // Each callback with its time after the first timer was armed.
        double armed = 0;
        host.run([&] {
            ASSERT_TRUE(host.banner->slot()->reloadTimer());
            armed = host.banner->slot()->reloadTimer()->fireDate().unixTime() - host.sim.scheduler().wallClock() +
                    host.sim.now() - 30;
        });
        std::vector<std::pair<std::string, double>> heard;
        host.publisher->during = [&] { heard.emplace_back(host.publisher->transcript.back(), host.sim.now() - armed); };
        // The page on show, marked so that a replaced one shows.
        const auto pageMark = [&] {
            std::string mark;
            host.run([&] {
                mark = host.banner->adView()->stringByEvaluatingJavaScriptFromString("String(window.ZIZE_shown)");
            });
            return mark;
        };
        host.run([&] { host.banner->adView()->stringByEvaluatingJavaScriptFromString("window.ZIZE_shown = 'first'"); });

        if (c.screen == Screen::None) {
            host.sim.advance(armed + 61 - host.sim.now());
            ASSERT_EQ(heard.size(), 2u);
            for (std::size_t i = 0; i < heard.size(); ++i) {
                EXPECT_EQ(heard[i].first, "received");
                EXPECT_GE(heard[i].second, 30.0 * (i + 1));
                EXPECT_LT(heard[i].second, 30.0 * (i + 1) + 0.05);
            }
            EXPECT_EQ(host.adFetches(), 3u);
            continue;
        }

        // The refresh's answer waits at the server until the screen is up,
        // whatever the refresh had reached when the tap came.
        LoopbackResponse held = ad;
        held.hold = true;
        host.serve(held);
        host.sim.advance(armed + c.at - host.sim.now());
        if (c.fetchIsOut) {
            EXPECT_EQ(host.server.loopback().heldCount(), 1u);
        }
        host.serve(ad);
        const char* button = c.screen == Screen::Expand ? "expand" : c.screen == Screen::WebApp ? "webapp" : "browser";
        host.run([&] { ASSERT_TRUE(host.banner->adView()->webView()->tap(button)); });
        ASSERT_TRUE(host.sim.runUntil([&] { return host.publisher->count("will present") == 1; }, 1));
        host.server.loopback().releaseHeld();
        // Past the moments the refresh would have shown (at once, then a whole interval later).
        for (int ms = 0; ms < 20; ++ms) host.sim.advance(0.001);
        host.sim.advance(45);

        std::shared_ptr<GADViewController> screen = host.presented<GADViewController>();
        ASSERT_TRUE(screen);
        EXPECT_EQ(host.publisher->transcript, (Strings{"received", "will present"}));
        EXPECT_EQ(pageMark(), "first") << "the page on show stays";
        EXPECT_EQ(host.pageState(), c.screen == Screen::Browser ? "default" : "expanded");

        // The person closes the screen: the timer is armed once, from then.
        host.run([&] { screen->relinquishScreenWithCompletion(nullptr); });
        const double closed = host.sim.now() - armed;
        host.sim.advance(1);
        EXPECT_EQ(host.presented<UIViewController>(), nullptr);
        const std::size_t fetches = host.adFetches();
        host.sim.advance(28.9);
        EXPECT_EQ(host.adFetches(), fetches);
        EXPECT_EQ(pageMark(), "first");
        host.sim.advance(1);
        EXPECT_EQ(host.adFetches(), fetches + 1);
        EXPECT_EQ(host.publisher->transcript,
                  (Strings{"received", "will present", "will dismiss", "did dismiss", "received"}));
        ASSERT_FALSE(heard.empty());
        EXPECT_EQ(heard.back().first, "received");
        EXPECT_GE(heard.back().second, closed + 30);
        EXPECT_LT(heard.back().second, closed + 30.05);
        EXPECT_EQ(host.pageState(), "default");
        host.run([&] { screen.reset(); });
    }
}

TEST(MRAIDPage, AWebAppShowsItsPageOverTheBannerUntilThatPageCloses) {
    MRAIDBanner host;
    ASSERT_TRUE(host.loadAndSettle());
    const std::size_t before = host.events().size();
    host.tap("webapp");
    host.sim.advance(1);
    auto webApp = host.presented<GADSupplementalAdAppViewController>();
    ASSERT_TRUE(webApp);
    host.sim.runUntilIdle();
    EXPECT_EQ(host.server.requestsTo(AdServer::kWebAppPath).size(), 1u);
    EXPECT_EQ(host.server.requestsTo(GADMRAIDInterceptor::kExpandedBannerImplementationPath).size(), 1u)
        << "the web app's page gets the expanded script";
    EXPECT_EQ(host.stateEvents(before), (Strings{"expanded"}));
    EXPECT_EQ(host.pageState(), "expanded");
    host.run([&] {
        EXPECT_NE(webApp->adView(), host.banner->adView());
        EXPECT_EQ(webApp->slot(), host.banner->slot());
        EXPECT_EQ(host.banner->adView()->superview(), host.banner) << "the banner stays in place";
    });
    EXPECT_EQ(host.server.requestsTo("/click").size(), 1u);
    EXPECT_EQ(host.publisher->transcript, (Strings{"received", "will present"}));

    host.sim.advance(1);
    host.run([&] { ASSERT_TRUE(webApp->adView()->webView()->tap("close")); });
    host.sim.advance(1);
    EXPECT_EQ(host.presented<UIViewController>(), nullptr);
    // The modal give-back finishes twice, and the banner hears "default" each time.
    EXPECT_EQ(host.stateEvents(before), (Strings{"expanded", "default", "default"}));
    EXPECT_EQ(host.publisher->transcript, (Strings{"received", "will present", "will dismiss", "did dismiss"}));
}

// The page's resize rectangles, from the banner's top-left corner (the
// banner sits at y 538 of the window, 518 of the host's view below the
// status bar).
const char* const kTallResize = "{width: 320, height: 250, offsetX: 0, offsetY: -200}";
const char* const kWideResize = "{width: 300, height: 100, offsetX: 10, offsetY: -100}";
const char* const kNarrowResize = "{width: 20, height: 100, offsetX: 0, offsetY: -60}";

TEST(MRAIDPage, ResizeShowsTheAdOverItsRectangleAndTheHostAroundIt) {
    // What follows the first resize: another resize (taken or refused), an
    // expand, or nothing; then the close square closes the resized ad.
    enum class Then { Nothing, ResizeAgain, RefusedResize, Expand };
    struct Case {
        const char* name;
        Then then;
        Strings states;       // after the first resize
        json errors;          // the page's errors
        CGRect frame;         // the resized ad's rectangle in the window at the end
    };
    const std::string refused = std::string("Received invalid resize properties ");
    const std::vector<Case> cases{
        {"resize, close", Then::Nothing, {"resized", "default"}, json::array(), CGRectMake(0, 338, 320, 250)},
        {"resize again", Then::ResizeAgain, {"resized", "resized", "default"}, json::array(), CGRectMake(10, 438, 300, 100)},
        {"refused resize", Then::RefusedResize, {"resized", "resized", "default"}, json::array({"setResizeProperties"}),
         CGRectMake(0, 338, 320, 250)},
        {"expand from resized", Then::Expand, {"resized", "expanding", "expanded", "collapsed", "default"}, json::array(),
         CGRectMake(0, 338, 320, 250)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MRAIDBanner host;
        ASSERT_TRUE(host.loadAndSettle());
        const std::size_t before = host.events().size();
        auto resized = host.resize(kTallResize);
        ASSERT_TRUE(resized);
        EXPECT_EQ(host.resizedSize(), (json{{"width", 320}, {"height", 250}})) << "after \"resized\", the size alone";
        EXPECT_EQ(host.pageState(), "resized");
        EXPECT_EQ(host.server.requestsTo("/click").size(), 1u);
        host.run([&] {
            auto view = resized->view();
            EXPECT_EQ(host.banner->adView()->superview(), view);
            EXPECT_EQ(view->convertRectToView(view->bounds(), nullptr), CGRectMake(0, 338, 320, 250));
            EXPECT_EQ(host.window->hitTestWithEvent(CGPointMake(160, 100), nullptr), host.controller->view())
                << "the host stays touchable above the resized ad";
            auto inside = host.window->hitTestWithEvent(CGPointMake(160, 400), nullptr);
            EXPECT_TRUE(inside && inside->isDescendantOfView(view.get()));
        });

        std::shared_ptr<GADExpandedAdAppViewController> expanded;
        const std::size_t resizedAt = host.events().size();
        switch (c.then) {
            case Then::Nothing: break;
            case Then::ResizeAgain:
            case Then::RefusedResize: {
                host.setResizeProperties(c.then == Then::ResizeAgain ? kWideResize : kNarrowResize);
                host.tap("resize");
                host.sim.advance(1);
                EXPECT_EQ(host.stateEvents(resizedAt), Strings{"resized"});
                EXPECT_EQ(host.resizedSize(), (c.then == Then::ResizeAgain ? json{{"width", 300}, {"height", 100}}
                                                                               : json{{"width", 20}, {"height", 100}}))
                    << "the page hears the size it asked for, taken or not";
                EXPECT_EQ(host.resizedScreen(), resized) << "no second screen";
                break;
            }
            case Then::Expand: {
                host.tap("expand");
                host.sim.advance(1);
                expanded = host.presented<GADExpandedAdAppViewController>();
                ASSERT_TRUE(expanded);
                EXPECT_NE(expanded, resized);
                EXPECT_EQ(host.pageState(), "expanded");
                // The resized screen, left empty, went as the expanded one
                // came up; the takeover goes on.
                host.run([&] {
                    EXPECT_EQ(resized->retainCycle(), nullptr);
                    EXPECT_EQ(resized->view()->window(), nullptr);
                    EXPECT_EQ(host.banner->adView()->superview(), expanded->view());
                });
                EXPECT_EQ(host.publisher->transcript, (Strings{"received", "will present"}));
                host.run([&] { tapWhereSeen(expanded->closeButton()); });
                host.sim.advance(1);
                EXPECT_EQ(host.presented<UIViewController>(), nullptr);
                // The ad view goes back where it was before either screen.
                host.run([&] { EXPECT_EQ(host.banner->adView()->superview(), host.banner); });
                EXPECT_EQ(host.pageState(), "default");
                break;
            }
        }
        if (c.then != Then::Expand) {
            host.run([&] {
                auto view = resized->view();
                EXPECT_EQ(view->convertRectToView(view->bounds(), nullptr), c.frame);
            });
        }
        json errors = json::array();
        for (auto& e : host.errors()) {
            EXPECT_EQ(e[0].get<std::string>().rfind(refused, 0), 0u) << e;
            errors.push_back(e[1]);
        }
        EXPECT_EQ(errors, c.errors);

        // The close square, transparent since the page draws its own, under
        // the person's finger; after an expand nothing is left to close. A
        // view over it keeps the finger from it.
        if (c.then != Then::Expand) {
            host.run([&] { tapWhereSeenUnderACover(resized->closeButton()); });
            host.sim.advance(1);
            EXPECT_EQ(host.resizedScreen(), resized);
            EXPECT_EQ(host.pageState(), "resized");
            host.run([&] { tapWhereSeen(resized->closeButton()); });
        }
        host.sim.advance(1);
        EXPECT_EQ(host.presented<UIViewController>(), nullptr);
        EXPECT_EQ(host.stateEvents(before), c.states);
        EXPECT_EQ(host.pageState(), "default");
        host.run([&] { EXPECT_EQ(host.banner->adView()->superview(), host.banner); });
        EXPECT_EQ(host.publisher->transcript, (Strings{"received", "will present", "will dismiss", "did dismiss"}));
        std::weak_ptr<GADExpandedAdAppViewController> gone = resized;
        host.run([&] {
            resized.reset();
            expanded.reset();
        });
        EXPECT_TRUE(gone.expired()) << "the closed screen is let go";
        EXPECT_EQ(host.stateEvents(before), c.states) << "and reports nothing more";
    }
}

TEST(MRAIDPage, AnExpandFromAResizedAdLeavesNoResizedScreenBehindWhereverTheBannerIs) {
    // A banner straight on the window stays there under the full screen;
    // one in the host's view leaves the window with it.
    for (const bool onWindow : {false, true}) {
        SCOPED_TRACE(onWindow ? "banner on the window" : "banner in the host's view");
        MRAIDBanner host;
        if (onWindow) {
            host.run([&] {
                host.banner->removeFromSuperview();
                host.window->addSubview(host.banner);
            });
        }
        ASSERT_TRUE(host.loadAndSettle());
        const std::size_t before = host.events().size();
        auto resized = host.resize(kTallResize);
        ASSERT_TRUE(resized);
        host.tap("expand");
        host.sim.advance(1);
        auto expanded = host.presented<GADExpandedAdAppViewController>();
        ASSERT_TRUE(expanded);
        host.run([&] {
            EXPECT_EQ(resized->retainCycle(), nullptr) << "the empty resized screen went";
            EXPECT_EQ(resized->view()->window(), nullptr);
        });
        host.tap("close");
        host.sim.advance(1);
        EXPECT_EQ(host.presented<UIViewController>(), nullptr);
        EXPECT_EQ(host.stateEvents(before), (Strings{"resized", "expanding", "expanded", "collapsed", "default"}));
        EXPECT_EQ(host.pageState(), "default");
        EXPECT_EQ(host.publisher->transcript, (Strings{"received", "will present", "will dismiss", "did dismiss"}));
        host.run([&] {
            EXPECT_EQ(host.banner->adView()->superview(), host.banner);
            auto where = host.banner->convertPointToView(CGPointMake(160, -100), nullptr);
            auto hit = host.window->hitTestWithEvent(where, nullptr);
            EXPECT_FALSE(hit && hit->isDescendantOfView(resized->view().get())) << "nothing unseen over the host";
        });
        std::weak_ptr<GADExpandedAdAppViewController> gone = resized, goneExpanded = expanded;
        host.run([&] {
            resized.reset();
            expanded.reset();
        });
        EXPECT_TRUE(gone.expired());
        EXPECT_TRUE(goneExpanded.expired());
    }
}

TEST(MRAIDPage, AResizeTheScreenHasNoRoomForShowsNothingAndTellsThePage) {
    MRAIDBanner host;
    ASSERT_TRUE(host.loadAndSettle());
    const std::size_t before = host.events().size();
    host.setResizeProperties(kNarrowResize);
    host.tap("resize");
    host.sim.advance(1);
    EXPECT_EQ(host.presented<UIViewController>(), nullptr);
    const json errors = host.errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0][0].get<std::string>().rfind("Received invalid resize properties ", 0), 0u) << errors;
    EXPECT_EQ(errors[0][1], "setResizeProperties");
    // The screen never shown reports no end as it goes away; the page stays
    // where it was.
    EXPECT_EQ(host.stateEvents(before), Strings{});
    EXPECT_EQ(host.resizedScreen(), nullptr);
    EXPECT_EQ(host.pageState(), "default");
    EXPECT_EQ(host.publisher->transcript, (Strings{"received"}));
    EXPECT_EQ(host.server.requestsTo("/click").size(), 1u) << "the click counts all the same";
}

TEST(MRAIDPage, OrientationPropertiesOfAnExpandedAd) {
    struct Case {
        const char* properties;  // the page's argument
        unsigned mask;
        bool invalid;
    };
    const std::vector<Case> cases{
        {"{allowOrientationChange: true, forceOrientation: 'portrait'}", 30, false},
        {"{allowOrientationChange: false, forceOrientation: 'portrait'}", 6, false},
        {"{allowOrientationChange: false, forceOrientation: 'none'}", 6, false},
        {"{allowOrientationChange: false, forceOrientation: 'landscape'}", 24, false},
        {"{allowOrientationChange: false, forceOrientation: 'sideways'}", 24, true},
        {"{allowOrientationChange: false}", 24, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.properties);
        MRAIDBanner host;
        ASSERT_TRUE(host.loadAndSettle());
        // In the host's own controller the page cannot turn anything.
        host.run([&] {
            host.banner->adView()->stringByEvaluatingJavaScriptFromString(std::string("mraid.setOrientationProperties(") +
                                                                          c.properties + ")");
        });
        EXPECT_EQ(host.errors(), json::array());
        host.tap("expand");
        host.sim.advance(1);
        auto expanded = host.presented<GADExpandedAdAppViewController>();
        ASSERT_TRUE(expanded);
        host.run([&] {
            host.banner->adView()->stringByEvaluatingJavaScriptFromString(std::string("mraid.setOrientationProperties(") +
                                                                          c.properties + ")");
        });
        host.sim.advance(2);
        host.run([&] {
            EXPECT_EQ(expanded->supportedInterfaceOrientations(), c.mask);
            // Good properties turn the interface to an orientation they allow;
            // bad ones turn nothing.
            const long now = static_cast<long>(UIApplication::sharedApplication()->statusBarOrientation());
            EXPECT_EQ(now == 1, c.invalid || GADOrientationMaskContainsOrientation(c.mask, 1));
            if (!c.invalid) {
                EXPECT_TRUE(GADOrientationMaskContainsOrientation(c.mask, now));
            }
            EXPECT_EQ(expanded->presentedViewController(), nullptr);
        });
        EXPECT_EQ(host.errors(), c.invalid ? json::array({{"Received invalid orientation properties", "setOrientationProperties"}})
                                           : json::array());
        // A screen on screen keeps itself: it goes only when closed.
        host.run([&] { expanded->closeButtonPressed(); });
        host.sim.advance(1);
    }
}

// A creative written against the public MRAID 2.0 calls: it peeks by
// resizing, resizes again, then expands with its own close control, each
// from a person's tap.
TEST(MRAIDPage, TheScriptGivesACreativeRepeatedResizesExpandPropertiesAndItsOwnCloseControl) {
    // How the creative asks for its own close control before expanding.
    const std::vector<std::pair<const char*, const char*>> cases{
        {"useCustomClose", "mraid.useCustomClose(true);"},
        {"expand properties", "var p = mraid.getExpandProperties(); p.useCustomClose = true; p.isModal = false;\n"
                              "mraid.setExpandProperties(p);"},
    };
    for (const auto& [name, customClose] : cases) {
        SCOPED_TRACE(name);
        MRAIDBanner host;
        host.serve(host.trackedAd(std::string(
                                      "<html><head><script src=\"mraid.js\"></script></head><body>\n"
                                      "<button id=\"peek\">Peek</button> <button id=\"more\">More</button> "
                                      "<button id=\"done\">Done</button>\n<script>\n"
                                      "var ZIZE_states = [];\n"
                                      "var ZIZE_sizes = [];\n"
                                      "mraid.addEventListener('sizeChange', function (w, h) { ZIZE_sizes.push([w, h]); });\n"
                                      "var ZIZE_peeks = [{width: 320, height: 250, offsetX: 0, offsetY: -200},\n"
                                      "                  {width: 300, height: 100, offsetX: 10, offsetY: -100}];\n"
                                      "mraid.addEventListener('stateChange', function (s) { ZIZE_states.push(s); });\n"
                                      "document.getElementById('peek').addEventListener('click', function () {\n"
                                      "  mraid.setResizeProperties(ZIZE_peeks.shift());\n"
                                      "  mraid.resize();\n"
                                      "});\n"
                                      "document.getElementById('more').addEventListener('click', function () {\n") +
                                  customClose +
                                  "\n  mraid.expand();\n"
                                  "});\n"
                                  "document.getElementById('done').addEventListener('click', function () { mraid.close(); });\n"
                                  "</script></body></html>\n"));
        ASSERT_TRUE(host.loadAndSettle());
        auto read = [&](const std::string& script) {
            std::string text;
            host.run([&] { text = host.banner->adView()->stringByEvaluatingJavaScriptFromString("JSON.stringify(" + script + ")"); });
            return json::parse(text, nullptr, false);
        };
        EXPECT_EQ(read("mraid.getExpandProperties()"),
                  (json{{"width", 320}, {"height", 568}, {"useCustomClose", false}, {"isModal", true}}));
        EXPECT_EQ(read("mraid.getOrientationProperties()"),
                  (json{{"allowOrientationChange", true}, {"forceOrientation", "none"}}));

        host.tap("peek");
        host.sim.advance(1);
        host.tap("peek");
        host.sim.advance(1);
        EXPECT_EQ(read("ZIZE_states"), (json{"default", "resized", "resized"}));
        EXPECT_EQ(host.resizedSize(), (json{{"width", 300}, {"height", 100}}));
        // Once per size, and the place is the resized ad's, below the status bar.
        EXPECT_EQ(read("[ZIZE_sizes, mraid.getCurrentPosition()]"),
                  (json{{{320, 50}, {320, 250}, {300, 100}}, {{"x", 10}, {"y", 418}, {"width", 300}, {"height", 100}}}));

        host.tap("more");
        host.sim.advance(1);
        auto expanded = host.presented<GADExpandedAdAppViewController>();
        ASSERT_TRUE(expanded);
        host.run([&] { EXPECT_TRUE(expanded->useCustomClose()); });
        EXPECT_EQ(read("mraid.getExpandProperties()"),
                  (json{{"width", 320}, {"height", 568}, {"useCustomClose", true}, {"isModal", true}}));
        EXPECT_EQ(read("ZIZE_states"), (json{"default", "resized", "resized", "expanded"}));

        host.tap("done");
        host.sim.advance(1);
        EXPECT_EQ(host.presented<UIViewController>(), nullptr);
        EXPECT_EQ(read("ZIZE_states"), (json{"default", "resized", "resized", "expanded", "default"}));
        host.run([&] { expanded.reset(); });
    }
}

// A clip the creative plays from a tap opens in the library's browser.
TEST(MRAIDPage, PlayVideoFromATapOpensTheClip) {
    MRAIDBanner host;
    const std::string clip = host.server.url("/clip.mp4");
    host.serve(host.trackedAd("<html><head><script src=\"mraid.js\"></script></head><body>\n"
                              "<button id=\"watch\">Watch</button>\n<script>\n"
                              "document.getElementById('watch').addEventListener('click', function () {\n"
                              "  mraid.playVideo('" + clip + "');\n"
                              "});\n"
                              "</script></body></html>\n"));
    ASSERT_TRUE(host.loadAndSettle());
    host.tap("watch");
    host.sim.advance(1);
    auto browser = host.presented<GADBrowserViewController>();
    EXPECT_TRUE(browser);
    EXPECT_EQ(host.server.requestsTo("/clip.mp4").size(), 1u);
    host.run([&] { browser.reset(); });
}

}  // namespace

// --- Clicks and screens of the ad on show ---

namespace {

std::string landingURL() { return std::string("https://") + kGADAdServerHost + AdServer::kLandingPath; }

// An MRAID creative whose link "go" leads to the landing page, whose button
// "expand" expands it and whose button "app" opens another application.
std::string mraidLinkCreative() {
    return "<html><head><script src=\"mraid.js\"></script></head><body>\n<a id=\"go\" href=\"" + landingURL() +
           "\">Visit</a> <button id=\"expand\">More</button> <button id=\"app\">App</button>\n<script>\n"
           "document.getElementById('expand').addEventListener('click', function () { mraid.expand(); });\n"
           "document.getElementById('app').addEventListener('click', function () { mraid.open('other-app://x'); });\n"
           "</script></body></html>\n";
}

std::shared_ptr<UIViewController> presentedOver(AdServerHost& host, const std::shared_ptr<UIViewController>& screen) {
    std::shared_ptr<UIViewController> over;
    host.run([&] { over = screen->presentedViewController(); });
    return over;
}

// Every screen of the library over `root` is given back, the topmost first.
void giveBackScreens(AdServerHost& host, const std::shared_ptr<UIViewController>& root) {
    for (bool more = true; more;) {
        host.run([&] {
            std::shared_ptr<UIViewController> top = root;
            while (top->presentedViewController()) top = top->presentedViewController();
            auto screen = std::dynamic_pointer_cast<GADViewController>(top);
            more = screen != nullptr;
            if (screen) screen->relinquishScreenWithCompletion(nullptr);
        });
        host.sim.advance(1);
    }
}

}  // namespace

// The ad on show keeps its clicks and its kind while the banner's next ad is
// fetched: each tap counts once whenever it comes, and an ad expanded in that
// time keeps counting, its links opening the in-app browser.
TEST(MRAIDPage, TapsWhileTheNextAdIsFetchedCountAsTheyDoBefore) {
    enum class Road { Link, App, Expand };
    for (const bool fetchOut : {false, true}) {
        for (const Road road : {Road::Link, Road::App, Road::Expand}) {
            const char* button = road == Road::Link ? "go" : road == Road::App ? "app" : "expand";
            SCOPED_TRACE(std::string(button) + (fetchOut ? ", the next ad's fetch out" : ", 10 s before the refresh"));
            MRAIDBanner host({}, "30");
            const LoopbackResponse ad = host.trackedAd(mraidLinkCreative(), "30");
            host.serve(ad);
            host.run([] { UIApplication::sharedApplication()->installURLScheme("other-app"); });
            ASSERT_TRUE(host.loadAndSettle());
            const double fires = host.refreshDue();
            ASSERT_GT(fires, 0);
            if (fetchOut) {
                ASSERT_TRUE(host.holdTheNextFetch(ad));
            } else {
                host.sim.advance(fires - 11 - host.sim.now());
            }
            host.tap(button);  // a second after
            host.sim.advance(1);
            EXPECT_EQ(host.server.requestsTo("/click").size(), 1u);
            auto screen = host.presented<GADViewController>();
            switch (road) {
            case Road::Link:
                EXPECT_TRUE(std::dynamic_pointer_cast<GADBrowserViewController>(screen)) << "the in-app browser";
                EXPECT_EQ(host.publisher->transcript, (Strings{"received", "will present"}));
                break;
            case Road::App:
                EXPECT_EQ(host.publisher->transcript, (Strings{"received", "will leave"}));
                break;
            case Road::Expand:
                ASSERT_TRUE(std::dynamic_pointer_cast<GADExpandedAdAppViewController>(screen));
                EXPECT_EQ(host.pageState(), "expanded");
                // A link of the expanded ad counts once more and opens over it.
                host.tap("go");
                host.sim.advance(1);
                EXPECT_EQ(host.server.requestsTo("/click").size(), 2u);
                EXPECT_TRUE(std::dynamic_pointer_cast<GADBrowserViewController>(presentedOver(host, screen)));
                EXPECT_EQ(host.pageState(), "expanded") << "the expanded page stays";
                break;
            }
            host.server.loopback().releaseHeld();
            giveBackScreens(host, host.controller);
            host.run([&] { screen.reset(); });
        }
    }
}

// A creative written with handler attributes, as many are: a person's tap
// on each element opens or expands the ad through the library, one click
// each, and the expanding link's own "#" is never asked for.
TEST(MRAIDPage, ACreativesHandlerAttributesOpenAndExpandItWithOneTapEach) {
    for (const bool expand : {false, true}) {
        SCOPED_TRACE(expand ? "expand" : "open");
        MRAIDBanner host;
        host.serve(host.trackedAd(AdServer::handlerAttributeCreative()));
        host.run([] { UIApplication::sharedApplication()->installURLScheme("other-app"); });
        ASSERT_TRUE(host.loadAndSettle());
        std::shared_ptr<UIWebView> web;
        host.run([&] {
            web = host.banner->adView()->webView();
            web->clearJournal();
        });
        host.tap(expand ? "expand" : "app");
        host.sim.advance(1);
        EXPECT_EQ(host.server.requestsTo("/click").size(), 1u);
        if (expand) {
            EXPECT_TRUE(host.presented<GADExpandedAdAppViewController>());
            EXPECT_EQ(host.pageState(), "expanded");
            EXPECT_EQ(host.publisher->transcript, (Strings{"received", "will present"}));
            for (const auto& n : web->navigations()) EXPECT_NE(n.type, UIWebViewNavigationTypeLinkClicked) << n.url;
        } else {
            EXPECT_EQ(host.publisher->transcript, (Strings{"received", "will leave"}));
            host.run([] {
                const auto& opened = UIApplication::sharedApplication()->openedURLs();
                ASSERT_EQ(opened.size(), 1u);
                EXPECT_EQ(opened[0]->absoluteString(), AdServer::kOtherAppURL);
            });
        }
        giveBackScreens(host, host.controller);
        host.run([&] { web.reset(); });
    }
}

namespace {

// An MRAID ad that names itself and is tracked as `name`; `slow`: its page
// finishes only once the server gives a script it holds.
LoopbackResponse namedMRAIDAd(BannerHost& host, const std::string& name, bool slow = false) {
    std::string html = mraidLinkCreative();
    html.replace(html.find("<body>"), 6, "<body><script>var ZIZE_ad = '" + name + "';</script>");
    if (slow) {
        LoopbackResponse held;
        held.hold = true;
        held.body = "var ZIZE_late = 1;";
        host.server.loopback().route("/held.js", held);
        html.replace(html.find("</body>"), 0, "<script src='" + host.server.url("/held.js") + "'></script>");
    }
    LoopbackResponse r = AdServer::standardAd(html);
    r.headers.push_back({"X-Zize-Tracking-Urls", host.server.impressionURL(name)});
    r.headers.push_back({"X-Zize-Click-Tracking-Urls", host.server.clickURL(name)});
    r.headers.push_back({"X-Zize-Refresh-Rate", "30"});
    return r;
}

// A person taps `button` on the ad on show in the turn the banner's next
// answer is handled. A page's message leaves it a turn after the tap: this
// one reaches the ad view once the next page has been handed to the web
// view, before that page starts there. (A tap a turn later is lost with the
// old page, which the new one replaces first.) False when no answer came by
// 10 s after the refresh due at `fires`.
bool tapAsTheNextAnswerArrives(MRAIDBanner& host, const std::string& button, double fires) {
    auto web = host.banner->adView()->webView();
    auto watch = std::make_shared<adstest::AtRendering>();
    bool tapped = false;
    watch->act = [&] { tapped = web->tap(button); };
    auto slot = host.banner->slot();
    host.run([&] { NSAddObserverForKeyPath(slot, watch, "state", 0, nullptr); });
    const bool ran = host.sim.runUntil([&] { return tapped; }, fires + 10 - host.sim.now());
    host.run([&] { NSRemoveObserverForKeyPath(slot.get(), watch.get(), "state", nullptr); });
    return ran;
}

// The names of the ads pinged at `path`, in order.
Strings pingedAds(const BannerHost& host, const std::string& path) {
    Strings names;
    for (const auto& request : host.server.requestsTo(path)) {
        const auto at = request.target.find("n=");
        names.push_back(at == std::string::npos ? std::string() : request.target.substr(at + 2));
    }
    return names;
}

}  // namespace

// A person expands the banner's ad as its next ad arrives: the tap is the
// tapped page's ad's (its click ping, its page expanded), the next ad's load
// ends once, received, and each ad shown has its impression; as when the
// tap comes well before the refresh. A tap on the ad on show as the answer
// arrives leaves the next ad to come once the screen has gone; a tap on the
// next ad's page while it still renders expands that ad, which is received.
TEST(MRAIDPage, AnExpandAsTheNextAdArrivesIsTheTappedAdsOwn) {
    enum class When { TenSecondsBefore, AtTheAnswer, DuringTheRender };
    struct Row {
        const char* name;
        When when;
        const char* tapped;
        Strings heard;
    };
    const Strings afterTheScreen{"received", "will present", "will dismiss", "did dismiss", "received"};
    const std::vector<Row> rows{
        {"10 s before the refresh", When::TenSecondsBefore, "first", afterTheScreen},
        {"the ad on show, in the turn the next ad's answer arrives", When::AtTheAnswer, "first", afterTheScreen},
        {"the next ad, while its creative renders", When::DuringTheRender, "second",
         {"received", "will present", "received", "will dismiss", "did dismiss"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MRAIDBanner host;
        host.serve(namedMRAIDAd(host, "first"));
        ASSERT_TRUE(host.loadAndSettle());
        const double fires = host.refreshDue();
        ASSERT_GT(fires, 0);
        host.serve(namedMRAIDAd(host, "second", row.when == When::DuringTheRender));
        auto web = host.banner->adView()->webView();
        if (row.when == When::TenSecondsBefore) {
            host.sim.advance(fires - 11 - host.sim.now());
            host.tap("expand");  // a second after
        } else if (row.when == When::AtTheAnswer) {
            ASSERT_TRUE(tapAsTheNextAnswerArrives(host, "expand", fires));
        } else {
            ASSERT_TRUE(host.sim.runUntil([&] { return host.server.loopback().heldCount() == 1; },
                                          fires + 10 - host.sim.now()));
            host.sim.runUntilIdle();
            host.run([&] { ASSERT_TRUE(web->tap("expand")); });
            host.sim.advance(1);
            host.server.loopback().releaseHeld();
        }
        host.sim.advance(1);
        auto screen = host.presented<GADExpandedAdAppViewController>();
        ASSERT_TRUE(screen);
        std::string shown;
        host.run([&] { shown = host.banner->adView()->stringByEvaluatingJavaScriptFromString("ZIZE_ad"); });
        EXPECT_EQ(shown, row.tapped) << "the expanded page is the tapped ad's";
        EXPECT_EQ(pingedAds(host, "/click"), Strings{row.tapped});

        host.sim.advance(5);
        host.run([&] { screen->closeButtonPressed(); });
        host.sim.runUntil([&] { return host.publisher->transcript.size() >= 5; }, 90);
        host.sim.advance(1);
        EXPECT_EQ(host.publisher->transcript, row.heard);
        host.run([&] { shown = host.banner->adView()->stringByEvaluatingJavaScriptFromString("ZIZE_ad"); });
        EXPECT_EQ(shown, "second");
        EXPECT_EQ(pingedAds(host, "/imp"), (Strings{"first", "second"}));
        EXPECT_EQ(pingedAds(host, "/click"), Strings{row.tapped});
        host.run([&] { screen.reset(); });
    }
}

// A person taps a link, or a link to another application, on the ad on show
// in the turn the banner's next ad's answer arrives: the click is the tapped
// ad's (its ping, its screen or departure), once; the next ad still comes
// once the person is back.
TEST(MRAIDPage, ALinkTappedAsTheNextAdArrivesIsTheTappedAdsClick) {
    struct Row {
        const char* name;
        const char* button;
        const char* heard;
    };
    const std::vector<Row> rows{
        {"a link", "go", "will present"},
        {"a link to another application", "app", "will leave"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MRAIDBanner host;
        host.run([] { UIApplication::sharedApplication()->installURLScheme("other-app"); });
        host.serve(namedMRAIDAd(host, "first"));
        ASSERT_TRUE(host.loadAndSettle());
        const double fires = host.refreshDue();
        ASSERT_GT(fires, 0);
        host.serve(namedMRAIDAd(host, "second"));
        ASSERT_TRUE(tapAsTheNextAnswerArrives(host, row.button, fires));
        host.sim.advance(1);
        EXPECT_EQ(pingedAds(host, "/click"), Strings{"first"}) << "the tapped ad's click";
        EXPECT_EQ(host.publisher->count(row.heard), 1);

        giveBackScreens(host, host.controller);
        host.run([] { UIApplication::sharedApplication()->simulateEnterForeground(); });
        host.sim.runUntil([&] { return host.publisher->count("received") == 2; }, 90);
        host.sim.advance(1);
        EXPECT_EQ(host.publisher->count("received"), 2);
        EXPECT_EQ(pingedAds(host, "/imp"), (Strings{"first", "second"}));
        EXPECT_EQ(pingedAds(host, "/click"), Strings{"first"});
        EXPECT_EQ(host.publisher->count(row.heard), 1);
    }
}

// One tap on a link of an ad on the library's own screen is one click: one
// ping, and an interstitial's publisher hears it once, whichever road the
// link takes (the in-app browser for an MRAID ad, the page itself otherwise).
TEST(MRAIDPage, ALinkOnTheLibrarysOwnScreenCountsOneClick) {
    const std::string plain = "<html><body><a id=\"go\" href=\"" + landingURL() + "\">Visit</a></body></html>";
    for (const bool mraid : {true, false}) {
        SCOPED_TRACE(mraid ? "MRAID interstitial" : "plain interstitial");
        adstest::InterstitialHost host;
        host.serve(host.trackedAd(mraid ? mraidLinkCreative() : plain));
        ASSERT_TRUE(host.loadAndSettle());
        host.present();
        auto screen = host.shown();
        ASSERT_TRUE(screen);
        host.sim.advance(1);
        host.run([&] { ASSERT_TRUE(screen->adView()->webView()->tap("go")); });
        host.sim.advance(2);
        EXPECT_EQ(host.server.requestsTo("/click").size(), 1u);
        EXPECT_EQ(host.publisher->count("click"), 1u);
        EXPECT_EQ(std::dynamic_pointer_cast<GADBrowserViewController>(presentedOver(host, screen)) != nullptr, mraid);
        giveBackScreens(host, host.root);
        host.run([&] { screen.reset(); });
    }
    SCOPED_TRACE("expanded banner");
    MRAIDBanner host;
    host.serve(host.trackedAd(mraidLinkCreative()));
    ASSERT_TRUE(host.loadAndSettle());
    host.tap("expand");
    host.sim.advance(1);
    auto expanded = host.presented<GADExpandedAdAppViewController>();
    ASSERT_TRUE(expanded);
    EXPECT_EQ(host.server.requestsTo("/click").size(), 1u);
    host.tap("go");
    host.sim.advance(2);
    EXPECT_EQ(host.server.requestsTo("/click").size(), 2u);
    EXPECT_TRUE(std::dynamic_pointer_cast<GADBrowserViewController>(presentedOver(host, expanded)));
    giveBackScreens(host, host.controller);
    host.run([&] { expanded.reset(); });
}

// Two banners on one root: while the first is expanded the root presents, so
// the second's expand can show nothing; it counts nothing and its page hears
// that it did not expand. Once the first closes, the second's expand shows.
TEST(MRAIDPage, AnExpandTheRootCannotShowCountsNothingAndTellsThePage) {
    MRAIDBanner host;
    ASSERT_TRUE(host.loadAndSettle());
    auto otherPublisher = std::make_shared<adstest::RecordingBannerDelegate>();
    std::shared_ptr<GADBannerView> other;
    host.run([&] {
        other = GADBannerView::initWithAdSizeOrigin(kGADAdSizeBanner, CGPointMake(0, 0));
        host.controller->view()->addSubview(other);
        other->setDelegate(otherPublisher);
        other->setAdUnitID(host.adUnit());
        other->setRootViewController(host.controller);
        other->loadRequest(nullptr);
    });
    ASSERT_TRUE(host.sim.runUntil([&] { return otherPublisher->endings() > 0; }, 90));
    host.sim.runUntilIdle();
    // The host's helpers speak to host.banner: this lets them speak to the other.
    const auto onOther = [&](const std::function<void()>& f) {
        std::swap(host.banner, other);
        f();
        std::swap(host.banner, other);
    };
    // The first's screen covers the root, so no finger reaches the other
    // while it is up: the person taps the other first, its creative expands
    // a moment later (an animation of its own first), and meanwhile the
    // person has tapped the first's expand.
    std::size_t before = 0;
    onOther([&] {
        host.run([&] {
            host.banner->adView()->stringByEvaluatingJavaScriptFromString(
                "var expandNow = mraid.expand;"
                "mraid.expand = function () { setTimeout(function () { expandNow.call(mraid); }, 500); };");
        });
        before = host.events().size();
        host.tap("expand");
    });
    host.run([&] { ASSERT_TRUE(host.banner->adView()->webView()->tap("expand")); });
    host.sim.runUntilIdle();
    auto first = host.presented<GADExpandedAdAppViewController>();
    ASSERT_TRUE(first);
    const std::size_t clicks = host.server.requestsTo("/click").size();
    host.sim.advance(1);
    EXPECT_EQ(host.presented<UIViewController>(), first);

    onOther([&] {
        EXPECT_EQ(host.stateEvents(before), Strings{});
        EXPECT_EQ(host.pageState(), "default");
        EXPECT_EQ(host.errors(), json::array({json::array({"Expanding an ad is not possible while another screen is presented.",
                                                           "expand"})}));
        host.run([&] { EXPECT_EQ(host.banner->adView()->superview(), host.banner); });
    });
    EXPECT_EQ(host.presented<UIViewController>(), first);
    EXPECT_EQ(host.server.requestsTo("/click").size(), clicks);
    EXPECT_EQ(otherPublisher->transcript, Strings{"received"});

    host.run([&] { tapWhereSeen(first->closeButton()); });
    host.sim.advance(1);
    onOther([&] {
        host.tap("expand");
        host.sim.advance(1);
        EXPECT_EQ(host.pageState(), "expanded");
    });
    auto second = host.presented<GADExpandedAdAppViewController>();
    EXPECT_TRUE(second);
    EXPECT_EQ(host.server.requestsTo("/click").size(), clicks + 1);
    EXPECT_EQ(otherPublisher->transcript, (Strings{"received", "will present"}));
    giveBackScreens(host, host.controller);
    host.run([&] {
        first.reset();
        second.reset();
        other.reset();
    });
}

// The host changes the banner's size while its ad is expanded or resized (a
// new frame, or a turn that gives a full-width banner the other orientation's
// size and back): the size is taken at once, but the ad the person is
// looking at stays, and one load comes once the screen goes.
TEST(MRAIDPage, ASizeChangedUnderTheAdsScreenReloadsOnceWhenTheScreenGoes) {
    enum class Screen { Expanded, Resized };
    struct Case {
        const char* name;
        Screen screen;
        GADAdSize start;
        std::vector<std::function<void(GADBannerView&)>> changes;
        GADAdSize size;  // taken at once
    };
    const auto frame = [](CGFloat w, CGFloat h) {
        return [w, h](GADBannerView& b) { b.setFrame(CGRectMake(0, 518, w, h)); };
    };
    const auto size = [](GADAdSize s) { return [s](GADBannerView& b) { b.setAdSize(s); }; };
    const std::vector<Case> cases{
        {"a 300x50 frame while expanded", Screen::Expanded, kGADAdSizeBanner, {frame(300, 50)},
         GADAdSizeForCGSize(CGSizeMake(300, 50))},
        {"a 0x0 frame while expanded", Screen::Expanded, kGADAdSizeBanner, {frame(0, 0)},
         GADAdSizeForCGSize(CGSizeZero)},
        {"a 300x50 frame, then 0x0, while resized", Screen::Resized, kGADAdSizeBanner, {frame(300, 50), frame(0, 0)},
         GADAdSizeForCGSize(CGSizeZero)},
        {"a turn and back while resized", Screen::Resized, kGADAdSizeSmartBannerPortrait,
         {size(kGADAdSizeSmartBannerLandscape), size(kGADAdSizeSmartBannerPortrait)}, kGADAdSizeSmartBannerPortrait},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MRAIDBanner host;
        host.run([&] { host.banner->setAdSize(c.start); });
        ASSERT_TRUE(host.loadAndSettle());
        host.run([&] { host.banner->adView()->stringByEvaluatingJavaScriptFromString("window.ZIZE_shown = 'first'"); });
        std::shared_ptr<GADViewController> screen;
        if (c.screen == Screen::Expanded) {
            host.tap("expand");
            host.sim.advance(1);
            screen = host.presented<GADExpandedAdAppViewController>();
        } else {
            screen = host.resize(kTallResize);
        }
        ASSERT_TRUE(screen);
        const std::string state = host.pageState();
        for (const auto& change : c.changes) {
            host.run([&] { change(*host.banner); });
            host.sim.advance(5);
        }
        host.run([&] {
            EXPECT_TRUE(GADAdSizeIsEqual(host.banner->adSize(), c.size));
            EXPECT_FALSE(host.banner->adView()->isHidden());
            EXPECT_EQ(host.banner->adView()->stringByEvaluatingJavaScriptFromString("String(window.ZIZE_shown)"), "first");
        });
        EXPECT_EQ(host.adFetches(), 1u);
        EXPECT_EQ(host.pageState(), state);
        EXPECT_EQ(host.publisher->transcript, (Strings{"received", "will present"}));

        host.run([&] { screen->relinquishScreenWithCompletion(nullptr); });
        host.sim.advance(30);
        EXPECT_EQ(host.adFetches(), 2u) << "one load for every change";
        EXPECT_EQ(host.publisher->transcript,
                  (Strings{"received", "will present", "will dismiss", "did dismiss", "received"}));
        host.run([&] { screen.reset(); });
    }
}
