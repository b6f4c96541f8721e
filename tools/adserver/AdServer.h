#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/LoopbackServer.h"

class Simulator;

// The ad server of tests, benchmarks and the demo, on loopback: it answers
// for the library's ad-server host (through the simulator's host table) and
// serves
// - the SDK-core page, our own HTML and JavaScript, written per request from
//   the server's constants table and its table of what the page answers per
//   ad unit;
// - ad responses per ad unit at "/ad/<unit>" (body, headers, status, delay);
// - "/imp", "/click" and "/csi", which answer 204 and only log, as do the
//   mediation pings' "/clk" and "/nofill" (the ping host is an alias);
// - our own MRAID implementation script at the library's three script paths,
//   and images for a creative's "storePicture" under "/img/".
// Every request lands in the log of the loopback server (thread-safe).
class AdServer {
public:
    // What the page does when asked for an ad of one ad unit.
    struct PageAnswer {
        enum class Kind {
            LoadAdURL,       // "loadAdURL" with the ad URL of the unit and the request's parameters
            Errors,          // "loadAdURL" with "errors"
            LoadAd,          // "loadAd" with `fetchedAd`
            FetchThenLoadAd, // "fetchHttpRequest" of `fetchURL`, then "loadAd" with what came back
            InvalidRequest,  // "invalidRequest"
            InvalidJSON,     // "loadAd" whose "fetched_ad" is `fetchedAd` as it is (not meant to decode)
            Silence,         // no answer at all
        };
        Kind kind = Kind::LoadAdURL;
        std::string requestScenario = "online_request";
        std::string fetchedAd;  // JSON text of the ad dictionary
        std::string fetchURL;   // absolute; the page's fetch
        std::string errors = "invalid ad unit";
    };

    explicit AdServer(Simulator& sim);
    AdServer(const AdServer&) = delete;
    AdServer& operator=(const AdServer&) = delete;

    LoopbackServer& loopback() { return server_; }
    // "https://<ad-server host><path>".
    std::string url(const std::string& path) const;

    // The constants "loadSdkConstants" sends (all strings).
    void setConstants(std::map<std::string, std::string> constants);
    std::map<std::string, std::string> constants() const;
    // The page's answer for an ad unit; "*" answers every unit without one
    // (the default: an ad URL). An adapter-less mediation ask
    // ("ZIZE_getAdapterLessMediationAd") is answered by its "network_id".
    void setPageAnswer(const std::string& adUnit, PageAnswer answer);
    // The page route answers this instead of the page (a fault, a redirect...).
    void setPageResponse(std::optional<LoopbackResponse> response);
    // The response of "/ad/<unit>".
    void setAdResponse(const std::string& adUnit, LoopbackResponse response);
    // A plain HTML creative with the given tracking headers' URLs on this server.
    static LoopbackResponse standardAd(const std::string& html = "<html><body>ad</body></html>");
    // A mediation response carrying the mediation JSON document.
    static LoopbackResponse mediationAd(const std::string& json);

    std::string adPath(const std::string& adUnit) const { return "/ad/" + adUnit; }
    std::string impressionURL(const std::string& name) const { return url("/imp?n=" + name); }
    std::string clickURL(const std::string& name) const { return url("/click?n=" + name); }

    std::vector<LoopbackRequest> requests() const { return server_.requests(); }
    // Requests whose path is exactly `path`.
    std::vector<LoopbackRequest> requestsTo(const std::string& path) const;
    std::size_t pageLoads() const { return requestsTo(kPagePath).size(); }
    // One query value of a logged target ("" when absent; as it was sent, not decoded).
    static std::string queryValue(const std::string& target, const std::string& key);

    static constexpr const char* kPagePath = "/mads/static/sdk/native/sdk-core-v40.html";

    // The page's own JavaScript (beside the tables written into each copy).
    static std::string pageScript();
    // Active-view samples the page keeps in `ZIZE_samples`, the latest ones:
    // a unit sampled every 0.4 s for 40 s, more than a test reads.
    static constexpr std::size_t kKeptSamples = 100;

    // How our pages send the library a message: `ZIZE_gmsg(name, params)`.
    static std::string gmsgScript();

    // The MRAID implementation script: it gives a page the MRAID calls it
    // needs as "gmsg" messages and keeps every event the library sends in
    // `ZIZE_mraidEvents` (name and parameters, in order), for a test to read.
    static std::string mraidScript();
    // A small PNG at kPicturePath, text that is no image at kNotAnImagePath.
    static constexpr const char* kPicturePath = "/img/picture.png";
    static constexpr const char* kNotAnImagePath = "/img/not-an-image.png";
    // A small page with our MRAID script and a "close" button, for web apps.
    static constexpr const char* kWebAppPath = "/webapp/index.html";
    // An MRAID creative that includes "mraid.js" and whose buttons (by id)
    // store the picture at `pictureURL` ("store"), add an event to the
    // calendar ("calendar": kCalendarEvent's fields), expand ("expand"), open
    // the web app at kWebAppPath ("webapp") and close ("close").
    static std::string mraidCreative(const std::string& pictureURL);
    // An MRAID creative written with handler attributes, as many are: its
    // box "app" opens kOtherAppURL (`onclick="mraid.open(…)"`) and its link
    // "expand" (to "#") expands the ad and returns false.
    static std::string handlerAttributeCreative();
    static constexpr const char* kOtherAppURL = "other-app://x";
    // Our swipe creative, with the swipe settings (a JSON object) in its
    // header: the page switches the swipe on as it loads
    // ("enableSwipeToViewController" with `direction`, "top_to_bottom" or
    // "bottom_to_top", and the draggable flag), again with its "on" button,
    // and off with its "off" button; it keeps every message the library
    // sends it in `ZIZE_swipeEvents` (name and parameters, in order).
    static LoopbackResponse swipeAd(const std::string& settingsJSON, const std::string& direction, bool draggable);
    struct CalendarEvent {
        const char* start;
        const char* end;
        const char* summary;
        const char* description;
        const char* location;
    };
    static constexpr CalendarEvent kCalendarEvent{"2027-03-01T18:00:00+01:00", "2027-03-01T21:30:00+01:00",
                                                  "Doors open at six", "Harbour launch party", "Pier 4, Harbour hall"};

