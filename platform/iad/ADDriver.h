#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"

class ADBannerView;
class ADInterstitialAd;
class Device;
class UIViewController;

// What the device's ad network does with the next load.
struct ADLoadOutcome {
    enum class Kind { Fill, Fail, Hold };
    Kind kind = Kind::Fill;
    NSError error;  // for Fail

    static ADLoadOutcome fill() { return {}; }
    static ADLoadOutcome fail(NSError error) { return {Kind::Fail, std::move(error)}; }
    // The load never answers by itself; the driver fills or fails it later.
    static ADLoadOutcome hold() { return {Kind::Hold, {}}; }
};

// The action a banner or an interstitial runs (the framework's bookkeeping).
struct ADAction {
    bool inProgress = false;
    std::weak_ptr<UIViewController> screen;
};

// The ad network, the ads and the person, per device: kept with the device,
// so it holds across Device::relaunch. The operations on one banner or ad run
// on its device's main thread (inside Device::run); the delegates hear the
// outcome later, as ADBannerView.h and ADInterstitialAd.h say.
class ADDriver {
public:
    // The outcomes of the next loads, in order, each taken when a load
    // starts; a load with none queued fills.
    static void queueLoadOutcomes(Device& device, ADLoadOutcome outcome, int count = 1);
    // Seconds from a load's start (or a refresh) to its outcome; 0.5 unless set.
    static void setLatency(Device& device, double seconds);

    // Banners. A new ad into the banner, as the network's own refresh does
    // (also how a held load fills); or a failure of it.
    static void refreshBanner(const std::shared_ptr<ADBannerView>& banner);
    static void failBanner(const std::shared_ptr<ADBannerView>& banner, NSError error);
    // The person taps a banner that shows an ad and can be touched (and has
    // no action in progress): the delegate is asked at once whether the
    // action should begin. An action that leaves the application opens the
    // ad's page outside it, which sends the application to the background
    // as opening a URL does; one that stays shows the framework's full
    // screen over the key window's top controller until finishAction. False
    // when nothing began.
    static bool tapBanner(const std::shared_ptr<ADBannerView>& banner, bool leavesApplication);
    // The in-app action ends: its screen goes, then the delegate hears.
    static bool finishAction(const std::shared_ptr<ADBannerView>& banner);

    // Interstitials.
    static void fillInterstitial(const std::shared_ptr<ADInterstitialAd>& ad);
    static void failInterstitial(const std::shared_ptr<ADInterstitialAd>& ad, NSError error);
    // The network takes a loaded ad back, shown or not: it leaves the screen
    // (a self-presented one's controller is dismissed, a drawn one leaves its
    // view), an action in progress ends silently, and the delegate hears the
    // unload. False when nothing is loaded.
    static bool unloadInterstitial(const std::shared_ptr<ADInterstitialAd>& ad);
    // As tapBanner, on a shown ad.
    static bool tapInterstitial(const std::shared_ptr<ADInterstitialAd>& ad, bool leavesApplication);
    static bool finishAction(const std::shared_ptr<ADInterstitialAd>& ad);
    // The person taps the close control of an ad the framework presented
    // itself (below system 7.0). False when there is none on screen.
    static bool closeInterstitial(const std::shared_ptr<ADInterstitialAd>& ad);

    // Every delegate call made on the device, in order, as "<label> <operation>"
    // ("ADBannerView#1 bannerViewDidLoadAd"); calls to a delegate that is gone
    // or does not implement the operation are not made and not listed.
    static std::vector<std::string> transcript(Device& device);
    static void clearTranscript(Device& device);
    // The label of a banner or ad in the transcript: its class and its serial
    // number on the device.
    static const std::string& label(const std::shared_ptr<ADBannerView>& banner);
    static const std::string& label(const std::shared_ptr<ADInterstitialAd>& ad);
    // The page an action that leaves the application opens.
    static const char* const kActionURL;
};
