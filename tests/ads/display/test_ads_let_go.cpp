#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ads/display/GADAdAppViewController.h"
#include "ads/display/GADAdView.h"
#include "ads/display/GADBrowserViewController.h"
#include "ads/formats/GADAdLoader.h"
#include "ads/formats/GADBannerView.h"
#include "ads/formats/GADInterstitial.h"
#include "ads/formats/GADNativeAd.h"
#include "ads/formats/GADNativeAppInstallAd.h"
#include "ads/formats/GADNativeAppInstallAdView.h"
#include "ads/formats/GADNativeContentAd.h"
#include "ads/formats/GADNativeContentAdView.h"
#include "ads/formats/GADNativeCustomTemplateAd.h"
#include "ads/formats/GADNativeExpressAdView.h"
#include "ads/foundation/GADApplication.h"
#include "ads/loading/GADSlot.h"
#include "ads/measurement/GADStatisticDictionary.h"
#include "platform/eventkit/EKEventEditViewController.h"
#include "platform/eventkit/EKEventStore.h"
#include "platform/messageui/MFMailComposeViewController.h"
#include "platform/messageui/MFMessageComposeViewController.h"
#include "platform/storekit/SKStoreProductViewController.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITouchDriver.h"
#include "platform/uikit/UIView.h"
#include "platform/webkit/UIWebView.h"
#include "tests/support/Finger.h"
#include "tests/support/LettingGoHost.h"
#include "tools/adserver/AdServer.h"

namespace ads_let_go {

using adstest::LettingGo;
using adstest::LettingGoController;
using adstest::LettingGoHost;
using json = nlohmann::json;
using Strings = std::vector<std::string>;

const Strings kScreenCameAndWent{"will present", "will dismiss", "did dismiss"};
// Where a person finds the close control of a rich-media ad's own screen:
// the middle of its top right corner.
const CGPoint kMRAIDCloseControl{295, 25};

// The person's finger on `view` where it is seen; false when it is on no
// window.
bool pressedByTheFinger(const std::shared_ptr<UIView>& view) {
    if (!view || !view->window()) return false;
    tapWhereSeen(view);
    return true;
}

// A banner page with our MRAID script whose buttons (by id) open the store
// page of product 42 ("store") and whose links open the mail sheet
// ("mail") and the text sheet ("text").
std::string sheetsAndStoreCreative() {
    return "<html><head><script src=\"mraid.js\"></script></head><body>\n"
           "<button id=\"store\">Get</button> <a id=\"mail\" href=\"mailto:ann@x.test?subject=Hi\">Mail</a>\n"
           "<a id=\"text\" href=\"sms:5550100?body=Hi\">Text</a>\n"
           "<script>\ndocument.getElementById('store').addEventListener('click', function () {\n"
           "  ZIZE_gmsg('open', {a: 'in_app_store', product_id: '42'});\n});\n</script></body></html>\n";
}

enum class Kind { Banner, Express, Interstitial, AppInstall, Content, CustomTemplate };
// How the person (or the page) closes the screen.
enum class Close { MRAIDCloseControl, BrowserDone, StoreDone, CalendarDone, MailSent, TextSent, NoScreen };

struct Road {
    const char* name;
    Kind kind;
    // The page's element the person taps (banner and express view).
    const char* element;
    Close close;
};

class Showing {
public:
    Showing(const Road& road, LettingGo habit) : road_(road), host_(habit, maker(road.kind)) {}

    LettingGoHost& host() { return host_; }

    void serve() {
        auto& h = host_;
        switch (road_.kind) {
            case Kind::Banner:
            case Kind::Express:
            case Kind::Interstitial: {
                const bool store = road_.close == Close::StoreDone || road_.close == Close::MailSent ||
                                   road_.close == Close::TextSent;
                // A plain page's web link leaves (a rich-media page's opens the browser).
                const std::string html = road_.close == Close::NoScreen
                                             ? "<html><body><a id='leave' href='https://land.test/x'>Go</a></body></html>"
                                         : road_.close == Close::BrowserDone ? AdServer::browserCreative()
                                         : store ? sheetsAndStoreCreative()
                                                 : AdServer::mraidCreative(h.server.url(AdServer::kPicturePath));
                h.serve(h.trackedAd(html));
                if (road_.close == Close::StoreDone) {
                    h.run([&] { SKStoreProductViewController::addProduct(h.device, 42, "Harbour Tides"); });
                }
                break;
            }
            default:
                h.serve(AdServer::nativeAd(nativeAd().dump()));
                break;
        }
    }

