/*
 * Gives the ad framework tests a simulated device that is ready to use and delegates to listen
 * with. A test passes device facts to the world, whose constructor adds the device to its own
 * simulator and shows a window there. The test then does its work through run, moves time through
 * sim, and compares the transcript with the delegate calls it expects. The delegates answer every
 * operation and keep the errors they are given.
 */
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/iad/ADBannerView.h"
#include "platform/iad/ADDriver.h"
#include "platform/iad/ADInterstitialAd.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

// A device of the given system and idiom with a shown window and a root
// controller, and delegates that answer every operation of the framework.
inline DeviceFacts adFrameworkFacts(const std::string& system, UIUserInterfaceIdiom idiom, double longSide = 568) {
    // longSide counts for phones only: a pad is 768 by 1024 whatever is passed. A phone's width
    // stays at the DeviceFacts default.
    DeviceFacts facts;
    facts.systemVersion = system;
    facts.idiom = idiom;
    if (idiom == UIUserInterfaceIdiom::Pad) {
        facts.model = "iPad";
        facts.screenWidth = 768;
        facts.screenHeight = 1024;
    } else {
        facts.screenHeight = longSide;
    }
    return facts;
}

struct ADFrameworkWorld {
    explicit ADFrameworkWorld(DeviceFacts facts) : device(sim.addDevice(std::move(facts))) {
        device.run([&] {
            window = std::make_shared<UIWindow>();
            root = std::make_shared<UIViewController>();
            window->setRootViewController(root);
            window->makeKeyAndVisible();
        });
        // Start-up work is drained here, so that it cannot run in the middle of a test's first
        // step.
        sim.runUntilIdle();
    }
    void run(const std::function<void()>& work) { device.run(work); }
    std::vector<std::string> transcript() { return ADDriver::transcript(device); }

    // sim must stay declared before device: members are initialised in declaration order, and
    // device is a reference obtained from sim. Swapped, addDevice would be called on a simulator
    // that is not yet constructed.
    Simulator sim;
    Device& device;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIViewController> root;
};

// Answers every operation; `allowAction` is its answer to should-begin.
struct AnsweringBannerDelegate : ADBannerViewDelegate {
    bool allowAction = true;
    bool bannerViewWillLoadAd(const std::shared_ptr<ADBannerView>&) override { return true; }
    bool bannerViewDidLoadAd(const std::shared_ptr<ADBannerView>&) override { return true; }
    bool bannerViewDidFailToReceiveAdWithError(const std::shared_ptr<ADBannerView>&, const NSError& e) override {
        errors.push_back(e);
        return true;
    }
    std::optional<bool> bannerViewActionShouldBeginWillLeaveApplication(const std::shared_ptr<ADBannerView>&,
                                                                        bool) override {
        // Read at the moment of the question, so a test can change allowAction between two taps on
        // the same banner.
        return allowAction;
    }
    bool bannerViewActionDidFinish(const std::shared_ptr<ADBannerView>&) override { return true; }
    std::vector<NSError> errors;
};

struct AnsweringInterstitialDelegate : ADInterstitialAdDelegate {
    bool allowAction = true;
    void interstitialAdDidUnload(const std::shared_ptr<ADInterstitialAd>&) override {}
    void interstitialAdDidFailWithError(const std::shared_ptr<ADInterstitialAd>&, const NSError& e) override {
        errors.push_back(e);
    }
    bool interstitialAdWillLoad(const std::shared_ptr<ADInterstitialAd>&) override { return true; }
    bool interstitialAdDidLoad(const std::shared_ptr<ADInterstitialAd>&) override { return true; }
    std::optional<bool> interstitialAdActionShouldBeginWillLeaveApplication(const std::shared_ptr<ADInterstitialAd>&,
                                                                            bool) override {
        return allowAction;
    }
    bool interstitialAdActionDidFinish(const std::shared_ptr<ADInterstitialAd>&) override { return true; }
    std::vector<NSError> errors;
};
