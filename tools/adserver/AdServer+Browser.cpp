/*
 * Builds the web pages through which an ad leads out of itself: a landing page with a link onward,
 * a creative that opens it, and two pages that talk across an overlay. routeBrowserPages registers
 * the fixed pages, while browserCreative and overlayPage only return HTML for the caller to
 * deliver. Both overlay pages keep what they hear in ZIZE_heard and speak through ZIZE_gmsg.
 */
#include <nlohmann/json.hpp>

#include "tools/adserver/AdServer.h"

#include "ads/loading/GADAdServer.h"

namespace {

LoopbackResponse htmlPage(std::string body) {
    LoopbackResponse r;
    r.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    r.body = std::move(body);
    return r;
}

// Keeps every message the page hears, in order.
const char* const kHeardScript = R"JS(
var ZIZE_heard = [];
function ZIZE_ReceiveMessage(name, message) {
  ZIZE_heard.push({name: name, message: message === undefined ? null : message});
}
)JS";

}  // namespace

void AdServer::routeBrowserPages() {
    server_.route(kLandingPath, htmlPage("<html><head><title>Landing</title></head><body>\n<a id=\"next\" href=\"" +
                                         url(kLandingNextPath) + "\">Next</a>\n</body></html>\n"));
    server_.route(kLandingNextPath, htmlPage("<html><head><title>Next</title></head><body>More</body></html>\n"));
    server_.route(kOverlayAdPath, htmlPage(overlayCreative()));
}

// The link navigates the web view itself, while the button sends an open message with a set to
// browser. This page defines no ZIZE_gmsg of its own, so mraid.js has to supply it, as the text
// from mraidScript does.
std::string AdServer::browserCreative() {
    const std::string landing = std::string("https://") + kGADAdServerHost + kLandingPath;
    std::string html = "<html><head><script src=\"mraid.js\"></script></head><body>\n<a id=\"link\" href=\"" + landing +
                       "\">Visit</a> <button id=\"browser\">Browse</button>\n<script>\n";
    html += "var ZIZE_landing = " + nlohmann::json(landing).dump() + ";\n";
    html += "document.getElementById('browser').addEventListener('click', function () {\n"
            "  ZIZE_gmsg('open', {a: 'browser', u: ZIZE_landing});\n"
            "});\n</script></body></html>\n";
    return html;
}

// The ad's half of the exchange: a base or id left undefined drops out of the loadHtml message.
// Its send posts sendMessageToNativeJs, whereas overlayPage posts sendMessageToSdk.
std::string AdServer::overlayCreative() {
    return "<html><head><script>\n" + gmsgScript() + kHeardScript + R"JS(
var ZIZE_overlay = {
  load: function (html, base, id) { ZIZE_gmsg('loadHtml', {overlayHtml: html, baseUrl: base, id: id}); },
  show: function () { ZIZE_gmsg('showOverlay', {}); },
  hide: function () { ZIZE_gmsg('hideOverlay', {}); },
  send: function (params) { ZIZE_gmsg('sendMessageToNativeJs', params); }
};
</script></head><body>ad</body></html>
)JS";
}

std::string AdServer::overlayPage() {
    return "<html><head><script>\n" + gmsgScript() + kHeardScript + R"JS(
function ZIZE_toAd(params) { ZIZE_gmsg('sendMessageToSdk', params); }
function ZIZE_hide() { ZIZE_gmsg('hideOverlay', {}); }
</script></head><body>overlay</body></html>
)JS";
}