    // What of the showing the host made: each of it must be gone once the
    // host let go and the screen ended.
    std::vector<std::weak_ptr<NSObject>> parts() {
        std::vector<std::weak_ptr<NSObject>> out;
        host_.run([&] {
            auto& c = *host_.controller;
            auto banner = c.kept<GADBannerView>();
            if (auto express = c.kept<GADNativeExpressAdView>()) {
                out.push_back(express);
                banner = express->bannerView();
            }
            if (banner) {
                out.push_back(banner);
                out.push_back(banner->slot());
                out.push_back(banner->adView());
            }
            if (auto ad = c.kept<GADNativeAd>()) {
                out.push_back(ad);
                out.push_back(ad->slot());
            }
            if (auto interstitial = c.kept<GADInterstitial>()) {
                out.push_back(interstitial);
                out.push_back(interstitial->slot());
            }
            if (auto loader = c.kept<GADAdLoader>()) out.push_back(loader);
        });
        return out;
    }

    // The person's tap on the ad.
    void tap() {
        auto& h = host_;
        switch (road_.kind) {
            case Kind::Banner:
            case Kind::Express:
                h.run([&] {
                    auto& c = *h.controller;
                    auto banner = c.kept<GADBannerView>();
                    if (auto express = c.kept<GADNativeExpressAdView>()) banner = express->bannerView();
                    ASSERT_TRUE(banner->adView()->webView()->tap(road_.element));
                });
                break;
            case Kind::Interstitial:
                // On the interstitial the host put up a moment ago.
                h.run([&] {
                    auto shown = std::dynamic_pointer_cast<GADAdAppViewController>(h.navigation->presentedViewController());
                    ASSERT_TRUE(shown);
                    ASSERT_TRUE(shown->adView()->webView()->tap(road_.element));
                });
                break;
            case Kind::CustomTemplate:
                h.run([&] { ASSERT_TRUE(h.controller->kept<UIButton>()->simulateTap()); });
                break;
            default:
                h.run([&] { UITouchDriver(h.window).tap(onHeadline_); });
                break;
        }
        h.sim.runUntilIdle();
        // The person allows the calendar when asked.
        if (road_.close == Close::CalendarDone && EKEventStore::isAccessPromptShown(h.device)) {
            ASSERT_TRUE(EKEventStore::simulateAccessAnswer(h.device, true));
        }
    }

    std::shared_ptr<UIViewController> screen() {
        std::shared_ptr<UIViewController> up;
        host_.run([&] { up = host_.navigation->presentedViewController(); });
        return up;
    }

    // The person closes the screen where they find its close control.
    void close() {
        auto up = screen();
        ASSERT_TRUE(up) << "the ad's screen is up";
        if (road_.kind == Kind::Interstitial) {
            // The browser over the interstitial first, then the interstitial.
            host_.run([&] { finish<GADBrowserViewController>(up->presentedViewController(), [](auto& b) {
                return pressedByTheFinger(b.doneButton()->view());
            }); });
            host_.sim.advance(1);
            EXPECT_EQ(host_.screenEvents(), Strings{"will present"}) << "the interstitial is still up";
            closeAt(up, kMRAIDCloseControl);
            return;
        }
        host_.run([&] {
            switch (road_.close) {
                case Close::MRAIDCloseControl:
                    break;
                case Close::BrowserDone:
                    finish<GADBrowserViewController>(up, [](auto& b) { return pressedByTheFinger(b.doneButton()->view()); });
                    break;
                case Close::StoreDone:
                    finish<SKStoreProductViewController>(up, [](auto& page) { return page.simulateDone(); });
                    break;
                case Close::CalendarDone:
                    finish<EKEventEditViewController>(
                        up, [](auto& editor) { return editor.simulateComplete(EKEventEditViewActionCanceled); });
                    break;
                case Close::MailSent:
                    finish<MFMailComposeViewController>(
                        up, [](auto& sheet) { return sheet.simulateFinish(MFMailComposeResultSent); });
                    break;
                case Close::TextSent:
                    finish<MFMessageComposeViewController>(
                        up, [](auto& sheet) { return sheet.simulateFinish(MessageComposeResultSent); });
                    break;
                case Close::NoScreen:
                    break;
            }
        });
        if (road_.close == Close::MRAIDCloseControl) closeAt(up, kMRAIDCloseControl);
    }