    // Landing pages for the in-app browser: the first links to the second.
    static constexpr const char* kLandingPath = "/landing/index.html";
    static constexpr const char* kLandingNextPath = "/landing/next.html";
    // An MRAID creative whose link "link" goes to kLandingPath and whose
    // button "browser" asks, through "open", for the browser on it.
    static std::string browserCreative();
    // Our own overlay creative, for an ad view that drives an overlay view:
    // its script `ZIZE_overlay` sends "loadHtml" (`load(html, base, id)`),
    // "showOverlay", "hideOverlay" and "sendMessageToNativeJs" (`send(params)`);
    // every message the page hears is kept in `ZIZE_heard` (name and
    // parameters, in order). It is served at kOverlayAdPath.
    static constexpr const char* kOverlayAdPath = "/overlay/ad.html";
    static std::string overlayCreative();
    // The overlay page it loads: it keeps what it hears in `ZIZE_heard` and
    // answers with `ZIZE_toAd(params)` ("sendMessageToSdk") and `ZIZE_hide()`.
    static std::string overlayPage();

    // Video (AdServer+Video.cpp). A clip's header (a 640x360 video track and
    // an audio track) with a little media data, for a route of the caller's.
    static LoopbackResponse videoClip(double seconds);
    // A reward creative that plays the clip at `clipURL` under its page: it
    // makes the player as it loads; its button "play" says the video started
    // and plays it; at the end it grants 5 "coins" and closes. The player's
    // events it hears are kept in `ZIZE_videoEvents` as text ("timeupdate
    // 0.250000", "canplaythrough 1.000000 640x360", ...).
    static std::string videoRewardCreative(const std::string& clipURL);

    // In-app purchases (AdServer+Purchase.cpp). The conversion host is routed
    // here too; kReportPath and kConversionPath answer 204 and only log.
    static constexpr const char* kReportPath = "/iap/report";
    static constexpr const char* kConversionPath = "/pagead/conversion/";
    // A creative with our MRAID script whose buttons (by id) offer the
    // product ("buy": the "open" message with "in_app_purchase", the product,
    // the quantity and the report templates separated by blanks), expand
    // ("expand") and close ("close"). `ZIZE_offer()` sends the offer without
    // a person's tap.
    static std::string purchaseCreative(const std::string& productID, const std::string& quantity,
                                        const std::vector<std::string>& reportTemplates);
    // A report template on this server that names every key of an offer's report.
    std::string reportTemplate(const std::string& name) const;
    // Requests that reached the conversion endpoint, in order.
    std::vector<LoopbackRequest> conversions() const { return requestsTo(kConversionPath); }

    // Native ads (AdServer+Native.cpp). Our support page at the library's
    // built-in path: "preProcessJsonGmsg" keeps each call in
    // `ZIZE_preprocessed` and answers "nativeAdPreProcess" as the mode says
    // (with {"ads": [the response]} as "success", or the response's own
    // "ads"); "handleClickGmsg" keeps each message in `ZIZE_clicks`, tracks
    // the ad's click URLs ("httpTrack" for third parties, "click" for ours),
    // then answers "nativeAdCustomClick" for a click with a handler, or
    // sends "open" for each click action ({"url", "a"}).
    static constexpr const char* kNativeSupportPath = "/mads/static/mad/sdk/native/native_ads.html";
    enum class NativePreprocess { Answer, NoSuccess, BadJSON, NotAnObject, Late, Never };
    // A late answer comes this long after the call: past the library's 5 s.
    static constexpr double kNativeLateAnswerSeconds = 6.0;
    void setNativePreprocess(NativePreprocess mode);
    // A native ad response: the JSON text, with the native format header.
    static LoopbackResponse nativeAd(const std::string& responseJSON);
    // A PNG of one colour, and a route serving one (the URL).
    static std::string drawPNG(int width, int height, double red, double green, double blue);
    std::string serveImage(const std::string& path, std::string png);

private:
    std::string page() const;
    void routeNative();
    void routeBrowserPages();
    void routePurchases();

    mutable std::mutex mutex_;
    std::map<std::string, std::string> constants_;
    std::map<std::string, PageAnswer> answers_;
    std::optional<LoopbackResponse> pageResponse_;
    NativePreprocess nativePreprocess_ = NativePreprocess::Answer;
    // Last, so that it goes first: its threads answer through routes that
    // read the members above, and a test that ends early can leave a
    // request in flight. Its destructor waits for them.
    LoopbackServer server_;
};
