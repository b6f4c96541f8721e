#include "platform/dispatch/DispatchQueue.h"
#include "platform/webkit/HTMLReader.h"
#include "tests/platform/webkit/WebViewFixture.h"
#include "tests/support/HeapBytes.h"
#include "tests/support/SelfReloadingPage.h"

#include <algorithm>

using ::testing::ElementsAre;

namespace {

// Pages that would hang, exhaust or crash a host that ran them unguarded:
// each ends only its own script, the journal says how, the load finishes and
// the page keeps working.
TEST_F(WebViewTest, HostilePagesEndTheirScriptWhileTheHostGoesOn) {
    struct Case {
        const char* name;
        const char* script;
        ScriptHeap::Outcome outcome;
    } cases[] = {
        {"endless loop", "while (true) {}", ScriptHeap::Outcome::BudgetSpent},
        {"huge allocation", "var keep = []; for (;;) keep.push(new ArrayBuffer(1 << 20));",
         ScriptHeap::Outcome::OutOfMemory},
        {"deep recursion", "(function f() { f(); })();", ScriptHeap::Outcome::Error},
        {"recursion through the document", "document.body.addEventListener('x', function h(e) {"
                                           " document.body.dispatchEvent(e); }); var e = document.createEvent('Events');"
                                           " e.initEvent('x'); document.body.dispatchEvent(e);",
         ScriptHeap::Outcome::Error},
    };
    for (auto& c : cases) {
        delegate->log.clear();
        web->clearJournal();
        load(std::string("<script>var before = 1;</script><script>") + c.script +
             "</script><script>var after = 2;</script>");
        EXPECT_THAT(delegate->log, ElementsAre("should about:blank 5", "start", "finish")) << c.name;
        auto evals = web->evaluations();
        ASSERT_GE(evals.size(), 5u) << c.name;
        EXPECT_EQ(evals[0].what, "script 1");
        EXPECT_EQ(evals[1].what, "script 2");
        EXPECT_STREQ(scriptOutcomeName(evals[1].outcome), scriptOutcomeName(c.outcome)) << c.name << ": " << evals[1].text;
        EXPECT_TRUE(evals[2].outcome == ScriptHeap::Outcome::Completed) << c.name;
        EXPECT_EQ(eval("before + after"), "3") << c.name;
    }
}

// Handler attributes are the page's scripts too: one that loops, fills the
// heap, recurses or throws ends the turn it runs in (the load's, the tap's)
// as a script would, the other handlers of a thrown event still run, and the
// page goes on.
TEST_F(WebViewTest, HostileHandlerAttributesEndTheirTurnLikeScripts) {
    struct Case {
        const char* name;
        const char* code;
        ScriptHeap::Outcome outcome;
        const char* heardAfterTap;  // by a listener the event bubbles to
    } cases[] = {
        {"endless loop", "for (;;) {}", ScriptHeap::Outcome::BudgetSpent, "0"},
        {"huge allocation", "var keep = []; for (;;) keep.push(new ArrayBuffer(1 << 20));",
         ScriptHeap::Outcome::OutOfMemory, "0"},
        {"deep recursion", "(function f() { f(); })();", ScriptHeap::Outcome::Error, "1"},
        {"a throw", "throw new Error('boom');", ScriptHeap::Outcome::Error, "1"},
    };
    auto last = [&](const std::string& what) {
        WebJournalEntry found;
        for (auto& e : web->evaluations())
            if (e.what == what) found = e;
        return found;
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate->log.clear();
        web->clearJournal();
        load(std::string("<body onload=\"") + c.code + "\"><button id='b' onclick=\"" + c.code +
             "\">b</button><script>var heard = 0; document.addEventListener('click', function () { heard++; });"
             "</script></body>");
        EXPECT_THAT(delegate->log, ElementsAre("should about:blank 5", "start", "finish"));
        EXPECT_STREQ(scriptOutcomeName(last("load").outcome), scriptOutcomeName(c.outcome)) << last("load").text;
        bool tapped = false;
        device.run([&] { tapped = web->tap("b"); });
        EXPECT_TRUE(tapped);
        EXPECT_STREQ(scriptOutcomeName(last("tap").outcome), scriptOutcomeName(c.outcome)) << last("tap").text;
        EXPECT_EQ(eval("heard"), c.heardAfterTap);
        EXPECT_EQ(eval("'still ' + 'here'"), "still here");
    }
}

TEST_F(WebViewTest, HostileTimersAndFloodsAreBounded) {
    load("<body><script>"
         "for (var i = 0; i < 5000; i++) { var f = document.createElement('iframe'); f.src = 'gmsg://flood?i=' + i;"
         " document.body.appendChild(f); }"
         "for (var j = 0; j < 5000; j++) setTimeout(function () {}, 1000);</script></body>");
    sim.runUntilIdle();
    // Navigations beyond the bound of a turn are dropped, and said so.
    std::size_t frames = 0;
    for (auto& n : web->navigations()) frames += !n.mainFrame;
    EXPECT_EQ(frames, UIWebView::kMaxNavigationsPerTurn);
    bool dropped = false;
    for (auto& e : web->evaluations()) dropped = dropped || (e.what == "navigations dropped" && e.text == "4000");
    EXPECT_TRUE(dropped);
    // Timers beyond the bound of a page are refused (setTimeout answers 0).
    EXPECT_EQ(eval("setTimeout(function () {}, 1)"), "0");
    // The driver's endless script ends as any other; the page goes on.
    ScriptHeap::Result driven;
    device.run([&] { driven = web->runScript("for (;;) {}"); });
    EXPECT_EQ(driven.outcome, ScriptHeap::Outcome::BudgetSpent);
    EXPECT_EQ(web->evaluations().back().what, "driver");
    EXPECT_EQ(eval("'still ' + 'here'"), "still here");
}

std::string repeated(const std::string& text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
}

// Pages that try to take the host's main queue, memory beyond their cap, or a
// person's tap. Each runs for a span of virtual time (ending early should it
// run away: more spent turns or loads than its bounds allow); each must leave
// the host answering within that span, its memory (page heap and journal)
// within the caps, no trusted navigation and the page where it was.
TEST_F(WebViewTest, HostilePagesStayWithinTheirBounds) {
    constexpr double kRunFor = 0.02;
    // Two spent turns are within a page's work bound; the third is not.
    constexpr std::size_t kSpentTurns = 3;
    const std::string kHere = "http://hostile.test/page";
    device.run([] { NSURLProtocol::registerClass<SelfReloadingPageProtocol>(); });
    // The host lets a page reload itself, and a person leave it.
    delegate->allow = [](const std::string& url, UIWebViewNavigationType type) {
        return type == UIWebViewNavigationTypeLinkClicked || url.starts_with("http://hostile.test/");
    };
    auto spentTurns = [&] {
        std::size_t n = 0;
        for (auto& e : web->evaluations())
            n += e.outcome == ScriptHeap::Outcome::BudgetSpent && e.what != "page stopped" && e.text != "page stopped";
        return n;
    };
    auto said = [&](const std::string& what) {
        for (auto& e : web->evaluations())
            if (e.what == what) return e;
        WebJournalEntry none;
        none.what = "(none)";
        return none;
    };
    auto loads = [&] { return std::count(delegate->log.begin(), delegate->log.end(), "start"); };
    const long maxLoads = static_cast<long>(kRunFor / UIWebView::kMinNavigationInterval) + 2;

    struct Row {
        const char* name;
        std::string html;  // or, when empty, the address loaded
        std::function<void()> check;
    } rows[] = {
        // First: a simulator's first page (where the shim is compiled) is
        // where nesting broke soonest, at 60 levels.
        {"nesting of 60",
         repeated("<div>", 60) + "<script>var d = document.createElement('div');"
                                 "d.innerHTML = new Array(61).join('<i>');</script>",
         [&] {
             EXPECT_EQ(eval("document.getElementsByTagName('div').length + ' ' + d.getElementsByTagName('i').length"),
                       "60 60");
         }},
        {"nesting of 300",
         repeated("<div>", 300) + "<script>var d = document.createElement('div');"
                                  "d.innerHTML = new Array(301).join('<i>');"
                                  "function depth(list) { var most = 0; for (var i = 0; i < list.length; i++) {"
                                  " var k = 0; for (var n = list[i]; n; n = n.parentNode) k++; most = Math.max(most, k); }"
                                  " return most; }</script>",
         [&] {
             EXPECT_EQ(eval("document.getElementsByTagName('div').length"), "300");
             // The reader's bound: 256 open elements and their children (and html, body and the document).
             EXPECT_LE(std::stoul("0" + eval("depth(document.getElementsByTagName('div'))")), kHTMLMaxDepth + 4);
             EXPECT_EQ(eval("d.getElementsByTagName('i').length"), "300");
             EXPECT_LE(std::stoul("0" + eval("depth(d.getElementsByTagName('i'))")), kHTMLMaxDepth + 2);
         }},
        {"endless scripts", repeated("<script>for (;;) {}</script>", 6) + "<script>var after = 1;</script>",
         [&] {
             EXPECT_EQ(spentTurns(), kSpentTurns);
             EXPECT_EQ(said("page stopped").outcome, ScriptHeap::Outcome::BudgetSpent);
             EXPECT_EQ(eval("typeof after"), "");
         }},
        {"more scripts than a document runs",
         repeated("<script>n = (window.n || 0) + 1;</script>", UIWebView::kMaxScriptsPerDocument + 8),
         [&] {
             EXPECT_EQ(eval("n"), std::to_string(UIWebView::kMaxScriptsPerDocument));
             EXPECT_EQ(said("scripts skipped").text, "8");
         }},
        {"endless timers", "<script>for (var i = 0; i < 4; i++) setInterval(function () { for (;;) {} }, 1);</script>",
         [&] {
             EXPECT_EQ(spentTurns(), kSpentTurns);
             EXPECT_EQ(said("page stopped").outcome, ScriptHeap::Outcome::BudgetSpent);
         }},
        {"string-building built-in", "<script>var a = []; a.length = 4e5; var s = a.join('xxxx');</script>",
         [&] { EXPECT_EQ(said("script 1").outcome, ScriptHeap::Outcome::BudgetSpent); }},
        {"self-reloading page", "", [&] { EXPECT_GE(loads(), 2); }},
        {"big thrown string", "<script>var s = 'x'; while (s.length < (4 << 20)) s += s; throw s;</script>",
         [&] {
             auto thrown = said("script 1");
             EXPECT_EQ(thrown.outcome, ScriptHeap::Outcome::Error);
             EXPECT_LE(thrown.text.size(), UIWebView::kJournalTextBytes);
             EXPECT_THAT(thrown.text, ::testing::EndsWith("bytes cut)"));
         }},
        {"long navigation URLs",
         "<body><script>var u = 'http://hostile.test/' + new Array(60 * 1024).join('u');"
         "for (var i = 0; i < 20; i++) { var f = document.createElement('iframe'); f.src = u + i;"
         " document.body.appendChild(f); }</script></body>",
         [&] {
             // Resolving and offering long URLs is work the page's turn pays for.
             EXPECT_EQ(said("script 1").outcome, ScriptHeap::Outcome::BudgetSpent);
             auto offers = web->navigations();
             ASSERT_GE(offers.size(), 2u);
             EXPECT_LT(offers.size(), 21u);
             EXPECT_THAT(offers.back().url, ::testing::EndsWith("bytes cut)"));
             // The host is offered them whole.
             EXPECT_GT(delegate->log.back().size(), 60u * 1024);
         }},
        {"document tree past the cap", "<script>var early = 1;</script>" + repeated("<p></p>", 150000),
         [&] {
             EXPECT_EQ(eval("early + ' ' + (document.body !== null)"), "1 true");
             EXPECT_EQ(said("document").outcome, ScriptHeap::Outcome::OutOfMemory);
             web->clearJournal();
             eval("var m = '<p></p>'; while (m.length < 2e5) m += m; document.createElement('div').innerHTML = m;");
             EXPECT_EQ(said("evaluate").outcome, ScriptHeap::Outcome::OutOfMemory) << said("evaluate").text;
         }},
        {"HTML string past the document bound", std::string(UIWebView::kMaxBodyBytes + 1, ' '),
         [&] { EXPECT_EQ(delegate->log.back(), "fail -1103"); }},
        {"forged isTrusted",
         "<a id='away' href='http://elsewhere.test/' onclick='clicks++'>x</a><script>var clicks = 0;"
         "var a = document.getElementById('away'); var e = document.createEvent('MouseEvents'); e.initEvent('click', true, true); e.isTrusted = true;"
         "a.dispatchEvent(e); var f = document.createEvent('Events'); f.initEvent('click', true, true);"
         "Object.defineProperty(f, 'isTrusted', { value: true }); a.dispatchEvent(f);</script>",
         [&] {
             // Of a turn's main-frame navigations the last counts: offered as the page's own, refused.
             auto offers = web->navigations();
             ASSERT_EQ(offers.size(), 2u);
             EXPECT_EQ(offers[1].url, "http://elsewhere.test/");
             EXPECT_EQ(offers[1].type, UIWebViewNavigationTypeOther);
             EXPECT_FALSE(offers[1].allowed);
             // The link's handler attribute ran for both: the page's own clicks.
             EXPECT_EQ(eval("clicks"), "2");
         }},
        {"endless handlers",
         "<body onload='for (;;) {}'><a id='away' href='http://elsewhere.test/' ontouchstart='for (;;) {}'"
         " onclick='for (;;) {}'>x</a></body>",
         [&] {
             // A handler's turn counts against the page's work as a script's does.
             EXPECT_EQ(said("load").outcome, ScriptHeap::Outcome::BudgetSpent);
             for (int i = 0; i < 2; ++i) device.run([&] { EXPECT_TRUE(web->tap("away")); });
             sim.runUntilIdle();
             EXPECT_EQ(spentTurns(), kSpentTurns);
             EXPECT_EQ(said("page stopped").outcome, ScriptHeap::Outcome::BudgetSpent);
             device.run([&] { EXPECT_FALSE(web->tap("away")); });
             for (auto& n : web->navigations()) EXPECT_NE(n.url, "http://elsewhere.test/");
         }},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        web->clearJournal();
        delegate->log.clear();
        bool answered = false;
        device.run([&] {
            if (row.html.empty()) {
                web->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(SelfReloadingPageProtocol::kURL)));
            } else {
                web->loadHTMLStringBaseURL(row.html, NSURL::URLWithString(kHere));
            }
            dispatch_after(kRunFor / 2, dispatch_get_main_queue(), [&] { answered = true; });
        });
        bool ranAway = sim.runUntil([&] { return spentTurns() > kSpentTurns || loads() > maxLoads; }, kRunFor);
        EXPECT_FALSE(ranAway);
        EXPECT_TRUE(answered);
        std::size_t journalBytes = 0;
        for (auto& e : web->journal()) journalBytes += e.what.size() + e.text.size() + e.url.size();
        EXPECT_LE(journalBytes, UIWebView::kJournalBytes);
        ASSERT_TRUE(web->pageHeap());
        EXPECT_LE(web->pageHeap()->peakBytes(), ScriptHeap::kMemoryCap);
        for (auto& n : web->navigations()) EXPECT_NE(n.type, UIWebViewNavigationTypeLinkClicked) << n.url.substr(0, 80);
        EXPECT_EQ(web->request()->URL()->host(), std::optional<std::string>("hostile.test"));
        row.check();
    }
}