    // The person taps the ad's close control where they expect it.
    void closeAt(const std::shared_ptr<UIViewController>& up, CGPoint where) {
        host_.run([&] {
            auto adApp = std::dynamic_pointer_cast<GADAdAppViewController>(up);
            ASSERT_TRUE(adApp);
            auto found = host_.window->hitTestWithEvent(where, nullptr);
            EXPECT_EQ(found, adApp->closeButton()) << "the close control is at the top right";
            if (found == adApp->closeButton()) {
                UITouchDriver(host_.window).tap(where);
            } else {
                // Closed all the same, to see the rest of the showing.
                ASSERT_TRUE(adApp->closeButton()->simulateTap());
            }
        });
    }

private:
    // The screen up is a `Screen`, which the person finishes with.
    template <class Screen, class Finish>
    static void finish(const std::shared_ptr<UIViewController>& up, Finish done) {
        auto screen = std::dynamic_pointer_cast<Screen>(up);
        ASSERT_TRUE(screen) << "the road's own screen is up";
        EXPECT_TRUE(done(*screen));
    }

    std::function<void(LettingGoController&)> maker(Kind kind) {
        switch (kind) {
            case Kind::Banner: return adstest::makesBanner();
            case Kind::Express: return adstest::makesNativeExpressView();
            case Kind::Interstitial: return adstest::makesInterstitial();
            case Kind::AppInstall: return withNativeView(adstest::makesAdLoader({"2"}));
            case Kind::Content: return withNativeView(adstest::makesAdLoader({"1"}));
            case Kind::CustomTemplate: return withNativeView(adstest::makesAdLoader({"3"}));
        }
        return nullptr;
    }

    // The host shows the native ad it receives: the kinds with a view in one
    // with a headline; a custom template with a button of its own that
    // clicks the ad's title, recording the impression itself.
    std::function<void(LettingGoController&)> withNativeView(std::function<void(LettingGoController&)> makeLoader) {
        return [this, makeLoader](LettingGoController& c) {
            c.showNativeAd = [this](LettingGoController& c, const std::shared_ptr<GADNativeAd>& ad) {
                const CGRect frame = CGRectMake(0, 100, 320, 200);
                auto headline = std::make_shared<UILabel>(CGRectMake(10, 10, 200, 30));
                if (auto install = std::dynamic_pointer_cast<GADNativeAppInstallAd>(ad)) {
                    auto view = GADNativeAppInstallAdView::initWithFrame(frame);
                    view->addSubview(headline);
                    view->setHeadlineView(headline);
                    view->setNativeAppInstallAd(install);
                    c.place(view);
                } else if (auto content = std::dynamic_pointer_cast<GADNativeContentAd>(ad)) {
                    auto view = GADNativeContentAdView::initWithFrame(frame);
                    view->addSubview(headline);
                    view->setHeadlineView(headline);
                    view->setNativeContentAd(content);
                    c.place(view);
                } else if (auto custom = std::dynamic_pointer_cast<GADNativeCustomTemplateAd>(ad)) {
                    auto button = UIButton::buttonWithType(UIButtonType::Custom);
                    button->setFrame(frame);
                    std::weak_ptr<GADNativeCustomTemplateAd> weakAd = custom;
                    button->addTarget(nullptr, [weakAd](const std::shared_ptr<NSObject>&) {
                        if (auto a = weakAd.lock()) a->performClickOnAssetWithKeyCustomClickHandler("Title", nullptr);
                    }, UIControlEventTouchUpInside);
                    c.place(button);
                    custom->recordImpression();
                }
                onHeadline_ = headline->convertPointToView(CGPointMake(20, 20), nullptr);
            };
            makeLoader(c);
        };
    }

    json nativeAd() {
        auto& s = host_.server;
        const std::string image = s.serveImage("/native/image.png", AdServer::drawPNG(16, 8, 0, 1, 0));
        const std::string landing = s.url(AdServer::kLandingPath);
        json tracking = {{"impression_tracking_urls", {s.impressionURL("native")}},
                         {"vozodo_click_tracking_url", s.clickURL("native")},
                         {"click_actions", {{{"url", landing}, {"a", "browser"}}}}};
        switch (road_.kind) {
            case Kind::AppInstall:
                return {{"type", "native"},          {"template_id", 2},
                        {"headline", "Harbour Tides"}, {"call_to_action", "Install"},
                        {"body", "Tide tables"},     {"app_icon", {{"url", image}}},
                        {"images", {{{"url", image}}}}, {"tracking_urls_and_actions", tracking}};
            case Kind::Content:
                return {{"type", "native"},           {"template_id", "1"},
                        {"headline", "Pier 4 reopens"}, {"body", "The harbour hall is back"},
                        {"call_to_action", "Read"},   {"advertiser", "Harbour News"},
                        {"images", {{{"url", image}}}}, {"tracking_urls_and_actions", tracking}};
            default:
                return {{"type", "native"},
                        {"template_id", 3},
                        {"custom_template_id", "10104090"},
                        {"custom_assets", {{{"name", "Title"}, {"type", "string"}, {"string_value", "Tides"}}}},
                        {"tracking_urls_and_actions", tracking}};
        }
    }

