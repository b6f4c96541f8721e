/*
 * Exercises what goes on inside a loaded page: navigations asked for by scripts and frames,
 * address encoding, the document model, timers, taps, content size and drawing. A test loads a
 * page from a string, acts on it with eval or a call on the web view, and lets the simulator run
 * the deferred work. It then reads results from the page or from the web view's journal of
 * navigations and evaluations. The journal also records the loads made by the tests, so it is
 * cleared before the step under test. Entries from offered() give the address, the navigation
 * type, main or frame, and whether the delegate allowed it.
 */
#include <functional>
#include <memory>

#include "platform/coregraphics/CGGeometry.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIViewRender.h"
#include "tests/platform/webkit/WebViewFixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

TEST_F(WebViewTest, PageNavigationsAreOfferedOnALaterTurnTheLastLocationOnly) {
    load("<p>x</p><iframe src='gmsg://markup'></iframe>", "http://ads.test/dir/page.html");
    EXPECT_THAT(offered(), ElementsAre("http://ads.test/dir/page.html 5 main yes", "gmsg://markup 5 frame yes"));
    delegate->allow = [](const std::string&, UIWebViewNavigationType) { return false; };
    web->clearJournal();
    // Three main-frame targets are set in one script and only the last, 'three', survives. Each
    // source given to the attached iframe is offered by itself, while the unattached iframe is
    // never offered.
    eval("location.href = 'one'; window.location = 'two';"
         "var f = document.createElement('iframe'); f.src = 'gmsg://a'; document.body.appendChild(f);"
         "f.src = 'gmsg://b'; var g = document.createElement('iframe'); g.setAttribute('src', 'gmsg://unattached');"
         "document.location.href = 'three';");
    // Never inside the running script.
    EXPECT_THAT(offered(), IsEmpty());
    sim.runUntilIdle();
    EXPECT_THAT(offered(), ElementsAre("gmsg://a 5 frame no", "gmsg://b 5 frame no",
                                       "http://ads.test/dir/three 5 main no"));
    EXPECT_EQ(eval("location.href"), "http://ads.test/dir/page.html");

    // The driver's navigation is offered at once, with its type.
    web->clearJournal();
    // Nothing runs between this call and the check below, so the offer must be made inside
    // navigate.
    device.run([&] { web->navigate("next.html", UIWebViewNavigationTypeFormSubmitted); });
    EXPECT_THAT(offered(), ElementsAre("http://ads.test/dir/next.html 1 main no"));

    // Allowed, a main-frame navigation loads (here a blank page), no sooner
    // than a millisecond after the page that asked for it.
    delegate->allow = nullptr;
    eval("location = 'about:blank'");
    // Running until idle does not carry the clock past the minimum interval, so the old page is
    // still there. Only advancing the clock lets the load begin.
    sim.runUntilIdle();
    EXPECT_EQ(eval("location.href"), "http://ads.test/dir/page.html");
    sim.advance(UIWebView::kMinNavigationInterval);
    EXPECT_EQ(eval("location.href"), "about:blank");
    EXPECT_EQ(delegate->log.back(), "finish");
}

TEST_F(WebViewTest, PageURLsAreResolvedAndPercentEncoded) {
    // The base has both a directory and a query, so the rows can show which parts a relative
    // address keeps: "?p" replaces the query, while "#a" leaves it in place.
    load("", "http://ads.test/dir/page.html?q=1");
    // Blanks around an address are dropped and those inside become %20. A percent sign that starts
    // no valid escape becomes %25, while %41 stays as written. Only the first # opens a fragment,
    // so "#a#b" ends in "#a%23b". Other characters are encoded as UTF-8 bytes: the surrogate pair
    // d83d de00 is one character and gives the four bytes F0 9F 98 80.
    struct Case {
        const char* written;
        const char* url;
    } cases[] = {
        {"next.html", "http://ads.test/dir/next.html"},
        {"  ../up?x=1  ", "http://ads.test/up?x=1"},
        {"/a b", "http://ads.test/a%20b"},
        {"gmsg://log?string=a b&t=\"q\"", "gmsg://log?string=a%20b&t=%22q%22"},
        {"/caf\\u00e9/\\ud83d\\ude00", "http://ads.test/caf%C3%A9/%F0%9F%98%80"},
        {"?p=100%&ok=%41", "http://ads.test/dir/page.html?p=100%25&ok=%41"},
        {"#a#b", "http://ads.test/dir/page.html?q=1#a%23b"},
        {"//other.test/x{y}|z", "http://other.test/x%7By%7D%7Cz"},
    };
    for (auto& c : cases) {
        web->clearJournal();
        eval(std::string("location.href = '") + c.written + "';");
        sim.runUntilIdle();
        ASSERT_EQ(web->navigations().size(), 1u) << c.written;
        EXPECT_EQ(web->navigations()[0].url, c.url) << c.written;
        // Restores the base address for the next row, since the navigation may have replaced the
        // page. The offer this load records is dropped by clearJournal at the top of the loop.
        load("", "http://ads.test/dir/page.html?q=1");
    }
    EXPECT_EQ(eval("var a = document.createElement('a'); a.href = 'x y'; a.href"), "http://ads.test/dir/x%20y");
}

