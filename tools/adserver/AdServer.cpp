/*
 * Plays the ad server for the library under test, answering over a loopback server with pages,
 * scripts, pings and pictures. The constructor registers the fixed routes; tests then change the
 * page's answers through setters that share mutex_ with the page's handler. The library loads the
 * page and calls its functions, the page looks up the ad unit and replies with gmsg navigations,
 * and a loadAdURL reply leads to the response set by setAdResponse. Creatives are returned as HTML
 * strings, and many of them rely on the MRAID script built at the end.
 */
#include "tools/adserver/AdServer.h"

#include <nlohmann/json.hpp>

#include "ads/display/GADMRAIDInterceptor.h"
#include "ads/loading/GADAdServer.h"
#include "ads/mediation/GADMUtilities.h"

namespace {

// Indexed by the numeric value of an answer's kind, so the order must match that enum. pageScript
// compares against the same strings; a name it does not know would send nothing, just like
// silence.
const char* kKindNames[] = {"loadAdURL", "errors", "loadAd", "fetch", "invalidRequest", "invalidJSON", "silence"};

// A 4×4 opaque red square.
// How both our pages talk to the library: each message is its own
// navigation, a frame made and dropped at once; an undefined parameter is
// left out.
constexpr const char* kGMSGFunction = R"JS(
function ZIZE_gmsg(name, params) {
  var q = [];
  for (var k in params) {
    if (Object.prototype.hasOwnProperty.call(params, k) && params[k] !== undefined)
      q.push(encodeURIComponent(k) + '=' + encodeURIComponent(String(params[k])));
  }
  var f = document.createElement('iframe');
  f.setAttribute('src', 'gmsg://mobileads.vozodo.com/' + name + (q.length ? '?' + q.join('&') : ''));
  document.body.appendChild(f);
  document.body.removeChild(f);
}
)JS";

// For pings, where the recorded request matters and the answer carries no content.
LoopbackResponse noContent() {
    LoopbackResponse r;
    r.status = 204;
    return r;
}

}  // namespace

