#include "tests/platform/webkit/WebViewFixture.h"

using ::testing::ElementsAre;

TEST_F(WebViewTest, HTMLStringLoadRunsScriptsInOrderBetweenStartAndFinish) {
    load(R"(<html><head><script>var log = ['head'];
        document.addEventListener('DOMContentLoaded', function () { log.push('ready ' + document.readyState); });
        window.addEventListener('load', function () { log.push('load ' + document.readyState); });
        </script></head><body><p id="p">text</p><script>log.push('body ' + !!document.getElementById('p'));</script>)");
    EXPECT_THAT(delegate->log, ElementsAre("should about:blank 5", "start", "finish"));
    EXPECT_EQ(eval("log.join()"), "head,body true,ready interactive,load complete");
    EXPECT_FALSE(web->isLoading());
}