TEST_F(WebViewTest, DocumentModelAnswersWhatPagesAsk) {
    load("<body><div id='box'><span>one</span></div></body>");
    // The rows run in order on one page and leave their changes behind: the second and third
    // replace the contents of "box", and later rows use that same element as an event target.
    struct Case {
        const char* script;
        const char* text;
    } cases[] = {
        {"var d = document.createElement('DIV'); d.id = 'made'; document.body.appendChild(d);"
         "document.getElementById('made') === d",
         "true"},
        {"document.getElementById('box').innerHTML = '<b id=\"in\">bold</b> &amp; more';"
         "document.getElementById('in').innerText + '|' + document.getElementById('box').innerHTML",
         "bold|<b id=\"in\">bold</b> &amp; more"},
        {"var b = document.getElementById('box'); b.innerText = '<i>plain</i>'; b.innerHTML", "&lt;i&gt;plain&lt;/i&gt;"},
        {"document.getElementById('nothing')", ""},
        {"window.__defineGetter__('orientation', function () { return 90; }); window.orientation", "90"},
        {"var seen = []; window.addEventListener('orientationchange', function (e) { seen.push(e.type + e.bubbles); });"
         "var e = document.createEvent('Events'); e.initEvent('orientationchange', true, false);"
         "window.dispatchEvent(e); seen.join()",
         "orientationchangetrue"},
        {"var order = []; var inner = document.getElementById('box');"
         "inner.addEventListener('ping', function () { order.push('target'); });"
         "document.body.addEventListener('ping', function () { order.push('body'); });"
         "document.addEventListener('ping', function () { order.push('document'); });"
         "window.addEventListener('ping', function () { order.push('window'); });"
         "var p = document.createEvent('Events'); p.initEvent('ping', true, true); inner.dispatchEvent(p); order.join()",
         "target,body,document,window"},
        {"var n = 0; var h = function () { n++; }; document.body.addEventListener('x', h);"
         "document.body.removeEventListener('x', h); var x = document.createEvent('Events'); x.initEvent('x');"
         "document.body.dispatchEvent(x); n",
         "0"},
        {"navigator.userAgent.indexOf('Mobile') > 0", "true"},
        {"innerWidth + 'x' + innerHeight", "320x50"},
    };
    for (auto& c : cases) EXPECT_EQ(eval(c.script), c.text) << c.script;
}

TEST_F(WebViewTest, TimersRunOnTheMainRunLoopEachItsOwnTurn) {
    load("<script>var log = []; var t = setTimeout(function (a) { log.push('once ' + a); }, 100, 'arg');"
         "var gone = setTimeout(function () { log.push('cleared'); }, 50); clearTimeout(gone);"
         "var i = setInterval(function () { log.push('tick'); if (log.length == 4) clearInterval(i); }, 30);"
         "setTimeout('log.push(\"text\")', 10);</script>");
    EXPECT_EQ(eval("log.join()"), "");
    sim.advance(0.2);
    // The text timer fires at 10 ms and the interval at 30, 60 and 90. The third tick makes the
    // log four entries long, which clears the interval, so the one-shot at 100 ms comes last and
    // no tick follows at 120.
    EXPECT_EQ(eval("log.join()"), "text,tick,tick,tick,once arg");
    sim.advance(1);
    EXPECT_EQ(eval("log.length"), "5");
    // A new page ends the old page's timers.
    web->clearJournal();
    eval("setTimeout(function () { window.late = 1; }, 100);");
    load("<p>new</p>");
    sim.advance(1);
    EXPECT_EQ(eval("typeof late"), "undefined");
    // The new page would lack "late" even if the old callback had run in the old page. Counting
    // timer evaluations shows that it did not run at all.
    size_t timers = 0;
    for (auto& e : web->evaluations()) timers += e.what == "timer";
    EXPECT_EQ(timers, 0u);
}

// A recognizer that only counts the touches it sees.
class TouchCounter : public UIGestureRecognizer {
public:
    int began = 0;
    void touchesBegan(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) override {
        // The base class still gets the touch, so counting does not replace the recognizer's own
        // handling.
        UIGestureRecognizer::touchesBegan(touches, event);
        ++began;
        // Measured in the view the recognizer is attached to, here the web view, and taken from
        // the first touch of the set.
        lastLocation = touches.front()->locationInView(view());
    }
    CGPoint lastLocation{};
};

