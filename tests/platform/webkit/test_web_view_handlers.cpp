#include "tests/platform/webkit/WebViewFixture.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Ad creatives are written with handler attributes as often as with listeners.
const char* const kHandlerPage =
    "<body onload=\"loadedOn = this === window ? 'window' : String(this); loadType = event.type\">"
    "<button id='button' ontouchstart=\"heard.push('touchstart ' + event.target.id)\" "
    "ontouchend=\"heard.push('touchend')\" "
    "onclick=\"heard.push(this.id + ' ' + event.type + ' ' + event.isTrusted)\">b</button>"
    "<div id='box' onclick=\"heard.push(this.id + ' heard ' + event.target.id)\"><span id='inner'>x</span></div>"
    "<a id='kept' href='http://click.test/kept' onclick=\"heard.push('kept'); return false;\">k</a>"
    "<a id='followed' href='http://click.test/followed' onclick=\"heard.push('followed')\">f</a>"
    "<div onclick=\"heard.push('outer')\"><p id='broken' onclick=\"heard.push(\">p</p></div>"
    "<p id='control'>c</p>"
    "<script>var heard = []; document.getElementById('control').addEventListener('click', function (e) {"
    " heard.push('listener ' + e.isTrusted); });</script></body>";

// A person's tap runs the handler attributes of the element and of those
// around it, as the listeners a script adds; a handler's false keeps a link
// from being followed.
TEST_F(WebViewTest, APersonsTapRunsTheHandlerAttributes) {
    load(kHandlerPage, "http://ads.test/");
    EXPECT_EQ(eval("loadedOn + ' ' + loadType"), "window load");
    struct Row {
        const char* tapped;
        const char* heard;
        std::vector<std::string> offered;
    } rows[] = {
        {"control", "listener true", {}},
        {"button", "touchstart button,touchend,button click true", {}},
        {"inner", "box heard inner", {}},
        {"kept", "kept", {}},
        {"followed", "followed", {"http://click.test/followed 0 main yes"}},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.tapped);
        eval("heard = []");
        web->clearJournal();
        bool tapped = false;
        device.run([&] { tapped = web->tap(row.tapped); });
        EXPECT_TRUE(tapped);
        EXPECT_EQ(eval("heard.join()"), row.heard);
        sim.runUntilIdle();
        EXPECT_EQ(offered(), row.offered);
    }

    // The page's own click is no person's, in a handler as in a listener.
    eval("heard = []");
    web->clearJournal();
    eval("document.getElementById('button').click(); document.getElementById('followed').click()");
    EXPECT_EQ(eval("heard.join()"), "button click false,followed");
    sim.runUntilIdle();
    EXPECT_THAT(offered(), ElementsAre("http://click.test/followed 5 main yes"));

    // An attribute that does not compile is no handler, said so in the
    // journal; the handlers around it still run.
    eval("heard = []");
    web->clearJournal();
    device.run([&] { web->tap("broken"); });
    auto evals = web->evaluations();
    EXPECT_EQ(eval("heard.join()"), "outer");
    ASSERT_FALSE(evals.empty());
    EXPECT_EQ(evals[0].what, "handler onclick");
    EXPECT_EQ(evals[0].outcome, ScriptHeap::Outcome::Error);
    EXPECT_THAT(evals[0].text, HasSubstr("SyntaxError"));
    EXPECT_EQ(evals.back().what, "tap");
    EXPECT_EQ(evals.back().outcome, ScriptHeap::Outcome::Completed);
}

// What a page reads and writes of its handlers: the attribute's handler is
// the element's on… property, set when the element is read or the attribute
// set, replaced by an assignment, gone with the attribute.
TEST_F(WebViewTest, HandlerAttributesAreTheElementsOnProperties) {
    load(kHandlerPage, "http://ads.test/");
    struct Case {
        const char* script;
        const char* text;
    } cases[] = {
        {"typeof document.getElementById('button').onclick", "function"},
        {"String(document.getElementById('control').onclick)", "null"},
        {"var d = document.createElement('div'); d.setAttribute('ONCLICK', 'return this.tagName + event');"
         "d.onclick.call(d, 1)",
         "DIV1"},
        {"d.setAttribute('onclick', 'return 2'); d.onclick()", "2"},
        {"d.removeAttribute('onclick'); String(d.onclick)", "null"},
        {"d.innerHTML = '<i ontouchstart=\"return 3\"></i>'; d.firstChild.ontouchstart()", "3"},
        {"var b = document.getElementById('box'); b.onclick = function () { return 'mine'; };"
         "b.onclick() + ' ' + b.getAttribute('onclick').indexOf('heard.push')",
         "mine 0"},
        {"b.onclick = 'text'; String(b.onclick)", "null"},
        {"typeof window.onload + ' ' + (document.body.onload === window.onload)", "function true"},
        {"var r = 0; window.onload = function () { r++; }; var l = document.createEvent('Events');"
         "l.initEvent('load', false, false); document.body.dispatchEvent(l); window.dispatchEvent(l);"
         "(document.body.onload === window.onload) + ' ' + r",
         "true 1"},
        {"var s = document.createElement('p'); s.setAttribute('onclick', 'return ('); String(s.onclick)", "null"},
    };
    for (auto& c : cases) EXPECT_EQ(eval(c.script), c.text) << c.script;
}

}  // namespace
