/*
 * Gives web view tests a ready device, window and web view, with a delegate that turns its
 * callbacks into text. A test loads HTML through load, which also drains the main queue, then
 * compares the delegate's log or the list from offered, and can look into the page with eval.
 * Setting the delegate's allow function before a load lets a test refuse navigations.
 */
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UIWindow.h"
#include "platform/webkit/UIWebView.h"

// Writes down every delegate call as text; answers shouldStart from `allow`.
class RecordingWebViewDelegate : public UIWebViewDelegate {
public:
    std::vector<std::string> log;
    // While this is empty, navigations are allowed; a test sets it to decide by address and type.
    std::function<bool(const std::string& url, UIWebViewNavigationType)> allow;

    std::optional<bool> webViewShouldStartLoadWithRequestNavigationType(const std::shared_ptr<UIWebView>&,
                                                                        const std::shared_ptr<NSURLRequest>& r,
                                                                        UIWebViewNavigationType type) override {
        // A request without a URL is logged with an empty address instead of dereferencing null.
        std::string url = r->URL() ? r->URL()->absoluteString() : "";
        log.push_back("should " + url + " " + std::to_string(type));
        return allow ? allow(url, type) : true;
    }
    bool webViewDidStartLoad(const std::shared_ptr<UIWebView>&) override {
        log.push_back("start");
        return true;
    }
    bool webViewDidFinishLoad(const std::shared_ptr<UIWebView>& v) override {
        // Loading state is read during the callback, so the log shows whether the view still
        // counted as loading when this finish was reported.
        log.push_back(std::string("finish") + (v->isLoading() ? " loading" : ""));
        return true;
    }
    bool webViewDidFailLoadWithError(const std::shared_ptr<UIWebView>&, const NSError& e) override {
        log.push_back("fail " + std::to_string(e.code));
        return true;
    }
};

// A device with a window holding one 320×50 web view and its recording delegate.
class WebViewTest : public ::testing::Test {
protected:
    WebViewTest() : device(sim.addDevice()) {
        device.run([&] {
            window = std::make_shared<UIWindow>(CGRectMake(0, 0, 320, 568));
            web = UIWebView::create(CGRectMake(0, 100, 320, 50));
            window->addSubview(web);
            window->makeKeyAndVisible();
            delegate = std::make_shared<RecordingWebViewDelegate>();
            web->setDelegate(delegate);
        });
    }

    // Loads the page and runs the main queue until nothing is left to do.
    void load(const std::string& html, const std::string& base = "") {
        // An empty base is passed on as a null URL, not as a URL made from an empty string.
        device.run([&] { web->loadHTMLStringBaseURL(html, base.empty() ? nullptr : NSURL::URLWithString(base)); });
        sim.runUntilIdle();
    }
    // Does not run the queue afterwards; call sim.runUntilIdle if the script starts work that has
    // to finish first.
    std::string eval(const std::string& script) {
        std::string out;
        device.run([&] { out = web->stringByEvaluatingJavaScriptFromString(script); });
        return out;
    }
    // Navigations offered, as "url type main|frame yes|no".
    std::vector<std::string> offered() const {
        std::vector<std::string> out;
        // Refused navigations are listed too, ending in "no", so a test can see what was stopped
        // as well as what went through.
        for (auto& n : web->navigations())
            out.push_back(n.url + " " + std::to_string(n.type) + (n.mainFrame ? " main" : " frame") +
                          (n.allowed ? " yes" : " no"));
        return out;
    }

    // Must stay ahead of device, a reference the constructor obtains from this simulator.
    Simulator sim;
    Device& device;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIWebView> web;
    // Held here so that tests can set allow and read the log directly.
    std::shared_ptr<RecordingWebViewDelegate> delegate;
};