AdServer::AdServer(Simulator& sim) : server_(sim, kGADAdServerHost) {
    // The values are strings because the page sends them as message parameters, and ZIZE_gmsg
    // turns each into text with String(). Lists and objects are therefore written here as JSON
    // text; a real object would arrive as "[object Object]".
    constants_ = {
        {"whitelisted_ad_request_domains", std::string("[\"") + kGADAdServerHost + "\"]"},
        {"refresh_intervals", "{\"active_view_sampling_interval\":0.4}"},
        {"adapter_class_names", ""},
        {"mraid_banner_path", url(GADMRAIDInterceptor::kBannerImplementationPath)},
        {"mraid_expanded_banner_path", url(GADMRAIDInterceptor::kExpandedBannerImplementationPath)},
        {"mraid_interstitial_path", url(GADMRAIDInterceptor::kInterstitialImplementationPath)},
    };
    // The fallback for each ad unit without an entry of its own. Without it the page would stay
    // silent for such units.
    answers_["*"] = PageAnswer{};
    // The handler runs for each request and reads the state under mutex_, so a setter called
    // between two loads affects the second one. It captures this, so the server object must stay
    // in place as long as requests can arrive.
    server_.route(kPagePath, [this](const LoopbackRequest&) {
        std::lock_guard lock(mutex_);
        // A response set by a test replaces the whole page, headers and status included, so none
        // of the page's script runs then.
        if (pageResponse_) return *pageResponse_;
        LoopbackResponse r;
        r.headers = {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-cache"}};
        r.body = page();
        return r;
    });
    // The mediation pings' host is this server too; its paths answer as "/imp" does.
    server_.alias(kGADMediationPingHost);
    for (const char* path : {"/imp", "/click", "/csi", "/clk", "/nofill"}) server_.route(path, noContent());
    LoopbackResponse script;
    script.headers = {{"Content-Type", "application/javascript"}};
    script.body = mraidScript();
    // One script serves all three placements, so it always reports the placement type inline,
    // whichever path it came from.
    for (const char* path : {GADMRAIDInterceptor::kBannerImplementationPath, GADMRAIDInterceptor::kExpandedBannerImplementationPath,
                             GADMRAIDInterceptor::kInterstitialImplementationPath}) {
        server_.route(path, script);
    }
    LoopbackResponse picture;
    picture.headers = {{"Content-Type", "image/png"}};
    picture.body = drawPNG(4, 4, 1, 0, 0);
    server_.route(kPicturePath, picture);
    // The header claims a PNG while the body is plain text, so the download succeeds and the
    // failure comes only when the picture is decoded.
    LoopbackResponse text;
    text.headers = {{"Content-Type", "image/png"}};
    text.body = "this is no image";
    server_.route(kNotAnImagePath, text);
    // Opened by the webapp button of mraidCreative through mraid.expand with a URL. Its own button
    // needs mraid.js to supply close.
    LoopbackResponse webApp;
    webApp.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    webApp.body = "<html><head><script src=\"mraid.js\"></script></head><body>\n"
                  "<button id=\"close\">Done</button>\n<script>\n"
                  "document.getElementById('close').addEventListener('click', function () { mraid.close(); });\n"
                  "</script></body></html>\n";
    server_.route(kWebAppPath, webApp);
    routeBrowserPages();
    routePurchases();
    routeNative();
}

// The path must start with a slash, since nothing is put between it and the host.
std::string AdServer::url(const std::string& path) const { return std::string("https://") + kGADAdServerHost + path; }

// Replaces the whole map rather than merging. To change one value, take a copy from constants(),
// edit it and set it back, or the other defaults are lost.
void AdServer::setConstants(std::map<std::string, std::string> constants) {
    std::lock_guard lock(mutex_);
    constants_ = std::move(constants);
}

std::map<std::string, std::string> AdServer::constants() const {
    std::lock_guard lock(mutex_);
    return constants_;
}

// The name "*" replaces the fallback. A page already loaded keeps the answers written into it, so
// the change is seen on the next load.
void AdServer::setPageAnswer(const std::string& adUnit, PageAnswer answer) {
    std::lock_guard lock(mutex_);
    answers_[adUnit] = std::move(answer);
}

// An empty optional brings the generated page back.
void AdServer::setPageResponse(std::optional<LoopbackResponse> response) {
    std::lock_guard lock(mutex_);
    pageResponse_ = std::move(response);
}

// The page builds its address from "/ad/" and the unit passed through encodeURIComponent, so a
// unit a/b is asked for as /ad/a%2Fb. adPath must yield the path the server matches for that, or
// the response is not found. mutex_ is not needed, as only server_ is touched.
void AdServer::setAdResponse(const std::string& adUnit, LoopbackResponse response) {
    server_.route(adPath(adUnit), std::move(response));
}

// The JSON passes through unchecked, so a test can also send a broken body.
LoopbackResponse AdServer::mediationAd(const std::string& json) {
    return LoopbackResponse{200, {{"Content-Type", "application/json"}, {"X-Zize-Mediation", "1"}}, json};
}

LoopbackResponse AdServer::standardAd(const std::string& html) {
    LoopbackResponse r;
    r.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    r.body = html;
    return r;
}

std::vector<LoopbackRequest> AdServer::requestsTo(const std::string& path) const { return server_.requestsTo(path); }

// Finds a whole key, because the comparison starts right after a question mark or ampersand: name
// does not match inside slotname=x. In /ad/u?a=1&b=22 the key b fails at index 6, the search moves
// to the ampersand at 9, and the match at 10 gives 22. The value stays percent-encoded, the first
// of several equal keys wins, and a missing key looks the same as an empty value.
std::string AdServer::queryValue(const std::string& target, const std::string& key) {
    const std::string needle = key + "=";
    std::size_t at = target.find('?');
    while (at != std::string::npos) {
        const std::size_t start = at + 1;
        if (target.compare(start, needle.size(), needle) == 0) {
            const std::size_t end = target.find('&', start);
            // Here end is the next ampersand, so the length is what lies between the needle and
            // it; for a in the same example that is 9 - 6 - 2 = 1 character.
            return target.substr(start + needle.size(),
                                 end == std::string::npos ? std::string::npos : end - start - needle.size());
        }
        at = target.find('&', start);
    }
    return "";
}

// Takes no lock itself but reads constants_ and answers_, so the caller must hold mutex_, as the
// page's handler does.
std::string AdServer::page() const {
    nlohmann::json constants = nlohmann::json::object();
    for (const auto& [k, v] : constants_) constants[k] = v;
    nlohmann::json units = nlohmann::json::object();
    for (const auto& [unit, a] : answers_) {
        // These keys are the names the script reads from ZIZE_units, so renaming one means
        // changing pageScript too. The kinds loadAd and invalidJSON are handled alike there; only
        // the text in fetchedAd makes the difference.
        units[unit] = {{"kind", kKindNames[static_cast<int>(a.kind)]},
                       {"scenario", a.requestScenario},
                       {"fetched_ad", a.fetchedAd},
                       {"fetch_url", a.fetchURL},
                       {"errors", a.errors}};
    }
    // "</" cannot end the script early inside JSON text written this way.
    auto safe = [](std::string s) {
        // "</script>" becomes "<\/script>", which JSON and script strings read as the same text.
        // The step of 3 passes over what was just written.
        for (std::size_t i = 0; (i = s.find("</", i)) != std::string::npos; i += 3) s.replace(i, 2, "<\\/");
        return s;
    };
    std::string html = "<!DOCTYPE html><html><head><title>sdk core</title><script>\n";
    // The data comes before the functions that use it, in the same script, so all of it is in
    // place before the library can call any function.
    html += "var ZIZE_constants = " + safe(constants.dump()) + ";\n";
    html += "var ZIZE_units = " + safe(units.dump()) + ";\n";
    html += "var ZIZE_adBase = " + nlohmann::json(url("/ad/")).dump() + ";\n";
    html += pageScript();
    html += "</script></head><body></body></html>\n";
    return html;
}

// An ask goes through ZIZE_serve, which picks the entry by slotname, or by network_id for
// mediation, then falls back to "*". The request_id is echoed in the reply, which lets the library
// pair answers with asks. For loadAdURL the parameters are copied into the ad's query, with values
// that are not strings written as JSON, so a test can read them with queryValue. An errors answer
// uses the same message name but carries errors in place of a url.
std::string AdServer::pageScript() {
    // A fetch takes two steps: the page stores the request ID and URL under fetch1, fetch2 and so
    // on, and the reply to the library waits for fetchHttpRequestCompleted. The entry is deleted
    // on the first completion, so a repeated or unknown one is ignored. Success is the string
    // 'true', not a boolean. For active view, a unit's first sample is always told, since no
    // earlier value equals it; reason 'u' forgets the unit, so the same ID would be told afresh
    // later.
    return kGMSGFunction + std::string(R"JS(
var ZIZE_fetches = {};
var ZIZE_nextFetch = 1;
var ZIZE_received = [];
// The latest active-view samples, for a test to read: the older ones go, so a
// page that hears a sample every 0.4 s for hours stays the same size.
var ZIZE_samples = [];
var ZIZE_keptSamples = )JS") + std::to_string(kKeptSamples) + std::string(R"JS(;
// Each unit's visibility as last told, so only a change is told.
var ZIZE_visible = {};
function ZIZE_query(params) {
  var q = [];
  for (var k in params) {
    if (!Object.prototype.hasOwnProperty.call(params, k)) continue;
    var v = params[k];
    q.push(encodeURIComponent(k) + '=' + encodeURIComponent(typeof v === 'string' ? v : JSON.stringify(v)));
  }
  return q.length ? '?' + q.join('&') : '';
}
// The latest asks of the library, for a test to read: the function and its parameters.
var ZIZE_asks = [];
function ZIZE_serve(params, mediation) {
  ZIZE_asks.push({name: mediation ? 'ZIZE_getAdapterLessMediationAd' : 'ZIZE_getAd', params: params});
  if (ZIZE_asks.length > 16) ZIZE_asks.shift();
  if (!params || typeof params !== 'object') params = {};
  // An adapter-less mediation ask names its entry, not its ad unit.
  var key = mediation ? params.network_id : params.slotname;
  var unit = typeof key === 'string' ? key : '';
  var a = Object.prototype.hasOwnProperty.call(ZIZE_units, unit) ? ZIZE_units[unit] : ZIZE_units['*'];
  if (!a || a.kind === 'silence') return;
  var rid = params.request_id === undefined ? '' : String(params.request_id);
  if (a.kind === 'loadAdURL') {
    ZIZE_gmsg('loadAdURL', {request_id: rid, url: ZIZE_adBase + encodeURIComponent(unit) + ZIZE_query(params),
                            request_scenario: a.scenario});
  } else if (a.kind === 'errors') {
    ZIZE_gmsg('loadAdURL', {request_id: rid, errors: a.errors});
  } else if (a.kind === 'loadAd' || a.kind === 'invalidJSON') {
    ZIZE_gmsg('loadAd', {request_id: rid, fetched_ad: a.fetched_ad});
  } else if (a.kind === 'invalidRequest') {
    ZIZE_gmsg('invalidRequest', {request_id: rid, reason: 'refused by the page'});
  } else if (a.kind === 'fetch') {
    var fid = 'fetch' + (ZIZE_nextFetch++);
    ZIZE_fetches[fid] = {rid: rid, url: a.fetch_url};
    ZIZE_gmsg('fetchHttpRequest', {http_request: JSON.stringify({
      http_request_id: fid, url: a.fetch_url, headers: [{key: 'X-Zize-Page', value: 'sdk-core'}]})});
  }
}
function ZIZE_getAd(params) { ZIZE_serve(params, false); }
function ZIZE_getAdapterLessMediationAd(params) { ZIZE_serve(params, true); }
function ZIZE_getSdkConstants(info) { ZIZE_gmsg('loadSdkConstants', ZIZE_constants); }
function ZIZE_ReceiveMessage(name, message) {
  ZIZE_received.push({name: name, message: message});
  if (name !== 'fetchHttpRequestCompleted' || !message || !message.response) return;
  var fid = message.response.http_request_id;
  if (!Object.prototype.hasOwnProperty.call(ZIZE_fetches, fid)) return;
  var rid = ZIZE_fetches[fid].rid, url = ZIZE_fetches[fid].url;
  delete ZIZE_fetches[fid];
  if (message.success === 'true') {
    ZIZE_gmsg('loadAd', {request_id: rid, fetched_ad: JSON.stringify({ad_html: message.response.body, ad_base_url: url})});
  } else {
    ZIZE_gmsg('invalidRequest', {request_id: rid, reason: String(message.reason)});
  }
}
// A sample is {units: [unit]}; each unit answers for its own ID.
function ZIZE_updateActiveView(sample) {
  ZIZE_samples.push(sample);
  if (ZIZE_samples.length > ZIZE_keptSamples) ZIZE_samples.splice(0, ZIZE_samples.length - ZIZE_keptSamples);
  var units = sample && sample.units instanceof Array ? sample.units : [];
  for (var i = 0; i < units.length; i++) {
    var unit = units[i];
    if (!unit || unit.hashCode === undefined) continue;
    var id = String(unit.hashCode);
    var visible = unit.isVisible === '1' ? '1' : '0';
    if (ZIZE_visible[id] !== visible) {
      ZIZE_visible[id] = visible;
      ZIZE_gmsg('visibilityChanged', {hashCode: id, isVisible: visible});
    }
    if (unit.doneReasonCode === 'u') {
      delete ZIZE_visible[id];
      ZIZE_gmsg('untrackActiveViewUnit', {hashCode: id});
    }
  }
}
// On demand, from a test: ask the library for a reload, send a timing message.
function ZIZE_requestReload() { ZIZE_gmsg('requestReload', {}); }
function ZIZE_instrument(params) { ZIZE_gmsg('instrument', params); }
)JS");
}

// The frame is attached to document.body, so a page may call this only once its body exists. Names
// and values are escaped: click with u set to "a b" gets the query u=a%20b. A null value is sent
// as the text null, unlike an undefined one.
std::string AdServer::gmsgScript() { return kGMSGFunction; }

// Each button maps to one MRAID call. Resize is sent without properties unless a test sets them
// first through mraid.setResizeProperties; the message then holds only a=resize,
// customClosePosition=top-right and allowOffscreen=true, because ZIZE_gmsg drops undefined values.
std::string AdServer::mraidCreative(const std::string& pictureURL) {
    const CalendarEvent& e = kCalendarEvent;
    // These names are the ones createCalendarEvent reads from its argument.
    nlohmann::json event = {{"start", e.start}, {"end", e.end}, {"summary", e.summary}, {"description", e.description},
                            {"location", e.location}};
    std::string html = "<html><head><script src=\"mraid.js\"></script></head><body>\n"
                       "<button id=\"store\">Save</button> <button id=\"calendar\">Remind me</button>\n"
                       "<button id=\"expand\">More</button> <button id=\"webapp\">Visit</button> "
                       "<button id=\"resize\">Peek</button> <button id=\"close\">Close</button>\n<script>\n";
    html += "var ZIZE_picture = " + nlohmann::json(pictureURL).dump() + ";\n";
    html += "var ZIZE_webApp = " + nlohmann::json(std::string("https://") + kGADAdServerHost + kWebAppPath).dump() + ";\n";
    html += "var ZIZE_event = " + event.dump() + ";\n";
    html += "document.getElementById('store').addEventListener('click', function () { mraid.storePicture(ZIZE_picture); });\n"
            "document.getElementById('expand').addEventListener('click', function () { mraid.expand(); });\n"
            "document.getElementById('webapp').addEventListener('click', function () { mraid.expand(ZIZE_webApp); });\n"
            "document.getElementById('resize').addEventListener('click', function () { mraid.resize(); });\n"
            "document.getElementById('close').addEventListener('click', function () { mraid.close(); });\n"
            "document.getElementById('calendar').addEventListener('click', function () {\n"
            "  mraid.createCalendarEvent(ZIZE_event);\n"
            "});\n</script></body></html>\n";
    return html;
}

// Calls MRAID from onclick attributes instead of listeners. The two boxes lie apart at fixed
// places, x from 10 to 130 and from 180 to 300, both with y from 10 to 40, so a tap can be aimed
// by coordinates. Returning false keeps the link from navigating to "#". kOtherAppURL sits inside
// both kinds of quotes, so it must contain neither.
std::string AdServer::handlerAttributeCreative() {
    return std::string("<html><head><script src=\"mraid.js\"></script></head><body>\n"
                       "<div id=\"app\" style=\"position:absolute;left:10px;top:10px;width:120px;height:30px\" "
                       "onclick=\"mraid.open('") +
           kOtherAppURL +
           "')\">Open</div>\n"
           "<a id=\"expand\" href=\"#\" style=\"position:absolute;left:180px;top:10px;width:120px;height:30px\" "
           "onclick=\"mraid.expand(); return false;\">More</a>\n</body></html>\n";
}

// The settings travel in a response header and the swipe parameters in the page's message. As a
// header value, settingsJSON must be on one line. The page has its own sender and receiver and
// does not load mraid.js.
LoopbackResponse AdServer::swipeAd(const std::string& settingsJSON, const std::string& direction, bool draggable) {
    const nlohmann::json params = {{"swipe_direction", direction}, {"ad_draggable", draggable ? "1" : "0"}};
    std::string html = "<html><head><script>\n" + std::string(kGMSGFunction) +
                       "window.ZIZE_swipeEvents = [];\n"
                       "window.ZIZE_ReceiveMessage = function (name, message) {\n"
                       "  ZIZE_swipeEvents.push({name: name, message: message === undefined ? null : message});\n"
                       "};\n</script></head><body>\n"
                       "<button id=\"on\">Swipe</button> <button id=\"off\">Stop</button>\n<script>\n";
    // Swiping is switched on as soon as this script runs, and the on button repeats the same
    // message after a stop. The script sits in the body because ZIZE_gmsg needs document.body.
    html += "function ZIZE_swipeOn() { ZIZE_gmsg('enableSwipeToViewController', " + params.dump() + "); }\n"
            "document.getElementById('on').addEventListener('click', ZIZE_swipeOn);\n"
            "document.getElementById('off').addEventListener('click', function () {\n"
            "  ZIZE_gmsg('disableSwipeToViewController', {});\n"
            "});\n"
            "ZIZE_swipeOn();\n</script></body></html>\n";
    LoopbackResponse r = standardAd(html);
    r.headers.push_back({"X-Zize-Swipe-To-View-Controller", settingsJSON});
    return r;
}

// The script first defines ZIZE_gmsg globally, which creatives that load only mraid.js depend on.
// It sends mraidLoaded once a body exists, and stays in the state loading until
// onReadyEventReceived arrives. That handler sets the state to default before it fires ready, so a
// ready listener already sees default. Getters return copies of sizes and positions, so a creative
// cannot alter the script's own. The script wraps a ZIZE_ReceiveMessage defined before it and
// calls that last; one assigned later would replace the wrapper and cut off the handlers.
std::string AdServer::mraidScript() {
    // fire walks a copy of the listener list, so a listener may remove itself without another
    // being skipped. Message values are compared strictly: a feature counts only as boolean true,
    // visibility only as the string '1'. From 320 by 50 at 0,0, an onSizeChanged of 300 by 250
    // without x and y keeps the place and fires sizeChange; a following move with the same size
    // updates the place and fires nothing. Expand sizes left null report the screen's size at the
    // time of the call.
    return kGMSGFunction + std::string(R"JS(
(function () {
  var listeners = {};
  var state = 'loading';
  var viewable = false;
  var features = {};
  var screenSize = {width: 0, height: 0};
  var maxSize = {width: 0, height: 0};
  var defaultPosition = {x: 0, y: 0, width: 0, height: 0};
  var currentPosition = {x: 0, y: 0, width: 0, height: 0};
  var resizeProperties = null;
  // Until the creative sets them, an expanded ad fills the screen with the
  // library's close control; the library's expand is always modal.
  var expandProperties = {width: null, height: null, useCustomClose: false};
  var orientationProperties = {allowOrientationChange: true, forceOrientation: 'none'};
  window.ZIZE_mraidEvents = [];

  var send = ZIZE_gmsg;
  function fire(event) {
    var args = Array.prototype.slice.call(arguments, 1);
    var list = (listeners[event] || []).slice();
    for (var i = 0; i < list.length; i++) list[i].apply(null, args);
  }
  function setState(s) {
    // Another resize keeps the state "resized" and is still a change the creative hears.
    if (s === state && s !== 'resized') return;
    state = s;
    fire('stateChange', s);
  }
  function position(p) {
    return {x: Number(p.x) || 0, y: Number(p.y) || 0, width: Number(p.width) || 0, height: Number(p.height) || 0};
  }

  var mraid = {
    getVersion: function () { return '2.0'; },
    getState: function () { return state; },
    isViewable: function () { return viewable; },
    getPlacementType: function () { return 'inline'; },
    supports: function (feature) { return features[feature] === true; },
    getScreenSize: function () { return {width: screenSize.width, height: screenSize.height}; },
    getMaxSize: function () { return {width: maxSize.width, height: maxSize.height}; },
    getDefaultPosition: function () { return position(defaultPosition); },
    getCurrentPosition: function () { return position(currentPosition); },
    addEventListener: function (event, listener) {
      if (typeof listener !== 'function') return;
      (listeners[event] = listeners[event] || []).push(listener);
    },
    removeEventListener: function (event, listener) {
      var list = listeners[event] || [];
      for (var i = list.length - 1; i >= 0; i--) if (!listener || list[i] === listener) list.splice(i, 1);
    },
    storePicture: function (url) { send('mraid', {a: 'storePicture', iurl: url}); },
    createCalendarEvent: function (e) {
      e = e || {};
      send('mraid', {a: 'createCalendarEvent', start: e.start, end: e.end, summary: e.summary,
                     description: e.description, location: e.location});
    },
    setResizeProperties: function (p) { resizeProperties = p; },
    getResizeProperties: function () { return resizeProperties; },
    resize: function () {
      var p = resizeProperties || {};
      send('mraid', {a: 'resize', width: p.width, height: p.height, offsetX: p.offsetX, offsetY: p.offsetY,
                     customClosePosition: p.customClosePosition || 'top-right',
                     allowOffscreen: p.allowOffscreen === false ? 'false' : 'true'});
    },
    getExpandProperties: function () {
      return {width: expandProperties.width === null ? screenSize.width : expandProperties.width,
              height: expandProperties.height === null ? screenSize.height : expandProperties.height,
              useCustomClose: expandProperties.useCustomClose, isModal: true};
    },
    setExpandProperties: function (p) {
      if (!p || typeof p !== 'object') return;
      if (p.width !== undefined) expandProperties.width = Number(p.width) || 0;
      if (p.height !== undefined) expandProperties.height = Number(p.height) || 0;
      if (p.useCustomClose !== undefined) expandProperties.useCustomClose = !!p.useCustomClose;
    },
    expand: function (url) {
      var p = url ? {a: 'webapp', u: url} : {a: 'expand'};
      if (expandProperties.useCustomClose) p.custom_close = '1';
      send('open', p);
    },
    open: function (url) { send('open', {a: 'app', u: url}); },
    // The library plays a clip in its browser, which shows the clip's page.
    playVideo: function (url) { send('open', {a: 'video', u: url}); },
    close: function () { send('close', {}); },
    setOrientationProperties: function (p) {
      p = p || {};
      if (p.allowOrientationChange !== undefined) orientationProperties.allowOrientationChange = p.allowOrientationChange;
      if (p.forceOrientation !== undefined) orientationProperties.forceOrientation = p.forceOrientation;
      send('mraid', {a: 'setOrientationProperties', allowOrientationChange: p.allowOrientationChange,
                     forceOrientation: p.forceOrientation});
    },
    getOrientationProperties: function () {
      return {allowOrientationChange: orientationProperties.allowOrientationChange,
              forceOrientation: orientationProperties.forceOrientation};
    },
    // Also the expanded ad's close control; a full-screen ad takes it at once.
    useCustomClose: function (on) {
      expandProperties.useCustomClose = !!on;
      send('customClose', {custom_close: on ? '1' : '0'});
    }
  };
  window.mraid = mraid;

  var handlers = {
    onScreenInfoChanged: function (m) {
      screenSize = {width: m.width, height: m.height};
      maxSize = {width: m.maxSizeWidth, height: m.maxSizeHeight};
    },
    onDeviceFeaturesReceived: function (m) { features = m; },
    onReadyEventReceived: function () { setState('default'); fire('ready'); },
    onAdVisibilityChanged: function (m) {
      viewable = m.visible === '1';
      fire('viewableChange', viewable);
    },
    // A resize tells the size alone; a move tells the place and an unchanged size.
    onSizeChanged: function (m) {
      var was = currentPosition;
      currentPosition = position({x: m.x === undefined ? was.x : m.x, y: m.y === undefined ? was.y : m.y,
                                  width: m.width, height: m.height});
      if (currentPosition.width !== was.width || currentPosition.height !== was.height)
        fire('sizeChange', currentPosition.width, currentPosition.height);
    },
    onDefaultPositionReceived: function (m) { defaultPosition = position(m); },
    onError: function (m) { fire('error', m.message, m.action); },
    onStateChanged: function (m) { setState(m.state); },
    expanding: function () {},
    collapsed: function () {}
  };
  var previous = window.ZIZE_ReceiveMessage;
  window.ZIZE_ReceiveMessage = function (name, message) {
    window.ZIZE_mraidEvents.push({name: name, message: message === undefined ? null : message});
    if (Object.prototype.hasOwnProperty.call(handlers, name)) handlers[name](message || {});
    if (typeof previous === 'function') previous(name, message);
  };

  // The page's body may not exist yet while the head's script runs.
  function loaded() { send('mraidLoaded', {}); }
  if (document.body) loaded(); else document.addEventListener('DOMContentLoaded', loaded);
})();
)JS");
}
