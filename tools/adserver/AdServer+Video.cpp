/*
 * Supplies a generated clip and a creative that plays it and grants a reward at its end.
 */
#include <nlohmann/json.hpp>

#include "tools/adserver/AdServer.h"
#include "tests/support/MediaHeaders.h"

LoopbackResponse AdServer::videoClip(double seconds) {
    LoopbackResponse r;
    r.headers = {{"Content-Type", "video/mp4"}};
    r.body = testsupport::media::movie(seconds);
    return r;
}

// The receiver is defined before the first video message goes out, so no event is missed. An event
// e with time 2, duration 5 and size 320 by 180 is kept as "e 2 5 320x180"; absent parts are left
// out. On ended the reward is sent before close, while the page still exists to send it.
std::string AdServer::videoRewardCreative(const std::string& clipURL) {
    std::string html = "<html><body style='margin:0;background:transparent'>\n"
                       "<button id='play'>Watch the clip for 5 coins</button>\n<script>\n";
    html += gmsgScript();
    html += "var ZIZE_clip = " + nlohmann::json(clipURL).dump() + ";\n";
    html += R"JS(
var ZIZE_videoEvents = [];
function ZIZE_ReceiveMessage(name, p) {
  if (name !== 'onVideoEvent') return;
  var line = p.event;
  if (p.time !== undefined) line += ' ' + p.time;
  if (p.duration !== undefined) line += ' ' + p.duration + ' ' + p.videoWidth + 'x' + p.videoHeight;
  ZIZE_videoEvents.push(line);
  if (p.event === 'ended') {
    ZIZE_gmsg('reward', {action: 'grant', type: 'coins', amount: '5'});
    ZIZE_gmsg('close', {});
  }
}
ZIZE_gmsg('video', {action: 'new', x: '0', y: '0', w: '320', h: '180'});
ZIZE_gmsg('video', {action: 'src', src: ZIZE_clip});
document.getElementById('play').addEventListener('click', function () {
  ZIZE_gmsg('reward', {action: 'video_start'});
  ZIZE_gmsg('video', {action: 'play'});
});
</script></body></html>)JS";
    return html;
}