    Road road_;
    LettingGoHost host_;
    CGPoint onHeadline_{};
};

long libraryClicks(LettingGoHost& host) {
    long clicks = 0;
    host.run([&] {
        clicks = GADApplication::sharedInstance()->statistics()->objectForKeyedSubscript("pclick").integerValue();
    });
    return clicks;
}

// A person's tap opens one of the ad's own screens over the host's
// controller, which lets its ad go the way hosts commonly do: as the
// platform takes its view away for the screen, inside will-present, or by
// popping itself while the screen is up. The showing keeps what reports it:
// the click counts and pings once, the host hears the screen come and go
// once, the close control stays where the ad's kind puts it, and nothing of
// the ad stays alive once the host let go and the screen ended.
TEST(AdsLetGo, AScreenOpenedByATapReportsItsClickAndItsEndWhateverTheHostDoesWithItsAd) {
    const std::vector<Road> roads{
        {"banner, MRAID expand", Kind::Banner, "expand", Close::MRAIDCloseControl},
        {"banner, MRAID web app", Kind::Banner, "webapp", Close::MRAIDCloseControl},
        {"banner, in-app browser", Kind::Banner, "browser", Close::BrowserDone},
        {"banner, store product page", Kind::Banner, "store", Close::StoreDone},
        {"banner, calendar sheet", Kind::Banner, "calendar", Close::CalendarDone},
        {"banner, mail sheet", Kind::Banner, "mail", Close::MailSent},
        {"banner, text sheet", Kind::Banner, "text", Close::TextSent},
        {"native express, expand", Kind::Express, "expand", Close::MRAIDCloseControl},
        {"native express, browser", Kind::Express, "browser", Close::BrowserDone},
        {"native app install, browser", Kind::AppInstall, nullptr, Close::BrowserDone},
        {"native content, browser", Kind::Content, nullptr, Close::BrowserDone},
        {"native custom template, browser", Kind::CustomTemplate, nullptr, Close::BrowserDone},
        // Controls: an interstitial the host put up, with the browser over
        // it; a link that leaves the application puts up no screen.
        {"interstitial, browser over it", Kind::Interstitial, "browser", Close::BrowserDone},
        {"banner, link out of the application", Kind::Banner, "leave", Close::NoScreen},
    };
    const LettingGo habits[] = {LettingGo::Keeps, LettingGo::InViewWillDisappear, LettingGo::InViewDidDisappear,
                                LettingGo::PopsItsController, LettingGo::InWillPresent};
    for (const Road& road : roads) {
        for (LettingGo habit : habits) {
            // Nothing comes over the host to pop it from under.
            if (road.close == Close::NoScreen && habit == LettingGo::PopsItsController) continue;
            SCOPED_TRACE(std::string(road.name) + ", " + adstest::lettingGoName(habit));
            Showing s(road, habit);
            auto& host = s.host();
            s.serve();
            ASSERT_TRUE(host.pushAndSettle());
            host.sim.advance(2);
            const auto parts = s.parts();
            const long clicksBefore = libraryClicks(host);
            if (road.kind == Kind::Interstitial) {
                // The host puts its interstitial up; the person taps on it a moment later.
                host.run([&] { host.controller->kept<GADInterstitial>()->presentFromRootViewController(host.controller); });
                host.sim.advance(1);
            }

            s.tap();
            // Past the host's pop, 1.5 s after the screen came up.
            host.sim.advance(3);
            if (road.close == Close::NoScreen) {
                EXPECT_EQ(host.screenEvents(), Strings{"will leave"});
                host.run([&] { UIApplication::sharedApplication()->simulateEnterForeground(); });
            } else {
                EXPECT_EQ(host.screenEvents(), Strings{"will present"});
                s.close();
                host.sim.advance(2);
                EXPECT_EQ(s.screen(), nullptr) << "the screen has gone";
                EXPECT_EQ(host.screenEvents(), kScreenCameAndWent);
            }
            EXPECT_EQ(host.server.requestsTo("/click").size(), 1u) << "one click ping";
            EXPECT_EQ(libraryClicks(host) - clicksBefore, 1) << "one click counted";
            EXPECT_EQ(host.server.requestsTo("/imp").size(), 1u) << "one impression";
            EXPECT_EQ(host.controller->onMainThread, std::vector<bool>(host.controller->transcript.size(), true));

            // Once the host let go too (a kept ad goes with its controller),
            // nothing of the showing is left.
            host.run([&] { host.controller->letGo(); });
            host.sim.advance(1);
            for (std::size_t i = 0; i < parts.size(); ++i) {
                EXPECT_TRUE(parts[i].expired()) << "part " << i << " of the showing is still alive";
            }
        }
    }
}

}  // namespace ads_let_go
