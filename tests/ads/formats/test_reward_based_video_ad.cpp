/*
 * Follows the reward-based video ad from load to close on a simulated host, and checks how a
 * reward is built from a type and an amount. A load asks the SDK-core page for an ad URL, fetches
 * the ad and gives it to a private interstitial, which shows it. The tests step into that path by
 * changing the page's answer or the server's response, or by calling the reward object directly.
 * Messages sent in the creative's name then start the video, grant the reward and close the
 * screen, and the publisher's transcript records the callbacks in order.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ads/display/GADAdReward.h"
#include "ads/formats/GADRewardBasedVideoAd.h"
#include "ads/foundation/GADRequestError.h"
#include "ads/loading/GADAd.h"
#include "ads/loading/GADRequest.h"
#include "ads/mediation/GADExtras.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSURL.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "tests/support/Finger.h"
#include "tests/support/RewardHost.h"

namespace {

using adstest::RewardHost;
using adstest::rewardCreative;
using Strings = std::vector<std::string>;

// Written as JavaScript object literals because one test also splices them into the creative's own
// script.
const char* const kVideoStart = "{action: 'video_start'}";
// The amount is text with a trailing zero. It reaches the publisher as a decimal, so the
// transcript reads "reward coins 10.5".
const char* const kGrantCoins = "{action: 'grant', type: 'coins', amount: '10.50'}";

// Counts whole-line matches; == binds tighter than +=, so each equal line adds 1.
int rewardLinesEqualTo(const Strings& lines, const std::string& line) {
    int n = 0;
    for (const auto& l : lines) n += l == line;
    return n;
}

// Closed by its page, or by the person's finger on the screen's close button
// (which a view laid over it keeps from the finger).
TEST(RewardBasedVideoAd, LoadsPlaysRewardsAndClosesWithItsCallbacksInOrder) {
    for (const bool byFinger : {false, true}) {
        SCOPED_TRACE(byFinger ? "the close button" : "the page's close");
        RewardHost host;
        host.serve(host.trackedAd(rewardCreative()));
        host.run([&] { EXPECT_EQ(host.reward, GADRewardBasedVideoAd::sharedInstance()) << "one per process"; });

        ASSERT_TRUE(host.loadAndSettle());
        EXPECT_EQ(host.publisher->transcript, Strings{"received"});
        EXPECT_TRUE(host.isReady());
        EXPECT_EQ(host.adFetches(), 1u) << "the private interstitial shows the fetched ad without fetching again";
        host.run([&] {
            ASSERT_TRUE(host.reward->interstitial());
            EXPECT_EQ(host.reward->interstitial()->slot()->adUnitID(), "unit");
        });

        host.present();
        EXPECT_NE(host.shown(), nullptr);
        EXPECT_FALSE(host.isReady());
        EXPECT_EQ(host.server.requestsTo("/imp").size(), 1u);
        // Presenting again does nothing: the ad is no longer ready.
        host.present();

        host.pageSends("reward", kVideoStart);
        host.pageSends("reward", kGrantCoins);
        if (byFinger) {
            auto screen = host.shown();
            ASSERT_TRUE(screen);
            // This tap must be lost to the cover: the same screen stays up and the reward is still
            // the last thing heard. Only the uncovered tap that follows may close it.
            host.run([&] { tapWhereSeenUnderACover(screen->closeButton()); });
            host.sim.advance(1);
            EXPECT_EQ(host.shown(), screen);
            EXPECT_EQ(host.publisher->transcript.back(), "reward coins 10.5");
            host.run([&] { tapWhereSeen(screen->closeButton()); });
            host.sim.advance(1);
        } else {
            host.pageSends("close", "{}");
        }
        const Strings expected{"received", "open", "start", "reward coins 10.5", "close"};
        EXPECT_EQ(host.publisher->transcript, expected);
        // One true for each expected callback, so the comparison also fails if a callback ran off
        // the main thread or an extra one was noted.
        EXPECT_EQ(host.publisher->onMainThread, std::vector<bool>(expected.size(), true));
        EXPECT_EQ(host.shown(), nullptr);
        // Counted again at the end, to show that neither the second present nor the close added an
        // impression.
        EXPECT_EQ(host.server.requestsTo("/imp").size(), 1u);
    }
}

TEST(RewardBasedVideoAd, TheAdRequestCarriesTheRewardMarksAndTheUserOnlyWhenGiven) {
    struct Case {
        std::optional<std::string> user;
        bool carriesUser;
    };
    for (const Case& c : {Case{std::string("user-7"), true}, Case{std::nullopt, false}}) {
        SCOPED_TRACE(c.user.value_or("no user"));
        RewardHost host;
        host.serve(host.trackedAd(rewardCreative()));
        ASSERT_TRUE(host.loadAndSettle(nullptr, c.user));
        auto fetches = host.server.requestsTo(host.server.adPath("unit"));
        // Asserted because the first fetch is read by index on the next line.
        ASSERT_EQ(fetches.size(), 1u);
        const std::string& target = fetches[0].target;
        for (const char* mark : {"rbv=1", "format=reward_mb", "slotname=unit"}) {
            EXPECT_NE(target.find(mark), std::string::npos) << mark << " in " << target;
        }
        // The two searches catch different faults: the first a wrong or lost user, the second a
        // bare parameter sent although no user was given.
        EXPECT_EQ(target.find("rbv_user_id=user-7") != std::string::npos, c.carriesUser) << target;
        EXPECT_EQ(target.find("rbv_user_id") != std::string::npos, c.carriesUser) << target;
    }
}

TEST(RewardBasedVideoAd, ASecondLoadWhileLoadingIsIgnoredAndALoadWhileReadyStartsAfresh) {
    RewardHost host;
    host.serve(host.trackedAd(rewardCreative()));
    host.run([&] {
        // Both calls sit in one run, before the simulator is moved on, so the second one meets the
        // first still in progress.
        host.reward->loadRequestWithAdUnitIDUserID(nullptr, "unit", std::nullopt);
        host.reward->loadRequestWithAdUnitIDUserID(nullptr, "unit", std::nullopt);
    });
    ASSERT_TRUE(host.settle());
    EXPECT_EQ(host.publisher->transcript, Strings{"received"});
    EXPECT_EQ(host.adFetches(), 1u);
    EXPECT_EQ(rewardLinesEqualTo(host.console(), "<Vozodo> Ignoring request. Another request is already in progress."),
              1);
    // Ready, a new load discards the ad and loads another.
    ASSERT_TRUE(host.loadAndSettle());
    EXPECT_EQ(host.publisher->transcript, (Strings{"received", "received"}));
    EXPECT_EQ(host.adFetches(), 2u);
    EXPECT_TRUE(host.isReady());
}

TEST(RewardBasedVideoAd, LoadFailuresReachThePublisherAndLeaveItNotReady) {
    using Kind = AdServer::PageAnswer::Kind;
    // Takes the response by value and returns the changed copy, so a row can add headers without
    // altering its source.
    auto withHeaders = [](LoopbackResponse r, std::vector<std::pair<std::string, std::string>> headers) {
        for (auto& h : headers) r.headers.push_back({h.first, h.second});
        return r;
    };
    // The body decides the failure: "{" does not parse and gives code 7, "[1]" parses but is no
    // object and gives 13, and an object with an empty network list gives 9.
    auto mediation = [&](const std::string& contentType, const std::string& body) {
        LoopbackResponse r;
        r.body = body;
        r.headers.push_back({"X-Zize-Mediation", "1"});
        r.headers.push_back({"Content-Type", contentType});
        return r;
    };
    LoopbackResponse serverFault;
    serverFault.status = 500;
    struct Case {
        const char* name;
        Kind page;
        std::string fetchedAd;
        LoopbackResponse response;
        long code;
        std::string domain;
        std::string message;
        // Has a default so that rows may leave it out; only the page failure row sets it.
        bool pageDropped = false;  // the SDK-core page itself cannot be loaded
    };
    const std::string pub = "com.vozodo.ads";
    const std::string internal = "com.vozodo.ads.private";
    const std::string invalidServer = "Invalid server response.";
    // Rows differ in where the load breaks: in the page's answer, in the fetched response, or in
    // loading the page itself. Code 11 comes with the private error domain, the other codes with
    // the public one.
    const std::vector<Case> cases{
        {"page errors", Kind::Errors, "", AdServer::standardAd(), 0, pub,
         "Request Error: Invalid ad request parameter(s). Check the Xcode console for details."},
        {"invalid request", Kind::InvalidRequest, "", AdServer::standardAd(), 0, pub, "Request object configured wrong."},
        {"fetch failure", Kind::LoadAdURL, "", serverFault, 1, pub, ""},
        {"native (type 3)", Kind::LoadAdURL, "", withHeaders(AdServer::standardAd(), {{"X-Zize-Ad-Format", "native"}}),
         11, internal, "Invalid ad response."},
        {"custom rendering (type 4)", Kind::LoadAdURL, "",
         withHeaders(AdServer::standardAd(), {{"X-Zize-Custom-Rendering-Allowed", "1"}}), 11, internal,
         "Invalid ad response."},
        // A mediation response with no network to ask.
        {"mediation", Kind::LoadAdURL, "",
         mediation("application/json", R"({"ad_type": "interstitial", "ad_networks": []})"), 9, pub,
         "No ad returned from any ad server."},
        {"mediation, not JSON", Kind::LoadAdURL, "", mediation("application/json", "{"), 7, pub, invalidServer},
        {"mediation, no object", Kind::LoadAdURL, "", mediation("application/json", "[1]"), 13, pub, invalidServer},
        {"page failure", Kind::LoadAdURL, "", AdServer::standardAd(), 2, pub, "No network connection.", true},
        // Else the load stays in progress for good and refuses every later one.
        {"page never answers", Kind::Silence, "", AdServer::standardAd(), 5, pub, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RewardHost host;
        host.answer(c.page, c.fetchedAd);
        host.serve(c.response);
        if (c.pageDropped) {
            // The connection is reset before a response is sent, so the page never loads and the
            // ad served above is not reached. The load must end with code 2.
            LoopbackResponse dropped;
            dropped.reset = LoopbackResponse::Reset::BeforeResponse;
            host.server.setPageResponse(dropped);
        }
        // True means that the load reached an outcome, not that it succeeded; here each outcome is
        // a failure.
        ASSERT_TRUE(host.loadAndSettle());
        EXPECT_EQ(host.publisher->transcript, Strings{"failed " + std::to_string(c.code)});
        ASSERT_EQ(host.publisher->domains.size(), 1u);
        EXPECT_EQ(host.publisher->domains[0], c.domain);
        // The text is compared only for rows that give one; code and domain are checked for every
        // row.
        if (!c.message.empty()) {
            EXPECT_EQ(host.publisher->errorMessages[0], c.message);
        }
        EXPECT_FALSE(host.isReady());
        host.present();
        EXPECT_EQ(host.shown(), nullptr);
        // Not in progress any more: the next load goes out (and fails alike).
        ASSERT_TRUE(host.loadAndSettle());
        EXPECT_EQ(host.publisher->transcript.size(), 2u);
    }
}

TEST(RewardBasedVideoAd, ALoadGivesUpOnASilentPageInTimeAndHearsNoLateAnswer) {
    RewardHost host;
    host.answer(AdServer::PageAnswer::Kind::Silence);
    host.serve(host.trackedAd(rewardCreative()));
    host.run([&] { host.reward->loadRequestWithAdUnitIDUserID(nullptr, "unit", std::nullopt); });
    // One second short of the limit the publisher must have heard nothing. The settle that follows
    // allows two more seconds, which carries the clock past the limit.
    host.sim.advance(GADSDKCoreController::kAnswerTimeoutSeconds - 1);
    EXPECT_TRUE(host.publisher->transcript.empty());
    ASSERT_TRUE(host.settle(2));
    EXPECT_EQ(host.publisher->transcript, Strings{"failed 5"});
    host.run([&] {
        EXPECT_FALSE(host.reward->requestInProgress());
        EXPECT_EQ(GADSDKCoreController::sharedInstance()->pendingBuildAdURLDelegateCount(), 0u) << "withdrawn";
        // The page finally answers the old request: nothing is fetched.
        GADSDKCoreController::sharedInstance()->activeSDKCoreWebView()->adView()->stringByEvaluatingJavaScriptFromString(
            "ZIZE_getAd({slotname: 'unit', request_id: '1'});");
    });
    // Leaves time for a fetch to go out, so that the zero below shows the late answer was ignored
    // and not merely still on its way.
    host.sim.advance(5);
    EXPECT_EQ(host.adFetches(), 0u);
    EXPECT_EQ(host.publisher->transcript, Strings{"failed 5"});

}

TEST(RewardBasedVideoAd, ALoadThatEndsInTimeIsNotFailedLater) {
    RewardHost host;
    host.serve(host.trackedAd(rewardCreative()));
    ASSERT_TRUE(host.loadAndSettle());
    // Twice the limit: a timeout still armed after the load had ended would fire within this span
    // and add a failure to the transcript.
    host.sim.advance(2 * GADSDKCoreController::kAnswerTimeoutSeconds);
    EXPECT_EQ(host.publisher->transcript, Strings{"received"});
    EXPECT_TRUE(host.isReady());
}

// Its private interstitial reporting again once the load has ended: the
// publisher heard the one outcome already, and the ready ad stays ready.
TEST(RewardBasedVideoAd, ALateOutcomeFromItsInterstitialIsNotASecondOne) {
    for (bool succeeds : {true, false}) {
        SCOPED_TRACE(succeeds ? "received again" : "a failure after received");
        RewardHost host;
        host.serve(host.trackedAd(rewardCreative()));
        ASSERT_TRUE(host.loadAndSettle());
        // The calls below pass this interstitial as the sender, playing its delegate callbacks a
        // second time after the load has ended.
        auto interstitial = host.currentInterstitial();
        ASSERT_TRUE(interstitial);
        host.run([&] {
            if (succeeds) host.reward->interstitialDidReceiveAd(interstitial);
            else host.reward->interstitialDidFailToReceiveAdWithError(interstitial, GADRequestError::errorWithCode(0));
        });
        host.sim.advance(1);
        EXPECT_EQ(host.publisher->transcript, Strings{"received"});
        EXPECT_TRUE(host.isReady());
        // Presenting goes further than isReady: it shows that the late report did not cost the
        // reward object its interstitial.
        host.present();
        EXPECT_NE(host.shown(), nullptr);
    }
}

TEST(RewardBasedVideoAd, AResponseItCannotShowFailsTheLoad) {
    struct Case {
        const char* name;
        std::uint32_t type;
        bool html;
        bool base;
        const char* message;
    };
    // An unsuitable type and a standard ad lacking a part give different messages, but both fail
    // with code 11 in the private domain.
    const std::vector<Case> cases{
        {"no type", GADAd::None, true, true, "Invalid ad response."},
        {"native", GADAd::Native, true, true, "Invalid ad response."},
        {"standard without HTML", GADAd::Standard, false, true, "Invalid ad response received."},
        {"standard without base URL", GADAd::Standard, true, false, "Invalid ad response received."},
    };
    // Each handed to the dispatch inside a load whose page never answers.
    RewardHost host;
    host.answer(AdServer::PageAnswer::Kind::Silence);
    // The rows share one host, so each failure must also end its load. Otherwise the next row's
    // load would be refused as a second one in progress.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.run([&] {
            host.reward->loadRequestWithAdUnitIDUserID(nullptr, "unit", std::nullopt);
            auto ad = std::make_shared<GADAd>(c.type);
            if (c.html) ad->setAdHTML(rewardCreative());
            if (c.base) ad->setAdBaseURL(NSURL::URLWithString(host.server.url("/")));
            host.reward->loadAd(ad);
        });
        host.sim.runUntilIdle();
        // The transcript grows from row to row, so only its last entry belongs to this one.
        EXPECT_EQ(host.publisher->transcript.back(), "failed 11");
        EXPECT_EQ(host.publisher->domains.back(), "com.vozodo.ads.private");
        EXPECT_EQ(host.publisher->errorMessages.back(), c.message);
    }
    EXPECT_EQ(host.adFetches(), 0u);
}

TEST(RewardBasedVideoAd, AnAdURLAnswerWithoutAUsableURLFailsRatherThanHangs) {
    // The null Value stands for an answer without the key, since it is not copied into the
    // dictionary below; 7 is a value of the wrong kind.
    for (const Value& url : {Value(), Value(7), Value("")}) {
        SCOPED_TRACE(url.description());
        // Given inside a load whose page itself never answers.
        RewardHost host;
        host.answer(AdServer::PageAnswer::Kind::Silence);
        Dictionary answer{{"request_scenario", Value("online_request")}};
        if (!url.isNull()) answer["url"] = url;
        host.run([&] {
            host.reward->loadRequestWithAdUnitIDUserID(nullptr, "unit", std::nullopt);
            // Hands the answer straight to the reward object while its load is under way, in place
            // of the silent page.
            host.reward->loadAdURLWithParameters(answer);
        });
        host.sim.runUntil([&] { return !host.publisher->transcript.empty(); }, 30);
        host.sim.runUntilIdle();
        ASSERT_EQ(host.publisher->transcript.size(), 1u);
        // Finding "failed" at position 0 is a starts-with test: the code after it is left open,
        // and what counts is that the load ended in exactly one failure.
        EXPECT_EQ(host.publisher->transcript[0].rfind("failed", 0), 0u) << host.publisher->transcript[0];
        EXPECT_FALSE(host.isReady());
    }
}

TEST(RewardBasedVideoAd, TheInterstitialsErrorsAreLoadFailures) {
    // The ad wants landscape only; the application supports only portrait.
    RewardHost host;
    host.run([&] {
        NSBundle::mainBundle().setObjectForInfoDictionaryKey(Value(Array{Value("UIInterfaceOrientationPortrait")}),
                                                             "UISupportedInterfaceOrientations");
    });
    // An ordinary ad apart from its orientation header, which conflicts with the portrait-only
    // list set above. That conflict must reach the publisher as a failed load with code 13.
    LoopbackResponse landscape = host.trackedAd(rewardCreative());
    landscape.headers.push_back({"X-Zize-Orientation", "landscape"});
    host.serve(landscape);
    ASSERT_TRUE(host.loadAndSettle());
    EXPECT_EQ(host.publisher->transcript, Strings{"failed 13"});
    EXPECT_FALSE(host.isReady());
}

TEST(RewardBasedVideoAd, GivenAdsSkipThePage) {
    // The page never answers: a load that ends did not wait for it.
    struct Case {
        const char* name;
        bool html;
        bool url;
        Value headers;
    };
    const std::vector<Case> cases{
        {"HTML", true, false, Value(Dictionary{{"X-Zize-Tracking-Urls", Value("")}})},
        {"HTML, headers not a dictionary", true, false, Value("garbage")},
        {"URL only", false, true, Value()},
        {"neither", false, false, Value()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RewardHost host;
        host.answer(AdServer::PageAnswer::Kind::Silence);
        host.serve(host.trackedAd(rewardCreative()));
        Dictionary ad;
        if (c.html) {
            ad["ad_html"] = rewardCreative();
            ad["ad_base_url"] = host.server.url("/");
        }
        // An ad given only by URL still costs one fetch from the server. One given as HTML with
        // its base URL costs none.
        if (c.url) ad["ad_url"] = host.server.url(host.server.adPath("unit"));
        auto extras = std::make_shared<GADExtras>();
        Dictionary parameters{{"_ad", Value(ad)}};
        // A null means the key is left out. Headers of the wrong kind do not spoil the load: the
        // "garbage" row must still end in "received".
        if (!c.headers.isNull()) parameters["_adHeaders"] = c.headers;
        extras->setAdditionalParameters(parameters);
        std::shared_ptr<GADRequest> request;
        host.run([&] {
            request = GADRequest::request();
            request->registerAdNetworkExtras(extras);
        });
        // The bound matters to the row with neither HTML nor URL, which waits on the silent page
        // and must still be without an outcome after 30 seconds. A bound beyond the page's answer
        // timeout would let that load fail with code 5.
        const bool ended = host.loadAndSettle(request, std::nullopt, 30);
        EXPECT_EQ(ended, c.html || c.url);
        EXPECT_EQ(host.publisher->transcript, ended ? Strings{"received"} : Strings{});
        EXPECT_EQ(host.adFetches(), c.url ? 1u : 0u);
    }
}

TEST(RewardBasedVideoAd, OnlyAPresentedPageStartsVideoAndGrantsOnceWithATypeAndAnAmount) {
    RewardHost host;
    // The page tries to start and reward as soon as it loads, before anybody
    // saw it.
    host.serve(host.trackedAd(rewardCreative("ZIZE_gmsg('reward', " + std::string(kVideoStart) + "); ZIZE_gmsg('reward', " +
                                             kGrantCoins + ");")));
    ASSERT_TRUE(host.loadAndSettle());
    // Sent again now that the load has ended but nothing is on screen yet; being ready is not
    // enough, the page must be presented.
    host.pageSends("reward", kVideoStart);
    host.pageSends("reward", kGrantCoins);
    EXPECT_EQ(host.publisher->transcript, Strings{"received"});

    host.present();
    // These grants lack a type, lack an amount, give no number, or give one too large for the
    // decimal. They come before the good grant to show that a refused one does not use up the
    // single reward.
    for (const char* bad : {"{action: 'grant', amount: '5'}", "{action: 'grant', type: 'coins'}",
                            "{action: 'grant', type: 'coins', amount: 'NaN'}",
                            "{action: 'grant', type: 'coins', amount: '1e300'}"}) {
        host.pageSends("reward", bad);
    }
    host.pageSends("reward", kVideoStart);
    host.pageSends("reward", kGrantCoins);
    // A complete grant, but the second one of this presentation: the 99 must not appear after the
    // 10.5.
    host.pageSends("reward", "{action: 'grant', type: 'coins', amount: '99'}");
    // Taken before the close, so that messages can still be sent from this page once it has been
    // dismissed.
    auto dismissed = host.currentInterstitial();
    host.pageSends("close", "{}");
    EXPECT_EQ(host.publisher->transcript, (Strings{"received", "open", "start", "reward coins 10.5", "close"}));
    // After its dismissal the page has nothing to give.
    host.pageOf(dismissed, "reward", kVideoStart);
    host.pageOf(dismissed, "reward", "{action: 'grant', type: 'gems', amount: '1'}");
    EXPECT_EQ(host.publisher->transcript.back(), "close");
    EXPECT_EQ(host.publisher->transcript.size(), 5u);
}

TEST(RewardBasedVideoAd, ALoadDuringPlaybackKeepsTheShownAdsRewardAndClose) {
    RewardHost host;
    host.serve(host.trackedAd(rewardCreative()));
    ASSERT_TRUE(host.loadAndSettle());
    host.present();
    // Kept because the next load replaces the current interstitial, while the reward and the close
    // must still come from this one's page, through pageOf.
    auto playing = host.currentInterstitial();
    host.pageSends("reward", kVideoStart);
    // The host loads the next ad while the first one plays.
    ASSERT_TRUE(host.loadAndSettle());
    EXPECT_NE(host.currentInterstitial(), playing);
    EXPECT_TRUE(host.isReady());
    host.pageOf(playing, "reward", kGrantCoins);
    host.pageOf(playing, "close", "{}");
    EXPECT_EQ(host.publisher->transcript, (Strings{"received", "open", "start", "received", "reward coins 10.5", "close"}));
    // The ad loaded meanwhile is still ready and shows.
    EXPECT_TRUE(host.isReady());
    host.present();
    EXPECT_NE(host.shown(), nullptr);
    EXPECT_EQ(host.publisher->transcript.back(), "open");
}

TEST(RewardBasedVideoAd, APresentationThatDoesNotStartLeavesTheAdReady) {
    RewardHost host;
    host.serve(host.trackedAd(rewardCreative()));
    ASSERT_TRUE(host.loadAndSettle());
    // Without a root view controller the presentation cannot start. No "open" is heard and the ad
    // is not used up, so the proper present below still shows it.
    host.run([&] { host.reward->presentFromRootViewController(nullptr); });
    host.sim.advance(1);
    EXPECT_EQ(host.shown(), nullptr);
    EXPECT_TRUE(host.isReady());
    host.present();
    EXPECT_NE(host.shown(), nullptr);
    EXPECT_EQ(host.publisher->transcript, (Strings{"received", "open"}));
}

// A host that presents again inside the open: the call is refused as any
// second present is, so one screen shows, with one open and one impression.
TEST(RewardBasedVideoAd, APresentInsideTheOpenIsRefused) {
    RewardHost host;
    host.serve(host.trackedAd(rewardCreative()));
    ASSERT_TRUE(host.loadAndSettle());
    // Runs inside the publisher's callbacks and presents again while exactly one "open" is noted.
    // Were that call accepted, a second "open" would raise the count to 2 and the hook would stop,
    // so a failure does not recurse without end.
    host.publisher->during = [&] {
        if (host.publisher->count("open") == 1) host.reward->presentFromRootViewController(host.screen.root);
    };
    host.present();
    // Repeats the refused call from outside the callback, once the first present has returned.
    host.present();
    EXPECT_NE(host.shown(), nullptr);
    EXPECT_FALSE(host.isReady());
    EXPECT_EQ(host.publisher->transcript, (Strings{"received", "open"}));
    EXPECT_EQ(host.server.requestsTo("/imp").size(), 1u);
    // Cleared before the close: the count of "open" is still 1, so the hook would present again
    // from inside the close callback.
    host.publisher->during = nullptr;
    host.pageSends("close", "{}");
    EXPECT_EQ(host.publisher->transcript, (Strings{"received", "open", "close"}));
}

TEST(RewardBasedVideoAd, AClickReachesOnlyADelegateThatAdoptsTheClickInterface) {
    struct PlainPublisher : GADRewardBasedVideoAdDelegate {
        Strings heard;
        bool rewardBasedVideoAdWillLeaveApplication(const std::shared_ptr<GADRewardBasedVideoAd>&) override {
            heard.push_back("leave");
            return true;
        }
        // Named as the click operation, without adopting its interface.
        bool rewardBasedVideoAdDidReceiveAdClick(const std::shared_ptr<GADRewardBasedVideoAd>&) {
            heard.push_back("click");
            return true;
        }
    };
    // A click on the button adds an iframe whose gmsg "open" message carries a percent-encoded
    // target in the other-app scheme.
    const std::string linkAd =
        "<html><body><button id='go'>Go</button><script>"
        "document.getElementById('go').addEventListener('click', function () {"
        " var f = document.createElement('iframe'); f.src = 'gmsg://x/open?u=other-app%3A%2F%2Foffer';"
        " document.body.appendChild(f); });</script></body></html>";
    for (bool adopts : {true, false}) {
        SCOPED_TRACE(adopts ? "adopts" : "does not adopt");
        RewardHost host;
        // Registers the scheme that the creative's link opens, so that there is another
        // application to leave for.
        host.run([] { UIApplication::sharedApplication()->installURLScheme("other-app"); });
        host.serve(host.trackedAd(linkAd));
        ASSERT_TRUE(host.loadAndSettle());
        auto plain = std::make_shared<PlainPublisher>();
        // Swapped only after the load, so the host's own publisher still receives the outcome that
        // loadAndSettle waits for.
        if (!adopts) host.run([&] { host.reward->setDelegate(plain); });
        host.present();
        auto screen = host.shown();
        ASSERT_NE(screen, nullptr);
        adstest::tapAdUntilClick(host, screen, "go");
        // The click is tracked on the server in both rows; only the callback depends on the
        // adopted interface.
        EXPECT_EQ(host.server.requestsTo("/click").size(), 1u);
        if (adopts) {
            EXPECT_EQ(host.publisher->transcript, (Strings{"received", "open", "click", "leave"}));
        } else {
            EXPECT_EQ(plain->heard, Strings{"leave"});
        }
    }
}

TEST(AdReward, BothTypeAndAmountAreRequired) {
    auto ten = NSDecimalNumber::decimalNumberWithString("10");
    EXPECT_EQ(GADAdReward::initWithRewardTypeRewardAmount(std::nullopt, ten), nullptr);
    EXPECT_EQ(GADAdReward::initWithRewardTypeRewardAmount("coins", nullptr), nullptr);
    // Built without arguments, a reward has neither type nor amount, so this too gives null.
    EXPECT_EQ(GADAdReward::init(), nullptr);
    auto reward = GADAdReward::initWithRewardTypeRewardAmount("coins", ten);
    ASSERT_NE(reward, nullptr);
    EXPECT_EQ(reward->type(), "coins");
    EXPECT_EQ(reward->amount()->stringValue(), "10");

    struct Case {
        const char* name;
        Value dictionary;
        const char* amount;  // nullptr: no reward
    };
    // In a dictionary the amount must be a number: 25 passes and the text "25" does not, unlike a
    // page's grant, whose amount is text. 0.29 has no exact double, yet it must read back as
    // "0.29" without stray digits. NaN, infinity and 1e300 have no usable decimal form and give no
    // reward.
    const std::vector<Case> cases{
        {"integer", Value(Dictionary{{"rb_type", Value("coins")}, {"rb_amount", Value(25)}}), "25"},
        {"fraction", Value(Dictionary{{"rb_type", Value("coins")}, {"rb_amount", Value(0.29)}}), "0.29"},
        {"amount as text", Value(Dictionary{{"rb_type", Value("coins")}, {"rb_amount", Value("25")}}), nullptr},
        {"type not text", Value(Dictionary{{"rb_type", Value(1)}, {"rb_amount", Value(25)}}), nullptr},
        {"no type", Value(Dictionary{{"rb_amount", Value(25)}}), nullptr},
        {"NaN", Value(Dictionary{{"rb_type", Value("coins")}, {"rb_amount", Value(std::nan(""))}}), nullptr},
        {"infinite", Value(Dictionary{{"rb_type", Value("coins")}, {"rb_amount", Value(HUGE_VAL)}}), nullptr},
        {"beyond the decimal", Value(Dictionary{{"rb_type", Value("coins")}, {"rb_amount", Value(1e300)}}), nullptr},
        {"not a dictionary", Value(Array{Value("coins"), Value(25)}), nullptr},
        {"nothing", Value(), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = GADAdReward::initWithRewardDictionary(c.dictionary);
        // Rows without an amount must give no reward, so there is nothing further to read from the
        // result.
        if (!c.amount) {
            EXPECT_EQ(r, nullptr);
            continue;
        }
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->type(), "coins");
        EXPECT_EQ(r->amount()->stringValue(), c.amount);
    }
}

}  // namespace