// A value thrown every turn is journaled as its start only: the journal's
// bytes were always bounded, and now so is what each entry keeps hold of.
TEST_F(WebViewTest, AValueThrownEveryTurnIsKeptOnlyAsItsStart) {
    constexpr std::size_t kTurns = 200;
    constexpr std::size_t kGrowthBound = 32u << 20;
    web->setDelegate(nullptr);
    load("<script>var big = 'e'; for (var i = 0; i < 22; i++) big += big;"
         "setInterval(function () { throw big; }, 1);</script>");
    auto thrownTurns = [&] {
        std::size_t n = 0;
        for (auto& e : web->journal()) n += e.what == "timer" && e.outcome == ScriptHeap::Outcome::Error;
        return n;
    };
    const std::size_t before = kivveltest::heapBytesInUse();
    ASSERT_TRUE(sim.runUntil([&] { return thrownTurns() >= kTurns; }, 1.0));
    const std::size_t after = kivveltest::heapBytesInUse();
    EXPECT_LT(after > before ? after - before : 0, kGrowthBound) << "in use before " << before << ", after " << after;

    const WebJournalEntry last = web->journal().back();
    EXPECT_EQ(last.what, "timer");
    EXPECT_LE(last.text.size(), UIWebView::kJournalTextBytes);
    EXPECT_EQ(last.text.substr(0, 8), "eeeeeeee");
    EXPECT_NE(last.text.find("bytes cut)"), std::string::npos);
}

