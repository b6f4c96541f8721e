/*
 * Takes a full-screen ad through loading, presentation, clicks and closing on a simulated host,
 * and checks what the delegate hears, what the console says, and how many ad fetches and
 * impressions are counted. Each test builds a fresh InterstitialHost, queues a server answer,
 * loads, presents from a root view controller and then compares whole transcripts, so an extra
 * callback fails as surely as a missing one. Calls on the interstitial and its views go through
 * host.run or through the publisher's `during` hook, which acts from inside a callback. Simulated
 * time moves only as host.sim or the host's helpers advance it, so a check has to come after the
 * step that lets pending work finish.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ads/display/GADAdAppViewController.h"
#include "ads/display/GADAdView.h"
#include "ads/display/GADGMSGHandlers.h"
#include "ads/formats/GADInterstitial.h"
#include "ads/loading/GADSlot.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSException.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/UIApplication.h"
#include "platform/webkit/UIWebView.h"
#include "tests/support/Finger.h"
#include "tests/support/InterstitialHost.h"

namespace {

using adstest::InterstitialHost;
using Strings = std::vector<std::string>;

// A web link opens inside the interstitial's own page; this button asks the
// library to open another application (see installLinkedApp).
const char* const kInterstitialLinkAd =
    "<html><body><button id='go'>Go</button><script>"
    "document.getElementById('go').addEventListener('click', function () {"
    " var f = document.createElement('iframe'); f.src = 'gmsg://x/open?u=other-app%3A%2F%2Foffer';"
    " document.body.appendChild(f); });</script></body></html>";

void installLinkedApp(InterstitialHost& host) {
    host.run([] { UIApplication::sharedApplication()->installURLScheme("other-app"); });
}
// This text goes with code 6 and the next one with code 0. Both are compared whole, and this one
// also behind the console's "<Vozodo> " prefix, so a change of wording has to be made here too.
const std::string kInterstitialUsed = "Request Error: Will not send request because interstitial object has been used.";
const std::string kInterstitialInvalidRequest =
    "Request Error: Invalid ad request parameter(s). Check the Xcode console for details.";

// Adds each comparison as 0 or 1, so only lines equal from end to end count; one that merely
// contains the text does not. The tests ask for exact counts, which catches a message logged
// twice.
int linesEqualTo(const Strings& lines, const std::string& line) {
    int n = 0;
    for (const auto& l : lines) n += l == line;
    return n;
}

// Runs the ad's whole life twice, on a fresh host each time, because an interstitial can be shown
// only once. Both ways end with the same two dismissal callbacks; the second has a click and a
// trip to another application in between.
TEST(Interstitial, LoadsPresentsAndGoesWithItsCallbacksInOrder) {
    enum class Way { CloseButton, ClickThenBack };
    for (Way way : {Way::CloseButton, Way::ClickThenBack}) {
        SCOPED_TRACE(way == Way::CloseButton ? "close button" : "click, then back");
        InterstitialHost host;
        installLinkedApp(host);
        host.serve(host.trackedAd(kInterstitialLinkAd));
        // The slot's state when the publisher hears the screen went.
        int stateAtDismissal = -1;
        // The state has to be read inside the callback: looked up after the close, it could not
        // show that the slot was spent before the publisher heard. If "did dismiss" never comes,
        // the -1 stays and the check against 8 fails.
        host.publisher->during = [&] {
            if (host.publisher->transcript.back() == "did dismiss") stateAtDismissal = host.interstitial->slot()->state();
        };
        host.run([&] { EXPECT_EQ(host.interstitial->slot(), nullptr) << "no slot before the first load"; });

        ASSERT_TRUE(host.loadAndSettle());
        EXPECT_EQ(host.publisher->transcript, Strings{"received"});
        EXPECT_TRUE(host.isReady());
        // Loading alone counts no impression; the count becomes 1 only with the presentation
        // below.
        EXPECT_EQ(host.impressions(), 0u);
        host.run([&] {
            ASSERT_TRUE(host.interstitial->slot()->ad());
            EXPECT_EQ(host.interstitial->slot()->placement(), host.interstitial);
            EXPECT_EQ(host.interstitial->adNetworkClassName(), "GADMAdapterVozodoReRidAds");
        });

        host.present();
        auto screen = host.shown();
        ASSERT_NE(screen, nullptr);
        host.run([&] {
            EXPECT_EQ(screen->className(), "GADInterstitialViewController");
            // The screen shows the slot's own ad view, the one the page was loaded into, and not a
            // second one.
            EXPECT_EQ(screen->adView(), host.interstitial->slot()->adView());
            EXPECT_TRUE(host.interstitial->hasBeenUsed());
            EXPECT_EQ(host.interstitial->viewController(), nullptr) << "the presentation holds the screen now";
        });
        EXPECT_EQ(host.publisher->transcript, (Strings{"received", "will present"}));
        EXPECT_EQ(host.impressions(), 1u);

        if (way == Way::CloseButton) {
            // The person's finger finds the close button only where nothing lies over it.
            host.run([&] { tapWhereSeenUnderACover(screen->closeButton()); });
            // A dismissal gets a second to happen. The same screen still showing afterwards means
            // that the tap landed on the cover, and host.close() then ends the presentation
            // properly.
            host.sim.advance(1);
            EXPECT_EQ(host.shown(), screen);
            host.close();
        } else {
            host.run([&] { ASSERT_TRUE(screen->adView()->webView()->tap("go")); });
            // Waits up to five simulated seconds for the click to reach the server. The result is
            // not asserted, so a lost click shows up in the transcript check; the idle run lets
            // the remaining callbacks arrive before it.
            host.sim.runUntil([&] { return !host.server.requestsTo("/click").empty(); }, 5);
            host.sim.runUntilIdle();
            EXPECT_EQ(host.publisher->transcript, (Strings{"received", "will present", "click", "will leave"}));
            // Back from the other application, the ad is still up until
            // the person closes it.
            host.run([&] { UIApplication::sharedApplication()->simulateEnterForeground(); });
            host.sim.advance(1);
            EXPECT_EQ(host.shown(), screen);
            host.close();
        }
        const Strings ending{"will dismiss", "did dismiss"};
        Strings expected = way == Way::CloseButton ? Strings{"received", "will present"}
                                                   : Strings{"received", "will present", "click", "will leave"};
        // After a click this gives six entries: received, will present, click, will leave, will
        // dismiss, did dismiss.
        expected.insert(expected.end(), ending.begin(), ending.end());
        EXPECT_EQ(host.publisher->transcript, expected);
        // One flag is expected for each callback, so the six entries of the click way need six
        // trues; a flag too many or too few fails as well.
        EXPECT_EQ(host.publisher->onMainThread, std::vector<bool>(expected.size(), true));
        EXPECT_EQ(stateAtDismissal, 8) << "the slot is spent before the publisher hears";
        EXPECT_EQ(host.shown(), nullptr);
        EXPECT_FALSE(host.isReady());

        // A spent interstitial loads nothing more.
        const std::size_t fetches = host.adFetches();
        // The load gets five seconds to reach the server, so an unchanged fetch count means that
        // it was refused and not merely late.
        host.run([&] { host.interstitial->loadRequest(nullptr); });
        host.sim.advance(5);
        EXPECT_EQ(host.adFetches(), fetches);
    }
}

// Presents once with no slot at all and once with a load under way. Both refusals go to the
// console alone and leave the ad unused, so the load goes on and the same object can be shown once
// it has finished.
TEST(Interstitial, PresentingBeforeItIsReadyOnlySaysSoAndKeepsItUsable) {
    InterstitialHost host;
    host.serve(host.trackedAd(kInterstitialLinkAd));
    // Before any load, and while the load is under way.
    host.present();
    host.run([&] { host.interstitial->loadRequest(nullptr); });
    host.present();
    EXPECT_EQ(linesEqualTo(host.console(), "<Vozodo> Cannot present interstitial. It is not ready."), 2);
    EXPECT_EQ(host.shown(), nullptr);
    host.run([&] { EXPECT_FALSE(host.interstitial->hasBeenUsed()); });

    // The wait ends at the first callback of any kind. It relies on the two early presentations
    // having put nothing in the transcript, or it would end at once with the ad still loading; the
    // final check confirms that the callback was "received".
    ASSERT_TRUE(host.sim.runUntil([&] { return !host.publisher->transcript.empty(); }, 90));
    host.present();
    EXPECT_NE(host.shown(), nullptr);
    EXPECT_EQ(host.publisher->transcript, (Strings{"received", "will present"}));
}

// Covers refusal in two stages, while the ad is on screen and after it has gone, because a load is
// answered differently in each.
TEST(Interstitial, AUsedInterstitialRefusesToPresentOrLoadAgainWithCodeSix) {
    InterstitialHost host;
    host.serve(host.trackedAd(kInterstitialLinkAd));
    ASSERT_TRUE(host.loadAndSettle());
    host.present();
    auto first = host.shown();
    ASSERT_NE(first, nullptr);

    // While it is up: a second presentation, then a load (which the slot
    // also refuses as an invalid request).
    host.present();
    host.run([&] { host.interstitial->loadRequest(nullptr); });
    host.sim.runUntilIdle();
    // The second presentation gives the first "failed 6"; the load gives the other and then
    // "failed 0". The messages follow the same order, which is why the used text appears twice on
    // the console.
    EXPECT_EQ(host.publisher->transcript,
              (Strings{"received", "will present", "failed 6", "failed 6", "failed 0"}));
    EXPECT_EQ(host.publisher->errorMessages, (Strings{kInterstitialUsed, kInterstitialUsed, kInterstitialInvalidRequest}));
    EXPECT_EQ(linesEqualTo(host.console(), "<Vozodo> " + kInterstitialUsed), 2);
    EXPECT_EQ(host.shown(), first) << "nothing more is presented";
    // The one fetch is the first load's; the refused load never got as far as the server.
    EXPECT_EQ(host.adFetches(), 1u);
    EXPECT_EQ(host.impressions(), 1u);

    // After it went, a presentation still reports code 6, but a load hears
    // nothing at all: the spent slot refuses it before asking anyone.
    host.close();
    host.present();
    EXPECT_EQ(host.publisher->transcript.back(), "failed 6");
    EXPECT_EQ(host.shown(), nullptr);
    // Copied after the presentation's code 6, so that equality ninety simulated seconds later
    // means the load itself added no callback.
    const Strings heard = host.publisher->transcript;
    host.run([&] { host.interstitial->loadRequest(nullptr); });
    host.sim.advance(90);
    EXPECT_EQ(host.publisher->transcript, heard);
    EXPECT_EQ(host.adFetches(), 1u);
}

// The ad is used from the moment it starts to show: a present inside
// will-present is refused as any second one is, and the one showing keeps
// its callbacks, its one impression and its close.
TEST(Interstitial, APresentInsideWillPresentIsRefusedWithCodeSix) {
    InterstitialHost host;
    host.serve(host.trackedAd(kInterstitialLinkAd));
    ASSERT_TRUE(host.loadAndSettle());
    bool acted = false;
    host.publisher->during = [&] {
        // `acted` limits this to one attempt, so a nested presentation that did go through could
        // not call itself again without end. The assertion after host.present() uses it to prove
        // that the attempt was made at all.
        if (host.publisher->transcript.back() == "will present" && !acted) {
            acted = true;
            host.interstitial->presentFromRootViewController(host.root);
        }
    };
    host.present();
    ASSERT_TRUE(acted);
    auto screen = host.shown();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(host.publisher->transcript, (Strings{"received", "will present", "failed 6"}));
    EXPECT_EQ(host.publisher->errorMessages, Strings{kInterstitialUsed});
    EXPECT_EQ(host.impressions(), 1u);
    host.run([&] { EXPECT_TRUE(host.interstitial->hasBeenUsed()); });
    host.close();
    EXPECT_EQ(host.shown(), nullptr);
    EXPECT_EQ(host.publisher->transcript, (Strings{"received", "will present", "failed 6", "will dismiss", "did dismiss"}));
}

// Serves the same landscape ad twice and limits the application to portrait either before the load
// or after it. The first fails the load itself; the second loads normally and is turned down at
// the presentation, without being used up or counted as an impression.
TEST(Interstitial, AnAdForOrientationsTheApplicationLacksFailsWithCodeThirteen) {
    const Value portraitOnly(Array{Value("UIInterfaceOrientationPortrait")});
    for (const bool atResponse : {true, false}) {
        SCOPED_TRACE(atResponse ? "at the response" : "at the presentation");
        InterstitialHost host;
        LoopbackResponse landscape = host.trackedAd(kInterstitialLinkAd);
        landscape.headers.push_back({"X-Zize-Orientation", "landscape"});
        host.serve(landscape);
        auto supportPortraitOnly = [&] {
            // When this runs decides the case. The second case passes only if the supported
            // orientations are looked up again at the presentation and not remembered from the
            // load.
            host.run([&] { NSBundle::mainBundle().setObjectForInfoDictionaryKey(portraitOnly, "UISupportedInterfaceOrientations"); });
        };
        if (atResponse) supportPortraitOnly();
        // loadAndSettle is true once the load has any outcome, a failure included, so the
        // transcript has to tell which one it was.
        ASSERT_TRUE(host.loadAndSettle());
        if (atResponse) {
            EXPECT_EQ(host.publisher->transcript, Strings{"failed 13"});
            EXPECT_EQ(host.state(), 7);
            continue;
        }
        EXPECT_EQ(host.publisher->transcript, Strings{"received"});
        supportPortraitOnly();
        host.present();
        EXPECT_EQ(host.publisher->transcript, (Strings{"received", "failed 13"}));
        EXPECT_EQ(host.shown(), nullptr);
        EXPECT_EQ(host.impressions(), 0u);
        host.run([&] { EXPECT_FALSE(host.interstitial->hasBeenUsed()); });
    }
}

// A host whose root view controller cannot present anything.
class ThrowingRoot : public UIViewController {
public:
    // Throws instead of presenting, so the completion is never called. The reason text given here
    // is what the test looks for in the delegate's message.
    void presentViewController(const std::shared_ptr<UIViewController>&, bool, std::function<void()>) override {
        throw NSException("NSInternalInconsistencyException", "the root is busy");
    }
};

// The failure comes after the presentation has begun, so the delegate hears the dismissal
// callbacks before code 11, and the ad counts as used although it was never seen.
TEST(Interstitial, AnExceptionWhilePresentingReachesTheDelegateAsCodeElevenAndNeverTheHost) {
    InterstitialHost host;
    host.serve(host.trackedAd(kInterstitialLinkAd));
    ASSERT_TRUE(host.loadAndSettle());
    std::shared_ptr<UIViewController> root;
    host.run([&] {
        root = std::make_shared<ThrowingRoot>();
        host.window->setRootViewController(root);
    });
    std::weak_ptr<GADInterstitialViewController> screen;
    // Only a weak reference is taken. A strong one would keep the screen alive and make the expiry
    // check at the end fail.
    host.run([&] { screen = host.interstitial->viewController(); });
    EXPECT_NO_THROW(host.presentFrom(root));

    const std::string prefix = "Presenting the interstitial threw exception: the root is busy with trace: (";
    ASSERT_FALSE(host.publisher->errorMessages.empty());
    const std::string message = host.publisher->errorMessages.back();
    // rfind with position 0 tests that the message starts with the prefix. The trace after it
    // varies, so the message cannot be compared whole.
    EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
    // A trace with no frames would add just the closing parenthesis, making the size exactly the
    // prefix plus one; the strict comparison therefore needs at least one character of trace.
    EXPECT_GT(message.size(), prefix.size() + 1) << "the trace lists the frames";
    EXPECT_EQ(host.publisher->errorCodes.back(), 11);
    EXPECT_EQ(linesEqualTo(host.console(), "<Vozodo> " + message), 1);
    // The takeover begun for it was given back (the slot with it); nothing
    // stays on screen or alive, and the ad counted no impression.
    EXPECT_EQ(host.publisher->transcript,
              (Strings{"received", "will present", "will dismiss", "did dismiss", "failed 11"}));
    // Gives anything that still holds the screen a second to let go before the expiry check.
    host.sim.advance(1);
    EXPECT_TRUE(screen.expired());
    EXPECT_EQ(host.impressions(), 0u);
    host.run([&] { EXPECT_TRUE(host.interstitial->hasBeenUsed()); });
    host.run([&] { root.reset(); });
}

// Here the presentation is turned down before it begins, unlike the one that throws above: the ad
// stays ready and unused, and a later attempt with a working root shows it.
TEST(Interstitial, APresentationThatCannotStartCountsNothingAndKeepsTheAdReady) {
    struct Case {
        const char* name;
        // Called only once the ad has loaded, since it may change the host: the second row makes
        // the root present a plain controller first and then hands that busy root over.
        std::function<std::shared_ptr<UIViewController>(InterstitialHost&)> root;
        const char* console;  // what the refusal says, when it says anything
    };
    const std::vector<Case> cases{
        {"no root view controller", [](InterstitialHost&) { return nullptr; },
         "<Vozodo> No UIViewController supplied to the ad. Cannot continue."},
        {"a root already presenting",
         [](InterstitialHost& h) {
             h.run([&] { h.root->presentViewController(std::make_shared<UIViewController>(), false); });
             return h.root;
         },
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InterstitialHost host;
        host.serve(host.trackedAd(kInterstitialLinkAd));
        ASSERT_TRUE(host.loadAndSettle());
        std::shared_ptr<GADInterstitialViewController> screen;
        std::shared_ptr<GADAdViewDelegateInterface> pageDelegate;
        host.run([&] {
            // Both objects are held from before the attempt so that the checks after it compare
            // identity. An equal but rebuilt screen or delegate would fail.
            screen = host.interstitial->viewController();
            pageDelegate = host.interstitial->slot()->adView()->delegate();
        });
        ASSERT_NE(pageDelegate, nullptr);
        host.presentFrom(c.root(host));
        if (c.console) {
            EXPECT_EQ(linesEqualTo(host.console(), c.console), 1);
        }
        EXPECT_EQ(host.impressions(), 0u);
        EXPECT_TRUE(host.isReady());
        host.run([&] {
            EXPECT_FALSE(host.interstitial->hasBeenUsed());
            EXPECT_EQ(host.interstitial->viewController(), screen) << "the screen is kept for the next try";
            EXPECT_EQ(host.interstitial->slot()->adView()->delegate(), pageDelegate) << "the page still reaches the slot";
            // Only the second row has something presented here. It must go, or the root would
            // still be busy and the retry below would be refused too.
            if (host.root->presentedViewController()) host.root->dismissViewControllerAnimated(false);
        });
        host.sim.advance(1);
        screen.reset();
        pageDelegate.reset();

        // Given a root that can, the same ad shows, once.
        host.present();
        EXPECT_NE(host.shown(), nullptr);
        EXPECT_EQ(host.impressions(), 1u);
        // As this is the whole transcript, it also shows that the refused attempt told the
        // delegate nothing.
        EXPECT_EQ(host.publisher->transcript, (Strings{"received", "will present"}));
    }
}

TEST(Interstitial, AMediationResponseFailsWithCodeNineThroughItsMediationDelegate) {
    InterstitialHost host;
    // The list of networks is empty, so there is none to try and the load can only fail; the error
    // code tells which path it failed on.
    LoopbackResponse mediation{200, {{"Content-Type", "application/json"}, {"X-Zize-Mediation", "1"}},
                               "{\"ad_networks\":[]}"};
    host.serve(mediation);
    ASSERT_TRUE(host.loadAndSettle());
    // Code 7 would mean the interstitial had not taken the ad's mediation.
    EXPECT_EQ(host.publisher->transcript, Strings{"failed 9"});
    host.run([&] {
        EXPECT_EQ(host.interstitial->connectorClassForAd(host.interstitial->slot()->ad()),
                  "GADMAdNetworkConnectorInterstitial");
    });
}

// The hook drops the host's reference in the middle of a callback, and the weak pointers show
// whether the interstitial and its slot are then freed. Released at "received", the ad is never
// presented. Released at "will present", it must still deliver the rest of its callbacks before it
// goes.
TEST(Interstitial, AHostMayReleaseItsInterstitialInsideACallback) {
    for (const char* at : {"received", "will present", "did dismiss"}) {
        SCOPED_TRACE(at);
        InterstitialHost host;
        host.serve(host.trackedAd(kInterstitialLinkAd));
        std::weak_ptr<GADInterstitial> weak = host.interstitial;
        std::weak_ptr<GADSlot> slot;
        host.publisher->during = [&] {
            if (host.publisher->transcript.back() == at) host.interstitial.reset();
        };
        host.run([&] {
            host.interstitial->loadRequest(nullptr);
            // Taken after loadRequest because there is no slot before the first load.
            slot = host.interstitial->slot();
        });
        host.sim.runUntil([&] { return !host.publisher->transcript.empty(); }, 90);
        host.sim.runUntilIdle();
        // The lock fails only in the "received" row, where the interstitial is already gone and
        // there is nothing to present.
        if (auto kept = weak.lock()) {
            host.run([&] { kept->presentFromRootViewController(host.root); });
            // This reference has to go before the close. Otherwise it would be what keeps the ad
            // alive, and the expiry checks would fail whatever the library did.
            kept.reset();
            host.sim.advance(1);
            host.close();
        }
        const Strings shown{"received", "will present", "will dismiss", "did dismiss"};
        EXPECT_EQ(host.publisher->transcript, std::string(at) == "received" ? Strings{"received"} : shown);
        EXPECT_TRUE(weak.expired());
        EXPECT_TRUE(slot.expired());
    }
}

// A delegate that declares the reward interface, and one whose operations
// bear the same names without it.
struct RewardedPublisher : adstest::RecordingInterstitialDelegate, GADInterstitialRewardBasedVideoAdDelegate {
    // Reward callbacks are noted in the same transcript as the ordinary ones, so the test can
    // check their order against "received".
    void interstitialDidStartPlayingRewardBasedVideoAd(const std::shared_ptr<GADInterstitial>&) override {
        note("video start");
    }
    void interstitialDidRewardUserWithReward(const std::shared_ptr<GADInterstitial>&,
                                             const std::shared_ptr<GADAdReward>& reward) override {
        note("reward " + reward->type() + " " + reward->amount()->stringValue());
    }
};
// Neither reward method is marked `override`, because no base declares it. If
// GADInterstitialDelegate gained virtual methods with these signatures, these would silently
// become overrides and start to be called.
struct UndeclaredRewards : GADInterstitialDelegate {
    std::vector<std::string> heard;
    void interstitialDidStartPlayingRewardBasedVideoAd(const std::shared_ptr<GADInterstitial>&) {
        heard.push_back("video start");
    }
    void interstitialDidRewardUserWithReward(const std::shared_ptr<GADInterstitial>&,
                                             const std::shared_ptr<GADAdReward>&) {
        heard.push_back("reward");
    }
};

// The page sends both reward requests as soon as its script runs, so the rewards arrive with the
// load and nothing has to be presented. For the grant, type=coins and amount=5 become the entry
// "reward coins 5".
TEST(Interstitial, RewardsReachOnlyADelegateThatDeclaresTheirInterface) {
    const std::string rewardingAd =
        "<html><body><script>['reward?action=video_start', 'reward?action=grant&type=coins&amount=5']"
        ".forEach(function(q){ var f = document.createElement('iframe'); f.src = 'gmsg://x/' + q;"
        " document.body.appendChild(f); });</script></body></html>";
    {
        SCOPED_TRACE("declared");
        InterstitialHost host;
        auto rewarded = std::make_shared<RewardedPublisher>();
        host.run([&] { host.interstitial->setDelegate(rewarded); });
        host.serve(host.trackedAd(rewardingAd));
        host.run([&] { host.interstitial->loadRequest(nullptr); });
        // Three entries are due: received, video start and the reward. The idle run after it would
        // bring in any further callback, which the comparison would then catch.
        host.sim.runUntil([&] { return rewarded->transcript.size() >= 3; }, 10);
        host.sim.runUntilIdle();
        EXPECT_EQ(rewarded->transcript, (Strings{"received", "video start", "reward coins 5"}));
    }
    {
        SCOPED_TRACE("undeclared");
        InterstitialHost host;
        auto undeclared = std::make_shared<UndeclaredRewards>();
        host.run([&] { host.interstitial->setDelegate(undeclared); });
        host.serve(host.trackedAd(rewardingAd));
        host.run([&] { host.interstitial->loadRequest(nullptr); });
        // No event marks a callback that must not come, so a fixed ten seconds pass instead. The
        // isReady check below shows that the ad did load, so the empty list is not the result of a
        // failed load.
        host.sim.advance(10);
        EXPECT_TRUE(undeclared->heard.empty());
        EXPECT_TRUE(host.isReady());
    }
}

// This delegate implements only the will-leave callback and lacks the click interface. It must
// still hear that the application is being left, and the click must still reach the server,
// exactly once.
TEST(Interstitial, AClickReachesOnlyADelegateThatAdoptsTheClickInterface) {
    struct PlainPublisher : GADInterstitialDelegate {
        std::vector<std::string> heard;
        bool interstitialWillLeaveApplication(const std::shared_ptr<GADInterstitial>&) override {
            heard.push_back("will leave");
            return true;
        }
    };
    InterstitialHost host;
    installLinkedApp(host);
    auto plain = std::make_shared<PlainPublisher>();
    host.serve(host.trackedAd(kInterstitialLinkAd));
    ASSERT_TRUE(host.loadAndSettle());
    // The delegate is swapped after the load has settled, so the host's own publisher hears the
    // load and this one hears the presentation and the click.
    host.run([&] { host.interstitial->setDelegate(plain); });
    host.present();
    auto screen = host.shown();
    ASSERT_NE(screen, nullptr);
    host.run([&] { ASSERT_TRUE(screen->adView()->webView()->tap("go")); });
    host.sim.runUntil([&] { return !host.server.requestsTo("/click").empty(); }, 5);
    host.sim.runUntilIdle();
    EXPECT_EQ(plain->heard, Strings{"will leave"});
    EXPECT_EQ(host.server.requestsTo("/click").size(), 1u);
}

// Text and numbers are both understood, with "true", "YES" and 1 reading as on. A value never
// stored, or one of another type such as an array, reads as off and raises no error.
TEST(Interstitial, ThePoolSettingReadsAsTheStartUpReadsIt) {
    struct Case {
        Value stored;
        bool on;
    };
    const std::vector<Case> cases{{Value(), false},      {Value("true"), true}, {Value("YES"), true},
                                  {Value("no"), false},  {Value(1), true},      {Value(0), false},
                                  {Value(Array{}), false}};
    InterstitialHost host;
    host.serve(host.trackedAd(kInterstitialLinkAd));
    for (const auto& c : cases) {
        host.run([&] {
            // The setting is asked for straight after each write, and the expected answer changes
            // between rows, so isPoolEnabled has to look at the stored value on each call and
            // cannot keep its first answer.
            NSUserDefaults::standardUserDefaults()->setObject(c.stored, GADInterstitial::kPoolEnabledKey);
            EXPECT_EQ(GADInterstitial::isPoolEnabled(), c.on) << c.stored.description();
        });
    }
    // With the pool on and nothing preloaded, the first load makes its own slot.
    ASSERT_TRUE(host.loadAndSettle());
    EXPECT_EQ(host.publisher->transcript, Strings{"received"});
    host.present();
    EXPECT_NE(host.shown(), nullptr);
}

}  // namespace
