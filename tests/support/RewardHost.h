#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ads/display/GADAdAppViewController.h"
#include "ads/display/GADAdReward.h"
#include "ads/display/GADAdView.h"
#include "ads/formats/GADInterstitial.h"
#include "ads/formats/GADRewardBasedVideoAd.h"
#include "ads/loading/GADSlot.h"
#include "platform/webkit/UIWebView.h"
#include "tests/support/AdServerHost.h"
#include "tests/support/HostScreen.h"
#include "tests/support/RecordingPublisher.h"

namespace adstest {

// The publisher's reward-video delegate, which also hears clicks: writes down
// every callback in order ("received", "open", "start", "reward <type>
// <amount>", "click", "leave", "close", "failed <code>").
class RecordingRewardDelegate : public GADRewardBasedVideoAdDelegate,
                                public GADRewardBasedVideoAdClickDelegate,
                                public RecordingPublisher {
public:
    bool rewardBasedVideoAdDidReceiveAd(const std::shared_ptr<GADRewardBasedVideoAd>&) override {
        return note("received");
    }
    bool rewardBasedVideoAdDidOpen(const std::shared_ptr<GADRewardBasedVideoAd>&) override { return note("open"); }
    bool rewardBasedVideoAdDidStartPlaying(const std::shared_ptr<GADRewardBasedVideoAd>&) override {
        return note("start");
    }
    bool rewardBasedVideoAdDidClose(const std::shared_ptr<GADRewardBasedVideoAd>&) override { return note("close"); }
    bool rewardBasedVideoAdWillLeaveApplication(const std::shared_ptr<GADRewardBasedVideoAd>&) override {
        return note("leave");
    }
    bool rewardBasedVideoAdDidRewardUserWithReward(const std::shared_ptr<GADRewardBasedVideoAd>&,
                                                   const std::shared_ptr<GADAdReward>& reward) override {
        return note(reward ? "reward " + reward->type() + " " + reward->amount()->stringValue() : "reward (none)");
    }
    bool rewardBasedVideoAdDidFailToLoadWithError(const std::shared_ptr<GADRewardBasedVideoAd>&,
                                                  const NSError& e) override {
        domains.push_back(e.domain);
        return noteFailure(e.code, e.localizedDescription());
    }
    bool rewardBasedVideoAdDidReceiveAdClick(const std::shared_ptr<GADRewardBasedVideoAd>&) override {
        return note("click");
    }
    std::vector<std::string> domains;
};

// A host application with the process's reward-based video ad: a phone whose
// key window shows a root view controller, the publisher's recording
// delegate, and the loopback ad server.
class RewardHost : public AdServerHost {
public:
    explicit RewardHost(std::string adUnit = "unit", AdsLibrary library = AdsLibrary::LinkedBeforeLaunch)
        : AdServerHost(std::move(adUnit), {}, library) {
        run([&] {
            screen.setUp();
            reward = GADRewardBasedVideoAd::sharedInstance();
            publisher = std::make_shared<RecordingRewardDelegate>();
            reward->setDelegate(publisher);
        });
        sim.runUntilIdle();
    }
    ~RewardHost() override {
        run([&] { screen.giveBackPresented(); });
        sim.advance(1);
        run([&] {
            reward.reset();
            screen.tearDown();
        });
        sim.runUntilIdle();
    }
    // A load; true once the publisher heard how it ended (bounded in virtual
    // seconds), after every follow-up that was due.
    bool loadAndSettle(const std::shared_ptr<GADRequest>& request = nullptr,
                       std::optional<std::string> userID = std::string("user-7"), double bound = 90) {
        const std::size_t before = endings();
        run([&] { reward->loadRequestWithAdUnitIDUserID(request, adUnit(), userID); });
        return settleFrom(before, bound);
    }
    void present() {
        run([&] { reward->presentFromRootViewController(screen.root); });
        sim.advance(1);
    }
    bool isReady() {
        bool ready = false;
        run([&] { ready = reward->isReady(); });
        return ready;
    }
    // The screen up now, if any.
    std::shared_ptr<GADAdAppViewController> shown() {
        std::shared_ptr<GADAdAppViewController> up;
        run([&] { up = screen.presented(); });
        return up;
    }
    // The page of the current private interstitial sends a message, as its
    // creative would: `ZIZE_gmsg(name, params)` with a JavaScript object.
    void pageSends(const std::string& name, const std::string& params) {
        pageOf(currentInterstitial(), name, params);
    }
    void pageOf(const std::shared_ptr<GADInterstitial>& interstitial, const std::string& name,
                const std::string& params) {
        run([&] {
            auto view = interstitial && interstitial->slot() ? interstitial->slot()->adView() : nullptr;
            if (view) view->webView()->stringByEvaluatingJavaScriptFromString("ZIZE_gmsg('" + name + "', " + params + ");");
        });
        sim.advance(1);
    }
    std::shared_ptr<GADInterstitial> currentInterstitial() {
        std::shared_ptr<GADInterstitial> i;
        run([&] { i = reward->interstitial(); });
        return i;
    }

    HostScreen screen;
    std::shared_ptr<GADRewardBasedVideoAd> reward;
    std::shared_ptr<RecordingRewardDelegate> publisher;

private:
    std::size_t endings() const override { return publisher->endings(); }
};

// A reward creative: its page can send "gmsg" messages (the test has it send
// "reward" and "close"); `onLoad` is script that runs as the page loads.
inline std::string rewardCreative(const std::string& onLoad = {}) {
    return "<html><body>video<script>" + AdServer::gmsgScript() + onLoad + "</script></body></html>";
}

}  // namespace adstest
