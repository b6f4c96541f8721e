/*
 * Drives one ad slot through its failures against a loopback server and checks how each load ends:
 * the slot's state, the error code its owner gets, and whether anything of the load is left
 * behind. Most endings are rows of a table that runCases plays, with a new SlotHost for each row.
 * The other tests step the simulated clock themselves, because they depend on when something
 * happens: a repeated check, a time-out, or a reply let go after the load has failed.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ads/foundation/GADRequestError.h"
#include "ads/loading/GADSDKCoreController.h"
#include "support/SlotHost.h"

namespace {

using Kind = AdServer::PageAnswer::Kind;

// Starts from the standard ad, so whatever else that sets stays, then overwrites status and reset.
// A status and a reset can go together: a 400 with Reset::DuringBody fails with code 0, while the
// same status with a finished body renders.
LoopbackResponse response(int status, std::string body, LoopbackResponse::Reset reset = LoopbackResponse::Reset::None) {
    LoopbackResponse r = AdServer::standardAd(std::move(body));
    r.status = status;
    r.reset = reset;
    return r;
}

struct Case {
    const char* name;
    // Sets up the server, the slot or the owner before the load. It returns the request to load,
    // or null when the row needs no particular one.
    std::function<std::shared_ptr<GADRequest>(SlotHost&)> prepare;
    // The state once the load has settled: 6 where an ad loads, 7 for most failures, 0 when the
    // owner refuses the request, 1 when the page cannot be loaded. The test with held replies
    // compares it in mid-load instead.
    int state;
    long code;  // kFinished: the ad loaded
};

// A failed ASSERT leaves this function, so the rows after it do not run; a failed EXPECT lets them
// go on.
void runCases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SlotHost host;
        std::shared_ptr<GADRequest> request;
        host.run([&] { request = c.prepare(host); });
        ASSERT_TRUE(host.loadAndSettle(request, 120));
        EXPECT_EQ(host.state(), c.state);
        if (c.code == kFinished) {
            // Both counters are checked, so a load that reports two endings, or one ending twice,
            // fails the row as well.
            EXPECT_EQ(host.owner->failed, 0);
            EXPECT_EQ(host.owner->finished, 1);
        } else {
            EXPECT_EQ(host.owner->finished, 0);
            EXPECT_EQ(host.owner->failed, 1);
            ASSERT_TRUE(host.owner->lastError);
            EXPECT_EQ(host.owner->lastError->code, c.code);
            EXPECT_EQ(host.owner->lastError->domain, kGADErrorDomain);
        }
        // However it ended, the controller holds no request for the slot.
        host.run([&] { EXPECT_EQ(GADSDKCoreController::sharedInstance()->pendingBuildAdURLDelegateCount(), 0u); });
    }
}

TEST(SlotFailures, EachFailureEndsOnItsRoadWithItsStateAndCode) {
    using Reset = LoopbackResponse::Reset;
    runCases({
        {"the page cannot be loaded",
         [](SlotHost& h) {
             LoopbackResponse r;
             r.reset = Reset::BeforeResponse;
             h.server.setPageResponse(r);
             return nullptr;
         },
         1, 2},
        {"the page refuses the request", [](SlotHost& h) { h.answer(Kind::InvalidRequest); return nullptr; }, 7, 0},
        {"the page's ad URL holds errors", [](SlotHost& h) { h.answer(Kind::Errors); return nullptr; }, 7, 0},
        {"the page never answers", [](SlotHost& h) { h.answer(Kind::Silence); return nullptr; }, 7, 5},
        {"a fetched ad that is not an object", [](SlotHost& h) { h.answer(Kind::InvalidJSON, "[1]"); return nullptr; }, 7, 11},
        {"a 400 cut short", [](SlotHost& h) { h.serve(response(400, "bad", Reset::DuringBody)); return nullptr; }, 7, 0},
        {"a 404 cut short", [](SlotHost& h) { h.serve(response(404, "gone", Reset::DuringBody)); return nullptr; }, 7, 3},
        {"a 500 cut short", [](SlotHost& h) { h.serve(response(500, "oops", Reset::DuringBody)); return nullptr; }, 7, 3},
        {"no response at all", [](SlotHost& h) { h.serve(response(200, "", Reset::BeforeResponse)); return nullptr; }, 7, 13},
        {"a finished 400 renders its body", [](SlotHost& h) { h.serve(response(400, "<p>400</p>")); return nullptr; }, 6, kFinished},
        {"a finished 404 renders its body", [](SlotHost& h) { h.serve(response(404, "<p>404</p>")); return nullptr; }, 6, kFinished},
        {"a finished 500 renders its body", [](SlotHost& h) { h.serve(response(500, "<p>500</p>")); return nullptr; }, 6, kFinished},
        {"an empty body", [](SlotHost& h) { h.serve(response(200, "")); return nullptr; }, 7, 1},
        {"white space only", [](SlotHost& h) { h.serve(response(200, " \n\t ")); return nullptr; }, 7, 1},
        {"mediation that is not JSON",
         [](SlotHost& h) {
             auto r = response(200, "{}");
             r.headers.push_back({"X-Zize-Mediation", "1"});
             h.serve(r);
             return nullptr;
         },
         7, 3},
        {"mediation without a mediation owner",
         [](SlotHost& h) {
             auto r = response(200, "{}");
             // Assigning replaces the standard headers, where the row above only adds to them.
             // Declared as JSON, the same body {} gets past code 3 and ends with code 7.
             r.headers = {{"Content-Type", "application/json"}, {"X-Zize-Mediation", "1"}};
             h.serve(r);
             return nullptr;
         },
         7, 7},
        {"the owner refuses the request", [](SlotHost& h) { h.owner->shouldLoad = false; return nullptr; }, 0, 0},
        {"the owner refuses the response",
         [](SlotHost& h) {
             h.serve(response(200, "<p>ad</p>"));
             // The served ad is an ordinary one; the 13 expected below is the code of the error
             // the owner hands back here.
             h.owner->responseRefusal = GADRequestError::errorWithCodeRequest(13, nullptr).error();
             return nullptr;
         },
         7, 13},
        {"a custom-rendered ad the owner does not render",
         [](SlotHost& h) {
             auto r = response(200, "<p>custom</p>");
             r.headers.push_back({"X-Zize-Custom-Rendering-Allowed", "1"});
             h.serve(r);
             h.slot->setPlacement(h.owner);
             return nullptr;
         },
         7, 12},
        {"an ad network script with no HTML", [](SlotHost&) { return scriptAdRequest(""); }, 7, 2},
        {"an ad network script that passes back",
         [](SlotHost&) { return scriptAdRequest("<body><iframe src='PASSBACK://none'></iframe></body>"); }, 7, 1},
        {"an ad network script that shows nothing", [](SlotHost&) { return scriptAdRequest("<body></body>"); }, 7, 2},
        {"an ad network script that shows an ad",
         [](SlotHost&) { return scriptAdRequest("<body style='background:#c03'><p>network ad</p></body>"); }, 6, kFinished},
    });
}

TEST(SlotFailures, ABlankNetworkAdIsGivenUpAtTheHundredAndFirstCheck) {
    SlotHost host;
    std::shared_ptr<GADRequest> request;
    host.run([&] { request = scriptAdRequest("<body></body>"); });
    host.load(request);
    // The checks are counted from state 5, so the clock is brought there before any time is
    // measured.
    host.sim.runUntil([&] { return host.state() == 5; }, 5);
    // With checks 0.2 apart, this stops at 20.1, after the hundredth (20.0) and before the next
    // (20.2). The further 0.2 reaches 20.3, past check 101, which gives up with code 2. The extra
    // 0.1 keeps both readings clear of a check.
    host.sim.advance(100 * 0.2 + 0.1);
    EXPECT_EQ(host.owner->failed, 0);
    host.sim.advance(0.2);
    EXPECT_EQ(host.owner->transcript.back(), "failed 2");
}

TEST(SlotFailures, AnAnswerThatComesTooLateReachesNobody) {
    SlotHost host;
    host.answer(Kind::Silence);
    host.load();
    // One second short of the time-out the slot must still be waiting in state 2; settle(2) then
    // crosses the limit.
    host.sim.advance(GADSDKCoreController::kAnswerTimeoutSeconds - 1);
    EXPECT_EQ(host.owner->failed, 0);
    EXPECT_EQ(host.state(), 2);
    ASSERT_TRUE(host.settle(2));
    EXPECT_EQ(host.owner->transcript.back(), "failed 5");
    EXPECT_EQ(host.state(), 7);

    // The page finally answers the old request (with an ad URL): nothing moves.
    host.server.setAdResponse("late", AdServer::standardAd("<p>late</p>"));
    // Does not keep the slot alive, so it can tell at the end whether anything but the host still
    // holds it.
    std::weak_ptr<GADSlot> weak = host.slot;
    host.run([&] {
        GADSDKCoreController::sharedInstance()->activeSDKCoreWebView()->adView()->stringByEvaluatingJavaScriptFromString(
            "ZIZE_getAd({slotname: 'late', request_id: '1'});");
    });
    // Waits for a change that must not come, so a passing run uses up the whole 5 seconds.
    host.sim.runUntil([&] { return host.state() != 7; }, 5);
    EXPECT_TRUE(host.server.requestsTo(host.server.adPath("late")).empty());
    EXPECT_EQ(host.state(), 7);
    EXPECT_EQ(host.owner->failed, 1);

    // The owner gives the slot up: nothing else keeps it.
    host.run([&] { host.slot->cancelPendingAndFutureActions(); });
    host.run([&] { host.slot.reset(); });
    EXPECT_TRUE(weak.expired());
}

// A failure that leaves the refresh running (as a page's failure does) still
// ends the failed load: what it was waiting for, held up on the server and
// then let go, reaches nobody.
TEST(SlotFailures, AFailureThatKeepsTheRefreshLeavesNothingOfTheLoadRunning) {
    // Both rows wait for a held reply but differ in who asked for it: the page in state 2, the
    // slot itself in state 4.
    const std::vector<Case> cases = {
        {"while the SDK-core page fetches the ad",
         [](SlotHost& h) {
             h.answer(Kind::FetchThenLoadAd, "", h.server.url(h.server.adPath(h.adUnit())));
             return nullptr;
         },
         2, 0},
        {"while the slot fetches the ad", [](SlotHost&) { return nullptr; }, 4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SlotHost host;
        LoopbackResponse held = AdServer::standardAd("<p>late</p>");
        held.hold = true;
        host.serve(held);
        c.prepare(host);
        host.load();
        // One held reply proves that the fetch has reached the server; failing the load sooner
        // could miss the case under test.
        ASSERT_TRUE(host.sim.runUntil([&] { return host.server.loopback().heldCount() == 1; }, 10));
        EXPECT_EQ(host.state(), c.state);
        host.run([&] {
            host.slot->didFailToReceiveAdWithErrorShouldCancelPendingActions(
                GADRequestError::errorWithCodeRequest(2, nullptr), false);
        });
        host.server.loopback().releaseHeld();
        // Gives the released reply time to arrive. If anyone still wanted it, it would show as a
        // finished ad, a second failure or a state other than 7.
        host.sim.advance(10);
        EXPECT_EQ(host.owner->failed, 1);
        EXPECT_EQ(host.owner->finished, 0);
        EXPECT_EQ(host.state(), 7);
        host.run([&] { EXPECT_EQ(GADSDKCoreController::sharedInstance()->pendingBuildAdURLDelegateCount(), 0u); });
    }
}

}  // namespace
