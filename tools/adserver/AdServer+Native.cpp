// The native ad support page and what native ads load from the server.
#include <nlohmann/json.hpp>

#include "platform/coregraphics/CGContext.h"
#include "platform/coregraphics/CGImageCodec.h"
#include "tools/adserver/AdServer.h"

namespace {

// Indexed by the numeric value of NativePreprocess, so the order must match that enum. The script
// compares against these same strings, and a name it does not know is treated like answer.
const char* kNativePreprocessModeNames[] = {"answer", "none", "badJSON", "notAnObject", "late", "never"};

// preProcessJsonGmsg records the ask before it looks at the mode, so even never leaves a trace.
// The normal answer wraps a response that has no ads array: {x: 1} goes back as {"ads":[{"x":1}]},
// as JSON text because message parameters are strings. handleClickGmsg keeps an order: third-party
// tracking, the click URL, then either nativeAdCustomClick or the click actions. A custom handler
// returns early, so no open is sent for it.
constexpr const char* kNativeSupportScript = R"JS(
var ZIZE_preprocessed = [];
var ZIZE_clicks = [];
function ZIZE_nativeList(value) { return value instanceof Array ? value : []; }
var vozodo = {zize: {nativeAds: {
  preProcessJsonGmsg: function (response, environment) {
    ZIZE_preprocessed.push({response: response, environment: environment});
    if (ZIZE_nativeMode === 'never') return;
    var answer = function () {
      if (ZIZE_nativeMode === 'none') return ZIZE_gmsg('nativeAdPreProcess', {});
      if (ZIZE_nativeMode === 'badJSON') return ZIZE_gmsg('nativeAdPreProcess', {success: '{"ads": ['});
      if (ZIZE_nativeMode === 'notAnObject') return ZIZE_gmsg('nativeAdPreProcess', {success: '[{"ads": []}]'});
      var ads = response && response.ads instanceof Array ? response.ads : [response];
      ZIZE_gmsg('nativeAdPreProcess', {success: JSON.stringify({ads: ads})});
    };
    if (ZIZE_nativeMode === 'late') setTimeout(answer, ZIZE_lateMs); else answer();
  },
  handleClickGmsg: function (message) {
    ZIZE_clicks.push(message);
    var ad = message && message.ad ? message.ad : {};
    var tracking = ad.tracking_urls_and_actions || {};
    var third = ZIZE_nativeList(tracking.third_party_click_tracking_urls);
    for (var i = 0; i < third.length; i++) ZIZE_gmsg('httpTrack', {u: String(third[i])});
    if (typeof tracking.vozodo_click_tracking_url === 'string')
      ZIZE_gmsg('click', {u: tracking.vozodo_click_tracking_url});
    if (message.has_custom_click_handler) {
      ZIZE_gmsg('nativeAdCustomClick', {asset: message.click ? message.click.asset : ''});
      return;
    }
    var actions = ZIZE_nativeList(tracking.click_actions);
    for (var j = 0; j < actions.length; j++) {
      var action = actions[j] || {};
      if (typeof action.url === 'string') ZIZE_gmsg('open', {a: action.a || 'app', u: action.url});
    }
  }
}}};
)JS";

}  // namespace

// The page is built for each request under mutex_, so the mode is fixed when the page loads and a
// later setNativePreprocess shows only on the next load.
void AdServer::routeNative() {
    server_.route(kNativeSupportPath, [this](const LoopbackRequest&) {
        std::lock_guard lock(mutex_);
        LoopbackResponse r;
        r.headers = {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-cache"}};
        r.body = "<!DOCTYPE html><html><head><title>native ads</title><script>\n";
        // dump() turns the name into a quoted script literal. The delay becomes whole milliseconds
        // for setTimeout, so 1.5 seconds would be written as 1500.
        r.body += "var ZIZE_nativeMode = " + nlohmann::json(kNativePreprocessModeNames[static_cast<int>(nativePreprocess_)]).dump() +
                  ";\nvar ZIZE_lateMs = " + std::to_string(static_cast<long>(kNativeLateAnswerSeconds * 1000)) + ";\n";
        r.body += gmsgScript();
        r.body += kNativeSupportScript;
        r.body += "</script></head><body></body></html>\n";
        return r;
    });
}

void AdServer::setNativePreprocess(NativePreprocess mode) {
    std::lock_guard lock(mutex_);
    nativePreprocess_ = mode;
}

LoopbackResponse AdServer::nativeAd(const std::string& responseJSON) {
    LoopbackResponse r;
    r.headers = {{"Content-Type", "application/json; charset=utf-8"}, {"X-Zize-Ad-Format", "native"}};
    r.body = responseJSON;
    return r;
}

// Eight bits in each of four components make 4 bytes a pixel, so a 4 pixel wide picture has rows
// of 16 bytes. A failed encoding gives an empty string, which callers must tell from a picture
// themselves.
std::string AdServer::drawPNG(int width, int height, double red, double green, double blue) {
    auto context = CGBitmapContextCreate(nullptr, width, height, 8, width * 4, CGColorSpaceCreateDeviceRGB(),
                                         kCGImageAlphaPremultipliedFirst);
    CGContextSetRGBFillColor(context, red, green, blue, 1);
    CGContextFillRect(context, CGRectMake(0, 0, width, height));
    auto png = CGImageCreatePNGData(CGBitmapContextCreateImage(context));
    return png ? std::string(png->begin(), png->end()) : std::string();
}

std::string AdServer::serveImage(const std::string& path, std::string png) {
    LoopbackResponse r;
    r.headers = {{"Content-Type", "image/png"}};
    r.body = std::move(png);
    server_.route(path, std::move(r));
    return url(path);
}
