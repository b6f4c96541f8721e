/*
 * Drives the ad loader from request to delivery against a test server and simulated time, and
 * checks what the publisher's delegate hears. A served response goes through the support page,
 * where the preprocessor turns it into a configuration; the loader builds the ad from that, loads
 * its images and delivers it or reports an error code. Each test sets up the server before the
 * load it is meant for, lets time run, then compares the whole transcript, so an extra call fails
 * as surely as a missing one. The mediation tests skip the fetch and hand a wrapped ad straight to
 * the loader. Calls on the loader and its ads are made inside the host's run.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ads/formats/GADAdLoaderOptions.h"
#include "ads/formats/GADAdPreprocessor.h"
#include "ads/formats/GADNativeAdAttribution.h"
#include "ads/formats/GADNativeAdImage.h"
#include "ads/loading/GADAd.h"
#include "ads/loading/GADCorrelator.h"
#include "ads/loading/GADSlot.h"
#include "ads/mediation/GADMediatedAd.h"
#include "platform/coregraphics/CGImageCodec.h"
#include "platform/foundation/NSDecimalNumber.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/uikit/UIImage.h"
#include "tests/support/HeapBytes.h"
#include "tests/support/NativeHost.h"

namespace {

using adstest::ContentOnlyLoaderDelegate;
using adstest::NativeHost;
using Strings = std::vector<std::string>;
using json = nlohmann::json;

// The console's lines of the library (the one-time test-device hint left out).
Strings loaderMessages(NativeHost& host) {
    Strings out;
    for (const auto& line : host.console())
        if (line.find("testDevices") == std::string::npos) out.push_back(line);
    return out;
}

std::shared_ptr<GADNativeAdImageAdLoaderOptions> imageOptions(bool multiple, bool disable = false) {
    auto options = std::make_shared<GADNativeAdImageAdLoaderOptions>();
    options->shouldRequestMultipleImages = multiple;
    options->disableImageLoading = disable;
    return options;
}

TEST(AdLoader, AnAppInstallAdIsRequestedPreprocessedLoadedAndDelivered) {
    NativeHost host({"2"}, Array{Value(imageOptions(true))});
    host.serveNative(host.appInstallAd());
    ASSERT_TRUE(host.loadAndSettle());
    ASSERT_EQ(host.publisher->transcript, Strings{"received"});
    EXPECT_EQ(host.publisher->onMainThread, std::vector<bool>{true});

    Dictionary query = host.adQuery();
    EXPECT_EQ(query["native_templates"], Value("2"));
    EXPECT_EQ(query["native_version"], Value("3"));
    EXPECT_EQ(host.supportPageLoads(), 1u);

    auto ad = host.publisher->last<GADNativeAppInstallAd>();
    ASSERT_TRUE(ad);
    // The page was handed the response and the environment, as JSON.
    EXPECT_EQ(json::parse(host.inSupportPage(ad, "JSON.stringify(ZIZE_preprocessed)")),
              json::array({{{"response", host.appInstallAd()}, {"environment", {{"sdk_version", "7.6.0"}}}}}));
    host.run([&] {
        EXPECT_EQ(ad->headline(), "Harbour Tides");
        EXPECT_EQ(ad->callToAction(), "Install");
        // U+2028 is legal in JSON but was long a line break inside JavaScript string literals, so
        // this text shows that the trip through the page's script keeps it.
        EXPECT_EQ(ad->body(), "Tide tables\u2028for every pier");
        EXPECT_EQ(ad->store(), "App Store");
        EXPECT_EQ(ad->price(), "Free");
        EXPECT_EQ(ad->starRating()->stringValue(), "4.5");
        ASSERT_TRUE(ad->icon() && ad->icon()->image());
        EXPECT_EQ(ad->icon()->image()->scale(), 2.0);
        ASSERT_EQ(ad->images().size(), 2u);
        for (const auto& image : ad->images()) EXPECT_TRUE(image->image());
        ASSERT_EQ(ad->attribution()->icons().size(), 1u);
        EXPECT_EQ(ad->attribution()->text(), "Ad");
        EXPECT_EQ(ad->adUnitID(), host.adUnit());
        EXPECT_EQ(ad->rootViewController(), host.controller);
        EXPECT_EQ(ad->slot()->adView()->viewController(), host.controller);
        EXPECT_EQ(ad->adNetworkClassName(), "GADMAdapterVozodoReRidAds");
        EXPECT_TRUE(ad->overlayView());
        // After delivery the loader holds neither the preprocessor nor the ad; from here the
        // publisher keeps the ad alive.
        EXPECT_TRUE(host.loader->adPreprocessors().empty());
        EXPECT_TRUE(host.loader->nativeAds().empty());
        // The loader's own slot is a 320 x 50 placement at the origin.
        EXPECT_TRUE(CGRectEqualToRect(*host.loader->frame(), CGRectMake(0, 0, 320, 50)));
        EXPECT_TRUE(CGRectEqualToRect(*host.loader->bounds(), CGRectMake(0, 0, 320, 50)));
    });
}

TEST(AdLoader, ContentAndCustomTemplateAdsArriveThroughTheirKinds) {
    NativeHost host({"1", "3"});
    host.serveNative(host.contentAd());
    ASSERT_TRUE(host.loadAndSettle());
    Dictionary query = host.adQuery();
    EXPECT_EQ(query["native_templates"], Value("1,3"));
    // The custom template's own identifier travels in a separate parameter, next to the list of
    // kinds.
    EXPECT_EQ(query["native_custom_templates"], Value("10104090"));
    auto content = host.publisher->last<GADNativeContentAd>();
    ASSERT_TRUE(content);
    host.run([&] {
        EXPECT_EQ(content->advertiser(), "Harbour News");
        ASSERT_TRUE(content->logo() && content->logo()->image());
        EXPECT_EQ(content->images().size(), 1u);
    });

    // The same loader is used again, so the transcript at the end holds both deliveries.
    host.serveNative(host.customTemplateAd());
    ASSERT_TRUE(host.loadAndSettle());
    auto custom = host.publisher->last<GADNativeCustomTemplateAd>();
    ASSERT_TRUE(custom);
    host.run([&] {
        EXPECT_EQ(custom->templateID(), "10104090");
        // The optional image that failed stays unavailable; the ad is delivered.
        EXPECT_EQ(custom->availableAssetKeys(), (Strings{"banner", "Title"}));
        EXPECT_TRUE(custom->imageForKey("banner")->image());
        EXPECT_EQ(custom->stringForKey("Title"), "Tides");
    });
    EXPECT_EQ(host.publisher->transcript, (Strings{"received", "received"}));
}

TEST(AdLoader, OptionsAndDelegatesAreCheckedWithTheirMessages) {
    NativeHost host({"1", "2"});
    // The refused object's description goes into the expected message, so it is taken from the
    // object itself instead of being spelled out.
    std::string second;
    host.run([&] {
        auto correlator = std::make_shared<GADCorrelator>();
        auto correlated = std::make_shared<GADCorrelatorAdLoaderOptions>();
        correlated->correlator = correlator;
        // The two image options have opposite values in both fields, so the checks below show
        // which one was kept: the first.
        auto first = imageOptions(false, true);
        auto repeated = imageOptions(true);
        second = repeated->description();
        // Of the four options the first and last are kept. The text is no option at all, and the
        // third repeats a class already given; each of these two costs one console message, in
        // array order.
        auto loader = GADAdLoader::initWithAdUnitIDRootViewControllerAdTypesOptions(
            "unit", host.controller, {"1", "2"}, Array{Value(first), Value("plain text"), Value(repeated), Value(correlated)});
        auto options = loader->adLoaderConfiguration()->optionsOrEmpty();
        auto kept = GADAdLoaderOptionsOfClass<GADNativeAdImageAdLoaderOptions>(options);
        ASSERT_TRUE(kept);
        EXPECT_NE(kept, first);  // a copy
        EXPECT_TRUE(kept->disableImageLoading);
        EXPECT_FALSE(kept->shouldRequestMultipleImages);
        EXPECT_EQ(loader->slot()->correlator(), correlator);
        EXPECT_EQ(GADAdLoaderOptionsOfClass<GADCorrelatorAdLoaderOptions>(options)->correlator, correlator);

        // A delegate for content ads only is refused for app installs; the
        // earlier one stays.
        auto contentOnly = std::make_shared<ContentOnlyLoaderDelegate>();
        host.loader->setDelegate(contentOnly);
        EXPECT_EQ(host.loader->delegate(), host.publisher);
    });
    // The first two lines come from creating the loader, the third from the refused delegate, so
    // the order follows the calls above.
    EXPECT_EQ(loaderMessages(host),
              (Strings{"<Vozodo> Error: Invalid ad loader option will be ignored (plain text).",
                       "<Vozodo> Error: Options already provided for GADNativeAdImageAdLoaderOptions. Ignoring option "
                       "object (" + second + ").",
                       "<Vozodo> Delegate does not conform to the required protocol, "
                       "GADNativeAppInstallAdLoaderDelegate. Add GADNativeAppInstallAdLoaderDelegate to "
                       "ContentOnlyLoaderDelegate's protocol list."}));

    // With no ad types, or an unknown one, there is no configuration: any
    // delegate is kept and a load fails on the next turn without a request.
    for (const auto& adTypes : std::vector<std::vector<std::string>>{{}, {"1", "4"}}) {
        NativeHost none(adTypes);
        auto contentOnly = std::make_shared<ContentOnlyLoaderDelegate>();
        none.run([&] {
            none.loader->setDelegate(contentOnly);
            EXPECT_EQ(none.loader->delegate(), contentOnly);
            none.loader->loadRequest(nullptr);
            // Nothing may be reported from within loadRequest itself; the failure is heard only
            // once the simulation runs on.
            EXPECT_TRUE(contentOnly->transcript.empty());
        });
        none.sim.runUntilIdle();
        EXPECT_EQ(contentOnly->transcript, Strings{"failed 0"});
        EXPECT_EQ(contentOnly->errorMessages, Strings{"Must specify at least one ad type."});
        EXPECT_EQ(none.adFetches(), 0u);
    }
}

// The results are collected in a list and compared with a list of one, so a completion that never
// came or came twice would both fail.
TEST(AdLoader, ThePreprocessorCompletesOnceWithTheConfigurationOrWhyNot) {
    struct Case {
        AdServer::NativePreprocess mode;
        std::string json;
        std::string expected;  // what the completion heard
    };
    // A success is wrapped as the single entry of an "ads" array, even when the JSON is a bare
    // string, and " slot" is added when the completion got the preprocessor's own slot. Text cut
    // off after the colon gives 3840, Foundation's code for data it cannot parse, while a page
    // that answers wrongly gives 13.
    const std::vector<Case> cases{
        {AdServer::NativePreprocess::Answer, "{\"headline\": \"a\u2028b\"}", "{\"ads\":[{\"headline\":\"a\u2028b\"}]} slot"},
        {AdServer::NativePreprocess::Answer, "\"a fragment\"", "{\"ads\":[\"a fragment\"]} slot"},
        {AdServer::NativePreprocess::Answer, "{\"headline\": ", "error 3840"},
        {AdServer::NativePreprocess::NoSuccess, "{}", "error 13"},
        {AdServer::NativePreprocess::BadJSON, "{}", "error 13"},
        {AdServer::NativePreprocess::NotAnObject, "{}", "error 13"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        NativeHost host;
        host.server.setNativePreprocess(c.mode);
        std::vector<std::string> heard;
        std::shared_ptr<GADAdPreprocessor> preprocessor;
        host.run([&] {
            // The variable is set before the work starts, because the completion compares the slot
            // it gets with this preprocessor's.
            preprocessor = GADAdPreprocessor::initWithAdUnitID(host.adUnit());
            preprocessor->preprocessNativeAdJSONCompletionHandler(
                c.json, [&](const Value& configuration, const std::shared_ptr<GADSlot>& slot, std::optional<NSError> error) {
                    if (error) return heard.push_back("error " + std::to_string(error->code));
                    auto text = NSJSONSerialization::dataWithJSONObject(configuration);
                    heard.push_back(std::string(text->begin(), text->end()) + (slot == preprocessor->slot() ? " slot" : ""));
                });
        });
        // Ten seconds outlast the wait for the page, which the time-out test below places between
        // 4.5 and 6.5 seconds, so a second completion from that timer would be heard too.
        host.sim.advance(10);
        EXPECT_EQ(heard, Strings{c.expected});
        // Released inside the host's run, where it was made, and not by the end of the scope.
        host.run([&] { preprocessor.reset(); });
    }
}

// One row of the failure table: arrange prepares a fresh host before the load, and code is what
// the delegate must hear. A row that leaves out seconds waits up to 90.
struct FailureCase {
    const char* name;
    std::vector<std::string> adTypes;
    std::function<void(NativeHost&)> arrange;
    long code;
    double seconds = 90;
};

TEST(AdLoader, EachFailureReachesTheDelegateWithItsCode) {
    // The code tells how far a load got. A failing slot gives 0 and an empty network list 9; bad
    // JSON, a failing support page and an ad the loader will not accept give 13; a required image
    // that cannot be loaded gives 11.
    const std::vector<FailureCase> cases{
        {"the slot fails", {"2"}, [](NativeHost& h) { h.answer(AdServer::PageAnswer::Kind::Errors); }, 0},
        {"a mediation response without ad networks", {"2"},
         [](NativeHost& h) { h.serve(AdServer::mediationAd("{\"ad_networks\": []}")); }, 9},
        {"undecodable JSON", {"2"}, [](NativeHost& h) { h.serve(AdServer::nativeAd("{\"headline\": ")); }, 13},
        {"the support page fails", {"2"},
         [](NativeHost& h) {
             // The ad itself is valid, so only the status 500 of the support page can make this
             // load fail.
             h.serveNative(h.appInstallAd());
             LoopbackResponse broken;
             broken.status = 500;
             h.server.loopback().route(AdServer::kNativeSupportPath, broken);
         },
         13},
        {"no success", {"2"},
         [](NativeHost& h) {
             h.serveNative(h.appInstallAd());
             h.server.setNativePreprocess(AdServer::NativePreprocess::NoSuccess);
         },
         13},
        {"success that is no JSON", {"2"},
         [](NativeHost& h) {
             h.serveNative(h.appInstallAd());
             h.server.setNativePreprocess(AdServer::NativePreprocess::BadJSON);
         },
         13},
        {"success that is no object", {"2"},
         [](NativeHost& h) {
             h.serveNative(h.appInstallAd());
             h.server.setNativePreprocess(AdServer::NativePreprocess::NotAnObject);
         },
         13},
        {"an unrequested kind", {"1"}, [](NativeHost& h) { h.serveNative(h.appInstallAd()); }, 13},
        {"an unknown template", {"2"},
         [](NativeHost& h) {
             auto ad = h.appInstallAd();
             // The rest of the ad stays a valid app install ad, so the refusal is due to the
             // template number alone.
             ad["template_id"] = 9;
             h.serveNative(ad);
         },
         13},
        {"a custom template not asked for", {"3"},
         [](NativeHost& h) {
             auto ad = h.customTemplateAd();
             // The loader asks for custom template 10104090, as the query in the earlier test
             // shows, so 77 matches nothing requested.
             ad["custom_template_id"] = 77;
             h.serveNative(ad);
         },
         13},
        {"a refused ad", {"2"},
         [](NativeHost& h) {
             auto ad = h.appInstallAd();
             // With the icon's entry gone the ad is refused before any image matters, hence 13.
             // The next case keeps the entry but breaks its address and gets 11.
             ad.erase("app_icon");
             h.serveNative(ad);
         },
         13},
        {"a required asset", {"2"},
         [](NativeHost& h) {
             auto ad = h.appInstallAd();
             ad["app_icon"]["url"] = h.brokenURL;
             h.serveNative(ad);
         },
         11},
        {"a required badge icon", {"2"},
         [](NativeHost& h) {
             auto ad = h.appInstallAd();
             // The badge image belongs to the attribution, not to the ad's own assets, yet its
             // failure sinks the ad with the same code as the icon's.
             ad["attribution"]["image"]["url"] = h.brokenURL;
             h.serveNative(ad);
         },
         11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own host, so no route or server mode of one case reaches the next.
        NativeHost host(c.adTypes);
        c.arrange(host);
        ASSERT_TRUE(host.loadAndSettle(nullptr, c.seconds));
        EXPECT_EQ(host.publisher->transcript, Strings{"failed " + std::to_string(c.code)});
        host.run([&] {
            // A failed load must leave nothing behind in the loader, just as a delivered one does.
            EXPECT_TRUE(host.loader->adPreprocessors().empty());
            EXPECT_TRUE(host.loader->nativeAds().empty());
        });
    }
}

// A 1-bit grey PNG of zero rows: a few KB of file for any number of pixels.
// The library longjmps out on errors: everything to clean up lives in the
// object, whose destructor runs normally.
class BlankGreyPNG {
public:
    // run can stop after making only the first struct, so the info struct is passed only when
    // there is one.
    ~BlankGreyPNG() {
        if (png_) png_destroy_write_struct(&png_, info_ ? &info_ : nullptr);
    }
    bool run(std::uint32_t width, std::uint32_t height) {
        png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        if (!png_) return false;
        info_ = png_create_info_struct(png_);
        if (!info_) return false;
        // One bit per pixel, rounded up to whole bytes: 8192 pixels take 1024 bytes, 9 pixels take
        // 2. The row is allocated before setjmp, so a jump back skips no destructor of a local
        // object.
        row_.assign((width + 7) / 8, 0);
        // An error in one of the calls below comes back here with a value other than zero, and run
        // then returns false.
        if (setjmp(png_jmpbuf(png_))) return false;
        png_set_write_fn(png_, this, onWrite, nullptr);
        png_set_IHDR(png_, info_, width, height, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png_, info_);
        // The same zero row is written for every line, so memory stays at one row and the
        // compressed output stays small whatever the height.
        for (std::uint32_t y = 0; y < height; ++y) png_write_row(png_, row_.data());
        png_write_end(png_, nullptr);
        return true;
    }
    std::string out;

private:
    // libpng hands over the file piece by piece; the io pointer set in run leads back to the
    // encoder that collects it.
    static void onWrite(png_structp png, png_bytep bytes, png_size_t n) {
        static_cast<BlankGreyPNG*>(png_get_io_ptr(png))->out.append(reinterpret_cast<const char*>(bytes), n);
    }
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    std::vector<png_byte> row_;
};

std::string blankGreyPNG(std::uint32_t width, std::uint32_t height) {
    // A failed encoding gives an empty string, never the part written so far.
    BlankGreyPNG encoder;
    return encoder.run(width, height) ? encoder.out : std::string();
}

// One row of the image table: which pictures are served, how the load must end, how many images
// the delivered ad keeps, and how large a single bitmap may get.
struct ImageBoundCase {
    const char* name;
    // Which of the ad's images the server answers with which picture.
    std::function<void(NativeHost&, nlohmann::json& ad)> arrange;
    std::string ending;
    std::size_t images = 0;  // when delivered
    // The largest bitmap the decoder may allocate: the bound of the image
    // the case is about.
    std::size_t bitmapMax = kGADNativeAdImagesDecodedBytesMax;
};

// A response's images are untrusted: what they decode to is bounded per ad,
// and tighter for icons and the badge, an image past its bound failing as
// undecodable data does, before its pixels are allocated.
TEST(AdLoader, ImagesDecodeWithinTheAdsBoundAndIconsWithinTheirs) {
    constexpr std::size_t kPeakGrowthBound = 128u << 20;
    // Encodes the picture, serves it at the path and returns the address to put into the ad.
    auto serve = [](NativeHost& h, const std::string& path, std::uint32_t w, std::uint32_t height) {
        return h.server.serveImage(path, blankGreyPNG(w, height));
    };
    // Decoded pixels take four bytes. An icon of 512 x 512 is therefore exactly 1 MiB and passes,
    // and one more row adds 2048 bytes and fails. The optional 8192 x 8192 image is dropped on its
    // own, which leaves one of the ad's two images.
    const std::vector<ImageBoundCase> cases{
        {"the icon, every image and the badge of 8192 x 8192",
         [&](NativeHost& h, json& ad) {
             // At four bytes a pixel this picture would decode to 256 MiB, twice the growth the
             // test allows, though its file is tiny. The icon is required, so the ad fails.
             auto huge = serve(h, "/native/huge.png", 8192, 8192);
             ad["app_icon"]["url"] = huge;
             for (auto& image : ad["images"]) image["url"] = huge;
             ad["attribution"]["image"]["url"] = huge;
         },
         "failed 11"},
        {"an optional image of 8192 x 8192",
         [&](NativeHost& h, json& ad) { ad["images"][0]["url"] = serve(h, "/native/huge.png", 8192, 8192); },
         "received", 1},
        {"an icon at its bound", [&](NativeHost& h, json& ad) { ad["app_icon"]["url"] = serve(h, "/i.png", 512, 512); },
         "received", 2, kGADNativeAdIconDecodedBytesMax},
        {"an icon a row past its bound",
         [&](NativeHost& h, json& ad) { ad["app_icon"]["url"] = serve(h, "/i.png", 512, 513); }, "failed 11", 0,
         kGADNativeAdIconDecodedBytesMax},
        {"a badge icon a row past its bound",
         [&](NativeHost& h, json& ad) { ad["attribution"]["image"]["url"] = serve(h, "/b.png", 512, 513); },
         "failed 11", 0, kGADNativeAdIconDecodedBytesMax},
        // 12 MiB each: any two fit in what the ad may take, never three,
        // whichever order their loads finish in.
        {"three images the ad has room for two of",
         [&](NativeHost& h, json& ad) {
             // The ad's own images are replaced by three that are not required. The one that finds
             // no room is dropped, and the ad still arrives with two.
             ad["images"] = json::array();
             for (const char* path : {"/1.png", "/2.png", "/3.png"})
                 ad["images"].push_back({{"url", serve(h, path, 2048, 1536)}, {"require", false}});
         },
         "received", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NativeHost host({"2"}, Array{Value(imageOptions(true))});
        auto ad = host.appInstallAd();
        // The ad has to be changed before it is served below, since arrange works on this local
        // object.
        c.arrange(host, ad);
        host.serveNative(ad);

        // Measured after the host is up and the pictures are encoded, so the growth counted later
        // comes from the load and not from the preparation.
        const std::size_t before = kivveltest::heapBytesInUse();
        std::size_t peak = before;
        auto sample = [&] { peak = std::max(peak, kivveltest::heapBytesInUse()); };
        // The result is dropped on purpose: taking the record here leaves the second take below
        // with only what this load decoded.
        CGImageDecodeRecordTakeOnThisThread();
        host.run([&] { host.loader->loadRequest(nullptr); });
        ASSERT_TRUE(host.sim.runUntil(
            [&] {
                // The heap is sampled each time the simulation asks whether the load has ended.
                sample();
                return host.publisher->endings() > 0;
            },
            90));
        // Image loads may still be running when the ad has already failed; another minute lets
        // them finish and count towards the limits.
        host.sim.advance(60);
        sample();
        EXPECT_EQ(host.publisher->transcript, Strings{c.ending});
        // A bitmap decoded and dropped within one turn is never sampled:
        // what the decoder allocated shows the bound refused it from its
        // header. The icons take from the ad's bound too. Counting every
        // decoded bitmap on top of the sampled peak overstates the peak,
        // never understates it.
        const CGImageDecodeRecord decoded = CGImageDecodeRecordTakeOnThisThread();
        // Two limits at once: no single bitmap above the case's own bound, and all bitmaps
        // together within the ad's.
        EXPECT_LE(decoded.largestBytes, c.bitmapMax);
        EXPECT_LE(decoded.bytes, kGADNativeAdImagesDecodedBytesMax);
        EXPECT_LT(peak - before + decoded.bytes, kPeakGrowthBound)
            << "in use before " << before << ", at most " << peak << ", " << decoded.bytes << " bytes in "
            << decoded.bitmaps << " bitmaps decoded";
        // Only a delivered ad has images to count; in the failing cases the number in the row is
        // not looked at.
        if (auto delivered = host.publisher->last<GADNativeAppInstallAd>())
            host.run([&] { EXPECT_EQ(delivered->images().size(), c.images); });
    }
}

TEST(AdLoader, APageThatNeverAnswersTimesOutAndALateAnswerChangesNothing) {
    for (auto mode : {AdServer::NativePreprocess::Never, AdServer::NativePreprocess::Late}) {
        NativeHost host;
        host.serveNative(host.appInstallAd());
        host.server.setNativePreprocess(mode);
        host.run([&] { host.loader->loadRequest(nullptr); });
        // The clock that matters starts with the support page, so the test first waits until the
        // page has been requested.
        ASSERT_TRUE(host.sim.runUntil([&] { return host.supportPageLoads() == 1; }, 30));
        // Nothing may be heard 4.5 seconds after that, and the failure must come within the next
        // two, so the limit lies between 4.5 and 6.5 seconds.
        host.sim.advance(4.5);
        EXPECT_TRUE(host.publisher->transcript.empty());
        ASSERT_TRUE(host.settle(2));
        EXPECT_EQ(host.publisher->transcript, Strings{"failed 13"});
        // Time enough for the late page to answer; its answer must neither deliver the ad nor add
        // a second failure.
        host.sim.advance(10);
        EXPECT_EQ(host.publisher->transcript, Strings{"failed 13"});
        host.run([&] { EXPECT_TRUE(host.loader->adPreprocessors().empty()); });
    }
}

TEST(AdLoader, ADelegateSwappedForOneWithoutTheKindHearsTheConformanceError) {
    NativeHost host({"1", "2"});
    host.serveNative(host.appInstallAd());
    LoopbackResponse heldIcon;
    // The icon's response is held back until releaseHeld, which keeps the ad waiting between being
    // built and being delivered.
    heldIcon.hold = true;
    heldIcon.body = AdServer::drawPNG(8, 8, 0, 0, 1);
    host.server.loopback().route("/native/icon.png", heldIcon);
    auto contentOnly = std::make_shared<ContentOnlyLoaderDelegate>();
    host.run([&] { host.loader->loadRequest(nullptr); });
    // Swapped while the ad's icon loads, past the setter's check.
    ASSERT_TRUE(host.sim.runUntil([&] { return host.server.requestsTo("/native/icon.png").size() == 1; }, 30));
    // The loader itself keeps the ad while its images are loading.
    host.run([&] { EXPECT_EQ(host.loader->nativeAds().size(), 1u); });
    host.run([&] {
        host.loader->setDelegate(nullptr);
        // The setter refuses a delegate that lacks a configured kind, but keeps any delegate when
        // there is no configuration. The configuration therefore has to go before the content-only
        // delegate is set.
        host.loader->setAdLoaderConfiguration(nullptr);
        host.loader->setDelegate(contentOnly);
    });
    // With the icon in, the ad is complete and goes to the delegate set by now, which has no
    // method for app installs. The refusal therefore comes at delivery.
    host.server.loopback().releaseHeld();
    ASSERT_TRUE(host.sim.runUntil([&] { return !contentOnly->transcript.empty(); }, 30));
    EXPECT_EQ(contentOnly->transcript, Strings{"failed 0"});
    EXPECT_EQ(contentOnly->errorMessages,
              Strings{"Delegate does not conform to the required protocol, GADNativeAppInstallAdLoaderDelegate. Add "
                      "GADNativeAppInstallAdLoaderDelegate to ContentOnlyLoaderDelegate's protocol list."});
}

TEST(AdLoader, OverlappingResponsesEachGetTheirOwnPreprocessor) {
    NativeHost host({"1", "2"});
    host.serveNative(host.appInstallAd());
    host.server.setNativePreprocess(AdServer::NativePreprocess::Late);
    host.run([&] { host.loader->loadRequest(nullptr); });
    // The first page must have been requested before the server's mode changes below; otherwise
    // the first load could get the prompt answer meant for the second.
    ASSERT_TRUE(host.sim.runUntil([&] { return host.supportPageLoads() == 1; }, 30));
    host.serveNative(host.contentAd());
    host.server.setNativePreprocess(AdServer::NativePreprocess::Answer);
    host.run([&] { host.loader->loadRequest(nullptr); });
    // Four seconds are less than the wait for a page, so the one ending heard by then belongs to
    // the second load and not to the first one's time-out.
    ASSERT_TRUE(host.sim.runUntil([&] { return host.publisher->endings() == 1; }, 4));
    // The preprocessor still there is the first load's; the second one's was removed without
    // touching it.
    host.run([&] { EXPECT_EQ(host.loader->adPreprocessors().size(), 1u); });
    ASSERT_TRUE(host.sim.runUntil([&] { return host.publisher->endings() == 2; }, 10));
    host.sim.runUntilIdle();
    // The first page answered too late; the second ad came through.
    EXPECT_EQ(host.publisher->transcript, (Strings{"received", "failed 13"}));
    EXPECT_TRUE(host.publisher->last<GADNativeContentAd>());
}

// --- Mediated ads ---

class TestAppInstallData : public NSObject, public GADMediatedNativeAppInstallAd {
public:
    std::optional<std::string> headlineText = "Adapter app";
    std::shared_ptr<GADNativeAdImage> iconImage;
    std::shared_ptr<GADMediatedNativeAdDelegate> mediatedNativeAdDelegate() const override { return nullptr; }
    Dictionary extraAssets() const override { return {{"extra", "value"}}; }
    std::optional<std::string> headline() const override { return headlineText; }
    std::vector<std::shared_ptr<GADNativeAdImage>> images() const override { return {iconImage}; }
    std::optional<std::string> body() const override { return "Adapter body"; }
    std::shared_ptr<GADNativeAdImage> icon() const override { return iconImage; }
    std::optional<std::string> callToAction() const override { return "Get"; }
    std::shared_ptr<NSDecimalNumber> starRating() const override { return nullptr; }
    std::optional<std::string> store() const override { return std::nullopt; }
    std::optional<std::string> price() const override { return std::nullopt; }
};

// Implements only the interface shared by mediated native ads, so the loader can take it for
// neither an app install nor a content ad.
class NeitherKindData : public NSObject, public GADMediatedNativeAdInterface {
public:
    std::shared_ptr<GADMediatedNativeAdDelegate> mediatedNativeAdDelegate() const override { return nullptr; }
    Dictionary extraAssets() const override { return {}; }
};

TEST(AdLoader, MediatedAdsAreWrappedLoadedAndDeliveredOrRefused) {
    NativeHost host({"1", "2"});
    std::vector<std::string> outcomes;
    // Writes each completion as the error's code and text, or "accepted" when there is no error,
    // in the order the completions arrive.
    auto record = [&](std::optional<NSError> error) {
        outcomes.push_back(error ? std::to_string(error->code) + " " + error->localizedDescription() : "accepted");
    };
    host.run([&] {
        EXPECT_EQ(host.loader->connectorClassForAd(nullptr), "GADMAdNetworkConnectorNativeAd");
        EXPECT_EQ(host.loader->adLoaderConfigurationForAd(nullptr), host.loader->adLoaderConfiguration());

        auto data = std::make_shared<TestAppInstallData>();
        const std::string png = AdServer::drawPNG(2, 2, 1, 0, 0);
        // The picture is decoded up front, so the adapter's ad comes with its image ready and
        // without an address to load from.
        data->iconImage = GADNativeAdImage::initWithImage(UIImage::imageWithDataScale(Data(png.begin(), png.end()), 1));
        auto mediated = std::make_shared<GADMediatedNativeAd>();
        mediated->setAd(data);
        mediated->setAdNetworkClassName("TestAdapter");
        // The return value says only that the loader took the ad on; whether it is accepted is
        // heard later through the completion.
        EXPECT_TRUE(host.loader->adProcessMediatedAdWithCompletionHandler(nullptr, mediated, record));

        auto refused = std::make_shared<TestAppInstallData>();
        refused->iconImage = data->iconImage;
        // Only the headline differs from the accepted ad, so the refusal is down to its absence.
        refused->headlineText.reset();
        auto refusedWrapper = std::make_shared<GADMediatedNativeAd>();
        refusedWrapper->setAd(refused);
        host.loader->adProcessMediatedAdWithCompletionHandler(nullptr, refusedWrapper, record);

        auto neither = std::make_shared<GADMediatedNativeAd>();
        neither->setAd(std::make_shared<NeitherKindData>());
        host.loader->adProcessMediatedAdWithCompletionHandler(nullptr, neither, record);
        // A plain mediated ad, not the native wrapper, gets a message of its own that names the
        // class.
        host.loader->adProcessMediatedAdWithCompletionHandler(nullptr, std::make_shared<GADMediatedAd>(), record);
    });
    host.sim.runUntilIdle();
    // The good ad was handed over first but is reported last: the three refusals complete sooner
    // than an ad that still has to be loaded and delivered.
    EXPECT_EQ(outcomes, (Strings{"11 Ad loader failed to process mediated native ad response.",
                                 "11 Ad loader failed to process mediated native ad response.",
                                 "11 Ad loader currently isn't able to process returned mediated ad class GADMediatedAd",
                                 "accepted"}));
    ASSERT_EQ(host.publisher->transcript, Strings{"received"});
    auto ad = host.publisher->last<GADNativeAppInstallAd>();
    host.run([&] {
        EXPECT_EQ(ad->headline(), "Adapter app");
        EXPECT_EQ(ad->adNetworkClassName(), "TestAdapter");
        EXPECT_EQ(ad->extraAssets(), (Dictionary{{"extra", "value"}}));
        EXPECT_EQ(ad->images().size(), 1u);
        // These three belong to ads from the library's own response. An adapter's ad has none of
        // them, so code that reads them must allow for null.
        EXPECT_FALSE(ad->attribution());
        EXPECT_FALSE(ad->overlayView());
        EXPECT_FALSE(ad->slot());
    });

    // A delegate without the kind's interface refuses the adapter's ad.
    auto contentOnly = std::make_shared<ContentOnlyLoaderDelegate>();
    outcomes.clear();
    host.run([&] {
        // Without a configuration the setter keeps the content-only delegate, so the missing
        // interface is first noticed when the adapter's ad is processed.
        host.loader->setAdLoaderConfiguration(nullptr);
        host.loader->setDelegate(contentOnly);
        auto data = std::make_shared<TestAppInstallData>();
        auto mediated = std::make_shared<GADMediatedNativeAd>();
        mediated->setAd(data);
        host.loader->adProcessMediatedAdWithCompletionHandler(nullptr, mediated, record);
    });
    host.sim.runUntilIdle();
    ASSERT_EQ(outcomes.size(), 1u);
    // Finding the text at position 0 means the outcome starts with it; the advice that follows in
    // the message is not compared.
    EXPECT_EQ(outcomes[0].rfind("3 Delegate does not conform to the required protocol, GADNativeAppInstallAdLoaderDelegate", 0), 0u);
}

// An ad the library made itself is not wrapped in a new object when it comes back through
// mediation: the publisher gets the very same one again.
TEST(AdLoader, TheLibrarysOwnAdServedThroughMediationIsReusedAsItIs) {
    NativeHost host({"2"});
    host.serveNative(host.appInstallAd());
    ASSERT_TRUE(host.loadAndSettle());
    auto own = host.publisher->last<GADNativeAppInstallAd>();
    ASSERT_TRUE(own);
    std::vector<std::string> outcomes;
    host.run([&] {
        auto mediated = std::make_shared<GADMediatedNativeAd>();
        mediated->setAd(own);
        mediated->setAdNetworkClassName("GADMAdapterVozodoReRidAds");
        host.loader->adProcessMediatedAdWithCompletionHandler(nullptr, mediated, [&](std::optional<NSError> error) {
            outcomes.push_back(error ? "error" : "accepted");
        });
        // By the time the call returns the link has been turned round: the wrapper has let go of
        // the ad, and the ad refers to the wrapper.
        EXPECT_FALSE(mediated->ad());
        EXPECT_EQ(own->mediatedNativeAd(), mediated);
    });
    host.sim.runUntilIdle();
    EXPECT_EQ(outcomes, Strings{"accepted"});
    EXPECT_EQ(host.publisher->transcript, (Strings{"received", "received"}));
    // Compares the pointers, so an equal copy would not pass.
    EXPECT_EQ(host.publisher->ads[1], own);
}

}  // namespace