TEST_F(WebViewTest, TapPlaysAFingerThenFollowsTheLinkAsAClick) {
    load("<body><a id='link' href='http://click.test/go' style='position:absolute;left:20px;top:10px;width:40px;"
         "height:20px'><span id='inner'>ad</span></a><a id='stay' href='http://click.test/no'>x</a><p id='none'>t</p>"
         "<script>var events = []; ['touchstart', 'touchend', 'click'].forEach(function (t) {"
         "document.addEventListener(t, function (e) { events.push(e.type + ':' + e.target.id + ':' + e.isTrusted); });"
         "}); document.getElementById('stay').onclick = function (e) { e.preventDefault(); };</script></body>",
         "http://ads.test/");
    auto counter = std::make_shared<TouchCounter>();
    device.run([&] { web->addGestureRecognizer(counter); });
    web->clearJournal();
    bool tapped = false;
    device.run([&] { tapped = web->tap("inner"); });
    EXPECT_TRUE(tapped);
    EXPECT_EQ(counter->began, 1);
    // The page has heard the touches and the click by the time tap returns; following the link
    // waits for a later turn. The events name the span, although the address comes from the link
    // around it.
    EXPECT_EQ(eval("events.join()"), "touchstart:inner:true,touchend:inner:true,click:inner:true");
    sim.runUntilIdle();
    EXPECT_THAT(offered(), ElementsAre("http://click.test/go 0 main yes"));

    // The finger lands on the element's box when it has one.
    device.run([&] { web->tap("link"); });
    // The centre of the link's box: 20 + 40 / 2 = 40 across and 10 + 20 / 2 = 20 down.
    EXPECT_EQ(counter->lastLocation.x, 40);
    EXPECT_EQ(counter->lastLocation.y, 20);

    // Lets the second tap's navigation be offered before the journal is cleared, so that it is not
    // counted below.
    sim.runUntilIdle();
    web->clearJournal();
    device.run([&] { EXPECT_FALSE(web->tap("missing")); });
    device.run([&] { web->tap("stay"); });
    eval("document.getElementById('link').click()");
    sim.runUntilIdle();
    // The missing element gives no finger and the prevented click gives no navigation, so only the
    // scripted click is left. It has type 5, where a finger's tap on the same link had type 0.
    EXPECT_THAT(offered(), ElementsAre("http://click.test/go 5 main yes"));
}

// A tap is a person's finger: the page hears it only when the hit test puts
// the finger on the web view. A view laid over the element's point takes the
// finger (a button there is pressed) and the page gets nothing; a web view
// that is hidden, off its window or on none is out of reach.
TEST_F(WebViewTest, TapReachesThePageOnlyWhereTheFingerLandsOnTheWebView) {
    load("<body><button id='ad' style='position:absolute;left:20px;top:10px;width:40px;height:20px'>ad</button>"
         "<script>var heard = 0; document.getElementById('ad').addEventListener('click', function () {"
         " heard++; });</script></body>",
         "http://ads.test/");
    // The element's point is (40, 20) in the web view, (40, 120) on the window.
    struct Row {
        const char* name;
        CGRect button;  // a button on the window; zero size for none
        // Both run in the same turn as the tap, before and after it, and undo must restore the
        // starting state because the rows share one window and web view.
        std::function<void()> change, undo;
        bool reached;
    } rows[] = {
        {"nothing over it", CGRectZero, [] {}, [] {}, true},
        {"a button elsewhere on the web view", CGRectMake(200, 100, 40, 40), [] {}, [] {}, true},
        {"a button over the element", CGRectMake(30, 110, 20, 20), [] {}, [] {}, false},
        {"a plain view over it all", CGRectZero,
         [&] { window->addSubview(std::make_shared<UIView>(CGRectMake(0, 90, 320, 70))); },
         [&] { window->subviews().back()->removeFromSuperview(); }, false},
        {"the web view hidden", CGRectZero, [&] { web->setHidden(true); }, [&] { web->setHidden(false); }, false},
        {"the web view below its window", CGRectZero, [&] { web->setFrame(CGRectMake(0, 600, 320, 50)); },
         [&] { web->setFrame(CGRectMake(0, 100, 320, 50)); }, false},
        {"the web view on no window", CGRectZero, [&] { web->removeFromSuperview(); },
         [&] { window->addSubview(web); }, false},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        eval("heard = 0");
        int presses = 0;
        std::shared_ptr<UIButton> button;
        bool tapped = false;
        // The button is removed before undo runs, because the undo for the plain view removes
        // whatever subview is last on the window.
        device.run([&] {
            row.change();
            if (!CGRectIsEmpty(row.button)) {
                button = std::make_shared<UIButton>(row.button);
                button->addTarget(nullptr, [&](const std::shared_ptr<NSObject>&) { ++presses; },
                                  UIControlEventTouchUpInside);
                window->addSubview(button);
            }
            tapped = web->tap("ad");
            if (button) button->removeFromSuperview();
            row.undo();
        });
        EXPECT_EQ(tapped, row.reached);
        EXPECT_EQ(eval("heard"), row.reached ? "1" : "0");
        // A button is pressed only where it takes the finger from the page. The one at (200, 100)
        // lies over the web view but away from (40, 120), so it stays unpressed and the page hears
        // the click.
        EXPECT_EQ(presses, row.reached ? 0 : (button ? 1 : 0));
    }
}

