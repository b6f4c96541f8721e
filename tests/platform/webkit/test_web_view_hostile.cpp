#include "tests/platform/webkit/WebViewFixture.h"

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

TEST_F(WebViewTest, HostileTimersAndFloodsAreBounded) {
    load("<script>setInterval(function () { for (;;) {} }, 10);"
         "for (var i = 0; i < 5000; i++) { var f = document.createElement('iframe'); f.src = 'gmsg://flood?i=' + i;"
         " document.body.appendChild(f); }"
         "for (var j = 0; j < 5000; j++) setTimeout(function () {}, 1000);</script>");
    sim.runUntilIdle();
    // Navigations beyond the bound of a turn are dropped, and said so.
    std::size_t frames = 0;
    for (auto& n : web->navigations()) frames += !n.mainFrame;
    EXPECT_EQ(frames, UIWebView::kMaxNavigationsPerTurn);
    bool dropped = false;
    for (auto& e : web->evaluations()) dropped = dropped || (e.what == "navigations dropped" && e.text == "4000");
    EXPECT_TRUE(dropped);
    // Every firing of the endless timer is one spent turn; the clock and the host go on.
    web->clearJournal();
    sim.advance(0.05);
    auto evals = web->evaluations();
    ASSERT_EQ(evals.size(), 5u);
    for (auto& e : evals) EXPECT_EQ(e.outcome, ScriptHeap::Outcome::BudgetSpent);
    EXPECT_EQ(eval("'still ' + 'here'"), "still here");
    ScriptHeap::Result driven;
    device.run([&] { driven = web->runScript("for (;;) {}"); });
    EXPECT_EQ(driven.outcome, ScriptHeap::Outcome::BudgetSpent);
    EXPECT_EQ(web->evaluations().back().what, "driver");
    // Timers beyond the bound of a page are refused (setTimeout answers 0).
    EXPECT_EQ(eval("setTimeout(function () {}, 1)"), "0");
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
