/*
 * Loads pages from strings into a web view and checks the delegate's log, the state the page's
 * scripts see, and the history list. A log entry for an offered load holds the address and the
 * navigation type, and "start" and "finish" follow once the load is allowed. Loads, stops and
 * history moves go through device.run, and the simulator must then run until idle before their
 * results can be read with eval.
 */
#include "tests/platform/webkit/WebViewFixture.h"

using ::testing::ElementsAre;

TEST_F(WebViewTest, HTMLStringLoadRunsScriptsInOrderBetweenStartAndFinish) {
    // A script sees the document as far as it has been read.
    load(R"(<html><head><script>var log = ['head ' + document.readyState + ' ' + document.body];
        document.addEventListener('DOMContentLoaded', function () { log.push('ready ' + document.readyState); });
        window.addEventListener('load', function () { log.push('load ' + document.readyState); });
        </script></head><body><p id="p">text</p><script>log.push('body ' + !!document.getElementById('p') + ' ' +
        document.getElementById('later'));</script><p id="later"></p>)");
    EXPECT_THAT(delegate->log, ElementsAre("should about:blank 5", "start", "finish"));
    // The first script runs while the head is being read, so document.body is still null. The
    // script in the body finds "p" above it but not "later" below it.
    EXPECT_EQ(eval("log.join()"), "head loading null,body true null,ready interactive,load complete");
    EXPECT_EQ(eval("document.getElementById('later').tagName"), "P");
    EXPECT_FALSE(web->isLoading());
}

TEST_F(WebViewTest, ARefusedLoadNeitherStartsNorReplacesThePage) {
    load("<script>var mark = 'first';</script>");
    delegate->log.clear();
    delegate->allow = [](const std::string&, UIWebViewNavigationType) { return false; };
    load("<script>var mark = 'second';</script>", "http://ads.test/");
    EXPECT_THAT(delegate->log, ElementsAre("should http://ads.test/ 5"));
    EXPECT_EQ(eval("mark"), "first");
    EXPECT_FALSE(web->isLoading());

    // Loading from the call on; a stop before the load was offered drops it.
    delegate->allow = nullptr;
    delegate->log.clear();
    // Load and stop share one run, so the simulator has no turn between them in which to offer the
    // load. That is why the log stays empty below, without even a "should" or a failure.
    device.run([&] {
        web->loadHTMLStringBaseURL("<script>var mark = 'third';</script>", nullptr);
        EXPECT_TRUE(web->isLoading());
        web->stopLoading();
    });
    sim.runUntilIdle();
    EXPECT_FALSE(web->isLoading());
    EXPECT_EQ(eval("mark"), "first");
    EXPECT_TRUE(delegate->log.empty());
}

TEST_F(WebViewTest, HistoryGoesBackForwardAndReloadsWithTheirTypes) {
    load("<script>var page = 'a';</script>", "http://ads.test/a");
    load("<script>var page = 'b';</script>", "http://ads.test/b");
    EXPECT_TRUE(web->canGoBack());
    EXPECT_FALSE(web->canGoForward());
    delegate->log.clear();
    device.run([&] { web->goBack(); });
    sim.runUntilIdle();
    EXPECT_EQ(eval("page"), "a");
    EXPECT_TRUE(web->canGoForward());
    device.run([&] { web->goForward(); });
    sim.runUntilIdle();
    EXPECT_EQ(eval("page"), "b");
    device.run([&] { web->reload(); });
    sim.runUntilIdle();
    EXPECT_EQ(eval("page + location.href"), "bhttp://ads.test/b");
    // Type 2 is a back or forward move and 3 is a reload.
    EXPECT_THAT(delegate->log, ElementsAre("should http://ads.test/a 2", "start", "finish", "should http://ads.test/b 2",
                                           "start", "finish", "should http://ads.test/b 3", "start", "finish"));
    EXPECT_FALSE(web->canGoForward());
}

TEST_F(WebViewTest, TheBackListKeepsTheLatestPagesOnly) {
    const int loads = static_cast<int>(UIWebView::kHistoryCapacity) + 2;
    for (int i = 0; i < loads; ++i)
        load("<script>var page = " + std::to_string(i) + ";</script>", "http://ads.test/" + std::to_string(i));
    int back = 0;
    while (web->canGoBack()) {
        device.run([&] { web->goBack(); });
        sim.runUntilIdle();
        ++back;
    }
    // The list holds kHistoryCapacity pages and the view stands on the newest, so one step fewer
    // leads to the oldest. Two loads more than fit push out pages 0 and 1, which leaves page 2 at
    // the far end.
    EXPECT_EQ(back, static_cast<int>(UIWebView::kHistoryCapacity) - 1);
    EXPECT_EQ(eval("page"), "2");
}

TEST_F(WebViewTest, EvaluationGivesItsValueAsText) {
    load("<html><head><title>T &amp; t</title></head><body><div id='d'>x</div></body></html>");
    struct Case {
        const char* script;
        const char* text;
    } cases[] = {
        {"1 + 1", "2"},           {"undefined", ""},         {"null", ""},
        {"throw new Error('x')", ""}, {"while (true) {}", ""}, {"document.title", "T & t"},
        {"({})", "[object Object]"}, {"'\\u00e9'", "\xC3\xA9"}, {"document.body.innerHTML", "<div id=\"d\">x</div>"},
    };
    for (auto& c : cases) EXPECT_EQ(eval(c.script), c.text) << c.script;
    auto evals = web->evaluations();
    ASSERT_FALSE(evals.empty());
    EXPECT_EQ(evals.back().what, "evaluate");
    // Undefined, null, a throw and an endless loop all give empty text, so only the recorded
    // outcome shows that the loop was cut off. The loop is fifth from the end of the cases; adding
    // a case after it shifts this index.
    EXPECT_EQ(evals[evals.size() - 5].outcome, ScriptHeap::Outcome::BudgetSpent);
}