TEST_F(WebViewTest, ContentSizeFollowsTheBodyAndIsObservable) {
    // Observed through the web view, as "scrollView.contentSize".
    struct Observer : NSKeyValueObserver {
        std::vector<CGSize> seen;
        void observeValueForKeyPath(const std::string& keyPath, const std::shared_ptr<NSObject>& object,
                                    const Dictionary&, void*) override {
            EXPECT_EQ(keyPath, "scrollView.contentSize");
            // The object passed in is the web view, where the key path starts, and not the scroll
            // view. The size is read during the callback, so each entry is the value at that
            // moment.
            seen.push_back(std::static_pointer_cast<UIWebView>(object)->scrollView()->contentSize());
        }
    };
    auto observer = std::make_shared<Observer>();
    auto& seen = observer->seen;
    // Registered before the load, so that the size set by the page itself is the first one
    // observed.
    device.run([&] { NSAddObserverForKeyPath(web, observer, "scrollView.contentSize", 0, nullptr); });
    load("<body style='width:320px; height:480px'></body>");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].width, 320);
    EXPECT_EQ(seen[0].height, 480);
    eval("document.body.style.height = '90px'");
    EXPECT_EQ(web->scrollView()->contentSize().height, 90);
    eval("document.body.style.height = 'auto'");
    // With no height of its own, the empty body falls back to the web view's 50 points.
    EXPECT_EQ(web->scrollView()->contentSize().height, 50);
    // One notice for each change: 480, 90 and 50.
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(WebViewTest, PaintModelDrawsBodyAndAbsoluteBoxes) {
    load("<body style='background-color:#00ff00'><div style='position:absolute;left:10px;top:5px;width:20px;"
         "height:10px;background:rgba(255,0,0,1)'></div><div style='position:absolute;left:100px;top:0;width:20px;"
         "height:10px;background:blue;display:none'></div><p style='background:red'>not absolute</p></body>");
    std::shared_ptr<UIImage> image;
    device.run([&] {
        // A scale of 1 makes one point one pixel, so the style lengths can be used directly as
        // pixel positions below.
        UIGraphicsBeginImageContextWithOptions(CGSizeMake(320, 50), false, 1);
        UIViewRenderLayerInContext(web, UIGraphicsGetCurrentContext());
        image = UIGraphicsGetImageFromCurrentImageContext();
        UIGraphicsEndImageContext();
    });
    ASSERT_TRUE(image);
    // Redraws the image into a 32-bit bitmap with alpha first in host byte order, so that a pixel
    // read as one integer has the form 0xAARRGGBB whatever the layout of the source image.
    auto pixel = [&](int x, int y) {
        auto ctx = CGBitmapContextCreate(nullptr, 320, 50, 8, 0, CGColorSpaceCreateDeviceRGB(),
                                         kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Host);
        CGContextDrawImage(ctx, CGRectMake(0, 0, 320, 50), image->CGImage());
        auto* px = static_cast<std::uint32_t*>(CGBitmapContextGetData(ctx));
        return px[y * 320 + x];
    };
    EXPECT_EQ(pixel(0, 0), 0xFF00FF00u);
    EXPECT_EQ(pixel(15, 8), 0xFFFF0000u);
    // The box spans 10 to 30 across and 5 to 15 down with the far edges excluded, so (29, 14) is
    // its last pixel and (30, 15) already shows the body.
    EXPECT_EQ(pixel(29, 14), 0xFFFF0000u);
    EXPECT_EQ(pixel(30, 15), 0xFF00FF00u);
    // This point lies inside the blue box, which display:none keeps from being drawn.
    EXPECT_EQ(pixel(105, 5), 0xFF00FF00u);
}

}  // namespace