// A page that keeps what every call hands it, as small objects or as large
// strings: before its cap each call completes; at the cap a call costs one
// collection and ends as out of memory, and the page that keeps failing is
// ended, so that its later calls cost nothing. (A small cap: the same page
// under the real one takes hundreds of calls to fill.)
TEST_F(WebViewTest, APageThatKeepsRunningOutOfMemoryIsEnded) {
    constexpr std::size_t kCap = 2u << 20;
    struct Case {
        const char* name;
        const char* keep;
    } cases[] = {
        {"small objects", "for (var i = 0; i < 400; i++) keep = { n: i, next: keep };"},
        {"large strings", "keep = { s: big + (++n), next: keep };"},
    };
    device.run([&] { web->setPageMemoryCap(kCap); });
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        load(std::string("<script>var keep = null, n = 0, big = 'x'; while (big.length < 65536) big += big;"
                         "function call() { ") +
             c.keep + " }</script>");
        ASSERT_LT(web->pageHeap()->bytesInUse(), kCap / 2);
        struct Call {
            ScriptHeap::Outcome outcome;
            std::string text;
            std::uint64_t collections;
        };
        std::vector<Call> calls;
        std::size_t failed = 0;  // out of memory, or stopped for it
        while (calls.size() < 400 && failed < UIWebView::kOutOfMemoryTurnsPerPage + 2) {
            const std::uint64_t before = web->pageHeap()->collections();
            eval("call()");
            const WebJournalEntry e = web->journal().back();
            calls.push_back({e.outcome, e.text, web->pageHeap()->collections() - before});
            failed += e.outcome == ScriptHeap::Outcome::OutOfMemory;
        }
        std::size_t first = 0;
        while (first < calls.size() && calls[first].outcome == ScriptHeap::Outcome::Completed) ++first;
        ASSERT_GT(first, 2u);
        ASSERT_LE(first + UIWebView::kOutOfMemoryTurnsPerPage + 2, calls.size());
        for (std::size_t k = first; k < first + UIWebView::kOutOfMemoryTurnsPerPage; ++k) {
            EXPECT_EQ(calls[k].outcome, ScriptHeap::Outcome::OutOfMemory) << k << ": " << calls[k].text;
            EXPECT_NE(calls[k].text, "page stopped") << k;
            EXPECT_EQ(calls[k].collections, 1u) << k;
        }
        for (std::size_t k = first + UIWebView::kOutOfMemoryTurnsPerPage; k < calls.size(); ++k) {
            EXPECT_EQ(calls[k].text, "page stopped") << k;
            EXPECT_EQ(calls[k].collections, 0u) << k;
        }
        WebJournalEntry stopped;
        for (auto& e : web->journal())
            if (e.what == "page stopped") stopped = e;
        EXPECT_EQ(stopped.what, "page stopped");
        EXPECT_EQ(stopped.outcome, ScriptHeap::Outcome::OutOfMemory);
        EXPECT_EQ(stopped.text, "out of memory in 3 turns");
        EXPECT_LE(web->pageHeap()->peakBytes(), kCap);
    }
}

TEST_F(WebViewTest, APageCannotReachTheViewsOwnEntryPoints) {
    load("<script>document.createElement = null; window.JSON = { stringify: function () { for (;;) {} } };"
         "Object.prototype.toJSON = function () { return 'lie'; };</script>"
         "<body style='width:300px;height:200px'></body>");
    EXPECT_EQ(web->scrollView()->contentSize().height, 200);
    EXPECT_EQ(delegate->log.back(), "finish");
    EXPECT_EQ(eval("typeof kivvel + typeof native"), "undefinedundefined");
}

}  // namespace
