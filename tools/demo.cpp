// The demo: two simulated devices side by side, as two people would use them.
// Both install and start Kivvel; Alice pairs with Bob through the peer
// picker, sends Bob a photo and a contact, then Bob disconnects. Each step prints what the screens show.
// Then Alice's Kivvel acts as a host that opts in to ads: its main screen's
// banner loads from the loopback ad server, refreshes once, and a tap on the
// ad leaves through the ad's click; back in front, the banner's next refresh
// goes through the mediation waterfall, whose first network passes back and
// whose second fills the banner; then a rich-media ad expands at a tap
// and closes itself; then an interstitial loads, comes up and is closed;
// then a reward ad plays a short clip from the ad server, rewards Alice and
// closes itself; last, an app-install ad loads into Kivvel's own native ad
// view, records its impression and a tap on its headline clicks through.
#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <unistd.h>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ads/display/GADAdAppViewController.h"
#include "ads/display/GADAdView.h"
#include "ads/formats/GADAdLoader.h"
#include "ads/formats/GADAdLoaderDelegate.h"
#include "ads/formats/GADBannerView.h"
#include "ads/formats/GADInterstitial.h"
#include "ads/formats/GADNativeAdAttributionView.h"
#include "ads/formats/GADNativeAppInstallAd.h"
#include "ads/formats/GADNativeAppInstallAdView.h"
#include "ads/formats/GADRewardBasedVideoAd.h"
#include "ads/loading/GADRequest.h"
#include "ads/loading/GADSlot.h"
#include "ads/mediation/GADMUtilities.h"
#include "app/KivvelAppDelegate.h"
#include "app/KivvelInstall.h"
#include "app/KivvelMain.h"
#include "app/KivvelViewController.h"
#include "app/PersonArchive.h"
#include "app/ProgressIndicator.h"
#include "app/TransferPacket.h"
#include "platform/addressbook/ABAddressBook.h"
#include "platform/addressbook/ABPerson.h"
#include "platform/assetslibrary/ALAsset.h"
#include "platform/assetslibrary/ALAssetsGroup.h"
#include "platform/assetslibrary/ALAssetsLibrary.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIImage.h"
#include "platform/gamekit/GKPeerPickerController.h"
#include "platform/gamekit/NearbyMedium.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UIActionSheet.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/foundation/NSURL.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UITouchDriver.h"
#include "platform/uikit/UIWindow.h"
#include "platform/webkit/UIWebView.h"
#include "tools/adserver/AdServer.h"

namespace {

// The app delegate is looked up inside run() of the given device, so each device hands out its own
// screen. The pointer is copied out so that later steps can hold the screen between runs.
std::shared_ptr<KivvelViewController> screenOf(Device& d) {
    std::shared_ptr<KivvelViewController> screen;
    d.run([&] { screen = KivvelAppDelegate::shared()->viewController(); });
    return screen;
}

// Puts each item in quotes, with a comma and a blank between items: Connect and Send become
// "Connect", "Send", and an empty list gives an empty string. Testing `text` for emptiness is
// enough to place the separator, because even an empty item leaves its two quotes behind.
std::string join(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items) text += (text.empty() ? "" : ", ") + ("\"" + item + "\"");
    return text;
}

// What a person looking at the device sees.
void printScreen(Device& d) {
    // The whole line is built inside one run of the device, since the main screen, the top action
    // sheet and the app delegate are all looked up without naming a device.
    d.run([&] {
        auto screen = KivvelAppDelegate::shared()->viewController();
        std::string line = "[" + d.facts().name + "] " + screen->connectedTo()->text();
        if (!screen->soAndSosiPhone()->isHidden()) line += " " + screen->soAndSosiPhone()->text();
        std::vector<std::string> buttons;
        // The right edge of the usable screen decides which buttons count as seen, because a
        // button can be unhidden and still stand outside the screen. With an edge at 320, a button
        // starting at 319 is listed and one starting at 320 is not.
        const double right = CGRectGetMaxX(UIScreen::mainScreen()->applicationFrame());
        for (const auto& [name, button] : {std::pair{"Connect", screen->connect()}, std::pair{"Disconnect", screen->disconnect()},
                                           std::pair{"Send", screen->send()}}) {
            if (!button->isHidden() && CGRectGetMinX(button->frame()) < right) buttons.push_back(name);
        }
        line += " | buttons: " + join(buttons);
        // The sheet and the picker are added when one is up, so a line without these parts means
        // that neither covers the screen.
        if (auto sheet = UIActionSheet::topSheet()) line += " | sheet: " + join(sheet->displayedButtonTitles());
        if (auto picker = GKPeerPickerController::visiblePicker(d)) {
            std::vector<std::string> peers;
            for (const auto& peer : picker->availablePeers()) peers.push_back(peer.displayName);
            line += " | peer picker lists: " + join(peers);
        }
        std::printf("%s\n", line.c_str());
    });
}

// Prints the time once and then both screens as they are now. It does not advance the simulation,
// so a caller whose step needs time to take effect must advance before calling it.
void step(Simulator& sim, const char* what, Device& a, Device& b) {
    std::printf("\n-- %s (t = %.2f s)\n", what, sim.now());
    printScreen(a);
    printScreen(b);
}


// Runs the simulation until `done`, showing the send and the receive panel's
// progress: a bar redrawn on one line on a terminal, else a line at every
// quarter. The app lets go of a panel as soon as its item is complete, so the
// panel last seen is kept and read to the end (its 100%).
void runWithProgressBar(Simulator& sim, Device& a, Device& b, const std::shared_ptr<KivvelViewController>& sender,
                        const std::shared_ptr<KivvelViewController>& receiver, const std::function<bool()>& done) {
    // Draws 30 cells and rounds down: 0.5 gives 15 '#' and 15 '.', and 0.99 gives 29 '#', so the
    // bar is full at 1 and not before. The value must lie between 0 and 1, as both counts become
    // unsigned string lengths.
    auto bar = [](float value) {
        const int width = 30;
        int filled = static_cast<int>(value * width);
        return "[" + std::string(static_cast<std::size_t>(filled), '#') +
               std::string(static_cast<std::size_t>(width - filled), '.') + "]";
    };
    // Redrawing depends on the carriage return, which makes sense on a terminal; output sent to a
    // file or a pipe gets separate lines instead.
    const bool terminal = isatty(fileno(stdout)) != 0;
    // Empty at the start of each call, so the contact's display does not inherit the panels kept
    // for the photo. Until a panel has been seen, its side reads as 0%.
    std::shared_ptr<ProgressIndicator> sendPanel, receivePanel;
    std::string last;
    // No pair of quarters gives -1, so the first call of `show` prints a line even at 0% on both
    // sides.
    int lastQuarters = -1;
    auto show = [&](bool final) {
        // Each panel belongs to one device's app, so the sender's is fetched in a run of `a` and
        // the receiver's in a run of `b`. A null result leaves the panel seen earlier in place.
        a.run([&] {
            if (auto panel = sender->sendProgress()) sendPanel = panel;
        });
        b.run([&] {
            if (auto panel = receiver->receiveProgress()) receivePanel = panel;
        });
        float sent = sendPanel ? sendPanel->value() : 0, got = receivePanel ? receivePanel->value() : 0;
        std::string text = sendPanel ? sendPanel->textLabel()->text() : "";
        // With a label of up to 20 characters the text takes 112 characters. A much longer label
        // has the end of the line cut off by snprintf, which writes no more than the array holds.
        char line[200];
        std::snprintf(line, sizeof line, "  %-20s send %s %3d%%  receive %s %3d%%", text.c_str(), bar(sent).c_str(),
                      static_cast<int>(sent * 100), bar(got).c_str(), static_cast<int>(got * 100));
        if (terminal) {
            // Compares the characters with the last line shown, so steps of 0.01 s that change
            // nothing visible cause no redraw.
            if (line == last) return;
            // The carriage return goes back to the start of the line without ending it. A
            // terminal's output is normally held until a newline, hence the flush.
            std::printf("\r%s", line);
            std::fflush(stdout);
        } else {
            // Packs both quarters, 0 to 4 each, into one number; the factor 5 keeps every pair
            // distinct. Sent 0.6 and received 0.3 give 2 + 1 * 5 = 7, and the next line is due
            // when either side enters another quarter.
            int quarters = static_cast<int>(sent * 4) + static_cast<int>(got * 4) * 5;
            // The final call passes the quarter test, so the end state is shown even within the
            // same quarter, but a line equal to the last one is still not printed twice.
            if ((quarters == lastQuarters && !final) || line == last) return;
            lastQuarters = quarters;
            std::printf("%s\n", line);
        }
        last = line;
    };
    // Steps of 0.01 s, at most 20000 of them, bound the wait at 200 virtual seconds. Running out
    // is not reported here, so the caller has to check for itself that the item arrived, as both
    // calls below do.
    for (int i = 0; i < 20000 && !done(); ++i) {
        sim.advance(0.01);
        show(false);
    }
    // `done` can turn true during the last step or before the first one, so the closing state is
    // shown once more with the quarter rule lifted.
    show(true);
    // Ends the line that was redrawn in place, so that the next output does not write over it.
    if (terminal) std::printf("\n");
}

// Alice sends Bob a photo and then a contact; Bob's album and address book
// show what arrived.
void sendPhotoAndContact(Simulator& sim, Device& a, Device& b, const std::shared_ptr<KivvelViewController>& alice,
                         const std::shared_ptr<KivvelViewController>& bob) {
    // Granted before anything is sent: on iOS an app needs this status to reach the contacts, and
    // no step of the demo answers a permission question.
    b.run([] { ABAddressBookDatabase::current()->setAuthorizationStatus(kABAuthorizationStatusAuthorized); });
    // The album may already hold photos, so arrival is judged by growth over this count and not by
    // the album being non-empty.
    std::size_t albumBefore = 0;
    b.run([&] { albumBefore = ALAssetsLibraryDatabase::current()->savedPhotos()->assets.size(); });

    // A 640 x 480 photo of coloured noise, chosen in Alice's multi-photo picker.
    std::shared_ptr<UIImage> photo;
    std::string sentMD5;
    a.run([&] {
        // The fixed seed gives the same photo on every run, since the C++ standard fixes the
        // numbers this generator produces.
        std::mt19937 rng(2024);
        std::vector<std::uint8_t> rgba(640 * 480 * 4);
        // Every fourth byte is the alpha and is set to 255, which makes the photo opaque; the
        // other three take the low 8 bits of a random number. Noise hardly compresses, so the PNG
        // of this photo stays large.
        for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(rng());
        photo = UIImage::imageWithCGImage(CGImage::createWithRGBA(640, 480, rgba));
        // The hash covers the PNG encoding of the picture, not its raw pixels. The check after the
        // transfer therefore has to encode Bob's copy with the same function before hashing it.
        sentMD5 = MD5fromData(*UIImagePNGRepresentation(photo));
        // The photo is first put into Alice's own library, because the picker's callback takes an
        // array of library assets and not images.
        Array assets{Value(ALAssetsLibraryDatabase::current()->simulateSavedPhoto(photo))};
        // Calls the picker's callback directly, with no picker object, so the send starts as if
        // she had finished choosing.
        alice->myImagePickerControllerDidFinishPickingMediaWithArray(nullptr, assets);
    });
    std::printf("\n-- Alice sends a photo to Bob (t = %.2f s)\n", sim.now());
    // Bob's library is the current one within a run on his device, so the count is taken there and
    // carried out in `n`.
    auto albumCount = [&] {
        std::size_t n = 0;
        b.run([&] { n = ALAssetsLibraryDatabase::current()->savedPhotos()->assets.size(); });
        return n;
    };
    // Waits for both ends: the photo must be in Bob's album and Alice's app must have finished
    // sending. Stopping at the first alone could start the contact while her screen still reports
    // a send in progress.
    runWithProgressBar(sim, a, b, alice, bob, [&] { return albumCount() > albumBefore && !alice->isSending(); });
    sim.advance(1.0);
    b.run([&] {
        const auto& assets = ALAssetsLibraryDatabase::current()->savedPhotos()->assets;
        // Covers the wait that ran out of time as well: without a new photo, `back()` would be an
        // older picture or, in an empty album, no element at all.
        if (assets.size() > albumBefore) {
            auto image = assets.back()->image;
            std::printf("[Bob's album] a photo of %.0f x %.0f pixels\n", image->pixelSize().width,
                        image->pixelSize().height);
            std::printf("MD5 sent:     %s\nMD5 received: %s (%s)\n", sentMD5.c_str(),
                        MD5fromData(*UIImagePNGRepresentation(image)).c_str(),
                        sentMD5 == MD5fromData(*UIImagePNGRepresentation(image)) ? "same" : "DIFFERENT");
        } else {
            std::printf("[Bob's album] nothing saved\n");
        }
    });

    std::printf("\n-- Alice sends the contact Ada Lovelace to Bob (t = %.2f s)\n", sim.now());
    // The record is created, filled and handed over in one run on Alice's device. First name, last
    // name and note are set one property at a time, each wrapped in a Value.
    a.run([&] {
        auto person = ABPersonCreate();
        ABRecordSetValue(person, kABPersonFirstNameProperty, Value("Ada"));
        ABRecordSetValue(person, kABPersonLastNameProperty, Value("Lovelace"));
        ABRecordSetValue(person, kABPersonNoteProperty, Value("Analytical engine notes."));
        alice->sendContact(person);
    });
    // Looks at Bob's top alert and accepts it by its title, so another alert on top is not
    // mistaken for the question about the contact. Returns null until that question is on top.
    auto saveContactAlert = [&] {
        std::shared_ptr<UIAlertView> alert;
        b.run([&] {
            auto top = UIAlertView::topAlert();
            if (top && top->title() == KivvelViewController::kSaveContactTitle) alert = top;
        });
        return alert;
    };
    // A contact is saved after Bob agrees, so the alert, not the address book, is what shows that
    // it has arrived.
    runWithProgressBar(sim, a, b, alice, bob, [&] { return saveContactAlert() != nullptr; });
    // The alert is looked up again because the wait can also end at its time limit; then there is
    // nothing to tap and the step goes on without an answer.
    if (auto alert = saveContactAlert()) {
        std::printf("[Bob's iPad] alert \"%s\": %s -> YES\n", alert->title().c_str(), alert->message().c_str());
        b.run([&] { alert->simulateTapButtonWithTitle(KivvelViewController::kSaveContactYesTitle); });
    }
    // Gives the app time to act on the tap before the address book is read.
    sim.advance(1.0);
    b.run([&] {
        // Lists everyone saved on Bob's device, so people who were there before the transfer would
        // be printed too.
        for (const auto& person : ABAddressBookDatabase::current()->savedPeople()) {
            std::printf("[Bob's address book] %s\n", PersonArchiver::contactNameFromPerson(person).c_str());
        }
    });
}
// The banner steps' lines in the order things happened, each with its
// virtual time. The server logs a request before it answers it, so reading
// its log before each callback line puts the requests that caused a callback
// above it; the log is also read after every task the simulation runs, before
// the clock moves on.
class Timeline {
public:
    // Starts at the present end of the server's log, so the requests of earlier steps are not
    // printed again: with 12 requests logged so far, the first one this object prints is the
    // thirteenth. The simulator and the server are held by reference and must outlive it.
    Timeline(Simulator& sim, const AdServer& server) : sim_(sim), server_(server), seen_(server.requests().size()) {}

    // Pending requests are printed first, so a heading that is waiting goes above the first of
    // them and not directly above this line.
    void say(const std::string& who, const std::string& what) {
        readServerLog();
        print("[" + who + "] " + what);
    }

    // Runs until `done` (or `bound` virtual seconds), then until idle.
    void runUntil(const std::function<bool()>& done, double bound) {
        // The log is read before each test of `done`, so a request is on paper before the
        // condition it fulfils ends the wait. A `done` that returns false throughout turns the
        // call into a plain wait of `bound` virtual seconds, as several steps below use it.
        sim_.runUntil(
            [&] {
                readServerLog();
                return done();
            },
            bound);
        // Work already under way is allowed to settle after `done` holds. No condition reads the
        // log during this part, so it is read once more afterwards.
        sim_.runUntilIdle();
        readServerLog();
    }

    // The server's requests not yet printed: method, path, and the request
    // number of an ad fetch.
    void readServerLog() {
        // `requests()` returns a copy, so the server's threads can add to the log during the loop
        // without disturbing it. What they add is picked up by the next call, as `seen_` stops at
        // the size of this copy.
        const auto requests = server_.requests();
        for (; seen_ < requests.size(); ++seen_) {
            const auto& r = requests[seen_];
            std::string line = "[ad server] " + r.method + " " + r.path;
            const std::string id = AdServer::queryValue(r.target, "request_id");
            if (!id.empty()) line += " (request " + id + ")";
            // The ping host is an alias for this same server, so the Host header tells a mediation
            // ping from other traffic. This test has to come first: a mediation impression also
            // has the path "/imp" and would otherwise be printed as an ordinary one.
            if (r.header("Host") == kGADMediationPingHost) {
                // The library's own mediation pings: which network and what
                // became of each network tried.
                line += " ad_network_id=" + AdServer::queryValue(r.target, "ad_network_id") +
                        " aec=" + AdServer::queryValue(r.target, "aec");
            } else if (r.path == "/click" || r.path == "/imp") {
                // Prints what follows the question mark, so "/imp?n=kivvel" adds "n=kivvel".
                // Without a question mark, npos + 1 wraps to 0 and the whole target is printed.
                line += " " + r.target.substr(r.target.find('?') + 1);
            }
            print(line);
        }
    }

    // A step's heading, printed above the step's first line with that line's
    // time: a step that waits is headed by the time it happened.
    void headNextLine(std::string heading) { heading_ = std::move(heading); }

private:
    // A heading is printed with the time of the line that follows it and is then cleared, so it
    // appears once however many lines the step brings.
    void print(const std::string& line) {
        if (!heading_.empty()) std::printf("\n-- %s (t = %.2f s)\n", heading_.c_str(), sim_.now());
        heading_.clear();
        std::printf("  t = %6.2f s  %s\n", sim_.now(), line.c_str());
    }

    Simulator& sim_;
    const AdServer& server_;
    // Index of the first request not yet printed. It is valid as long as the server's log grows at
    // its end and loses nothing.
    std::size_t seen_;
    std::string heading_;
};

// The banner's publisher callbacks, printed as they come.
class PrintingBannerDelegate : public GADBannerViewDelegate {
public:
    // Keeps a reference to the Timeline, which is a local of the function that runs the step. The
    // ad object must therefore stop calling this delegate before that function returns.
    PrintingBannerDelegate(std::string device, Timeline& timeline) : device_(std::move(device)), timeline_(timeline) {}
    // A count, not a flag, because one banner loads several times: the steps wait for 1, then 2,
    // then more than the count they noted. A failed load leaves it unchanged, and such a wait runs
    // to its bound.
    int received = 0;
    bool adViewDidReceiveAd(const std::shared_ptr<GADBannerView>&) override {
        ++received;
        return say("adViewDidReceiveAd");
    }
    bool adViewDidFailToReceiveAdWithError(const std::shared_ptr<GADBannerView>&, const GADRequestError& e) override {
        return say("adViewDidFailToReceiveAdWithError: " + e.localizedDescription());
    }
    bool adViewWillPresentScreen(const std::shared_ptr<GADBannerView>&) override { return say("adViewWillPresentScreen"); }
    bool adViewWillDismissScreen(const std::shared_ptr<GADBannerView>&) override { return say("adViewWillDismissScreen"); }
    bool adViewDidDismissScreen(const std::shared_ptr<GADBannerView>&) override { return say("adViewDidDismissScreen"); }
    bool adViewWillLeaveApplication(const std::shared_ptr<GADBannerView>&) override {
        return say("adViewWillLeaveApplication");
    }

private:
    // Returns true so that a callback can print its line and give its answer in a single
    // statement.
    bool say(const std::string& what) {
        timeline_.say(device_, "banner delegate: " + what);
        return true;
    }
    std::string device_;
    Timeline& timeline_;
};

// What became of a network the mediation waterfall tried, by its exit code.
const char* exitCodeMeaning(const std::string& code) {
    // The codes are compared as text because they come straight out of a query string. Text
    // outside "0" to "4" gives "unknown"; an empty code is handled by the caller, which reads it
    // as a network not tried.
    if (code == "0") return "delivered";
    if (code == "1") return "no fill";
    if (code == "2") return "failed";
    if (code == "3") return "timed out";
    if (code == "4") return "no adapter";
    return "unknown";
}

// Back from the shop, with Kivvel in front: the banner's next refresh gets a
// mediation response naming two networks that the library's own HTML adapter
// serves; the first one's page passes back, the second one's paints the
// banner.
void showMediatedRefresh(Device& a, const std::shared_ptr<KivvelViewController>& screen, AdServer& server,
                         const std::string& unit, Timeline& timeline, PrintingBannerDelegate& publisher,
                         double refreshSeconds) {
    // The first network's page has nothing to paint: its script navigates to a "passback:" address
    // as soon as it loads. The second page is a plain 320 x 50 block of colour.
    const std::string passback = "<html><body><script>location.href='passback://none';</script></body></html>";
    const std::string painted =
        "<html><body style='margin:0'><div style='position:absolute;left:0px;top:0px;width:320px;height:50px;"
        "background-color:#2a7ae2'></div></body></html>";
    // The braces matter to the JSON library: a single string in braces becomes an array of one,
    // which is what "adapters" gets, while the pair in double braces becomes an object, which is
    // what "data" gets.
    auto entry = [](const char* id, const std::string& html) {
        return nlohmann::json{{"id", id}, {"adapters", {"GADMAdapterHTML"}}, {"data", {{"adxtym_html", html}}}};
    };
    // The order of the networks counts twice: it is the order of the waterfall, and the exit codes
    // below are matched to the networks by position.
    const nlohmann::json document = {
        {"ad_type", "banner"},
        {"ad_networks", {entry("kivvel-house-1", passback), entry("kivvel-house-2", painted)}}};
    // Replaces the response of the ad unit the banner already uses, so the banner's own refresh
    // timer brings the new answer without another load request.
    server.setAdResponse(unit, AdServer::mediationAd(document.dump()));
    // Noted before waiting, since the same delegate has already counted the earlier loads.
    const int before = publisher.received;
    timeline.headNextLine("the banner refreshes: a mediation response names two HTML networks");
    // The bound is the refresh interval plus 5 s, here 10 s, to leave room for the load after the
    // timer fires.
    timeline.runUntil([&] { return publisher.received > before; }, refreshSeconds + 5);
    a.run([&] {
        auto banner = screen->bannerView();
        auto shown = banner->mediatedAdView();
        timeline.say(a.facts().name, "the banner shows " + (shown ? shown->className() : std::string("nothing")) +
                                         " from " + banner->adNetworkClassName().value_or("no adapter"));
    });
    const auto impressions = server.requestsTo("/imp");
    // The log also holds the "/imp" requests of the ordinary ads, so the latest one counts as the
    // ping when it came in under the ping host. The test for an empty list must stay first, as
    // `back()` needs an element.
    if (impressions.empty() || impressions.back().header("Host") != kGADMediationPingHost) {
        timeline.say("ad server", "no mediation impression ping");
        return;
    }
    const std::string codes = AdServer::queryValue(impressions.back().target, "aec");
    std::vector<std::string> perNetwork;
    // Cuts the text at its commas. For "1,0" the first piece ends at 1, the next starts at 2 and
    // ends at the size 3, and `at` becomes 4, which ends the loop. The `<=` makes a trailing
    // comma, or an empty text, yield an empty piece.
    for (std::size_t at = 0; at <= codes.size();) {
        const std::size_t comma = std::min(codes.find(',', at), codes.size());
        perNetwork.push_back(codes.substr(at, comma - at));
        at = comma + 1;
    }
    std::string outcomes;
    // Walks the networks and not the codes, so one that has no code is still reported, as "not
    // tried". Codes "1,0" give "kivvel-house-1 no fill; kivvel-house-2 delivered".
    for (std::size_t i = 0; i < document["ad_networks"].size(); ++i) {
        const std::string code = i < perNetwork.size() ? perNetwork[i] : "";
        outcomes += (i ? "; " : "") + document["ad_networks"][i]["id"].get<std::string>() + " " +
                    (code.empty() ? "not tried" : exitCodeMeaning(code));
    }
    timeline.say("ad server", "the impression ping's exit codes " + codes + ": " + outcomes);
}

// Alice's Kivvel as a host that opts in: the main screen's banner gets an ad
// unit, the root view controller and a request, and shows.
void showBannerAds(Simulator& sim, Device& a, const std::shared_ptr<KivvelViewController>& screen, AdServer& server) {
    const std::string unit = "kivvel-main-screen";
    const double refreshSeconds = 5;
    // The link carries the id "ad" because the tap further down finds its target by element id.
    LoopbackResponse ad = AdServer::standardAd(
        "<html><body style='margin:0'><a id='ad' href='https://shop.example/kivvel'>Kivvel Pro: more photos at once"
        "</a></body></html>");
    // The cast matters: std::to_string of the double would send "5.000000", while the header is to
    // carry "5".
    ad.headers.push_back({"X-Zize-Refresh-Rate", std::to_string(static_cast<int>(refreshSeconds))});
    // Both tracking addresses lead back to this server, so impressions and clicks turn up in its
    // log as "/imp" and "/click" with the name "kivvel".
    ad.headers.push_back({"X-Zize-Tracking-Urls", server.impressionURL("kivvel")});
    ad.headers.push_back({"X-Zize-Click-Tracking-Urls", server.clickURL("kivvel")});
    server.setAdResponse(unit, ad);
    Timeline timeline(sim, server);
    auto publisher = std::make_shared<PrintingBannerDelegate>(a.facts().name, timeline);

    std::printf("\n-- Alice's Kivvel opts in to ads: ad unit \"%s\", a refresh every %.0f s (t = %.2f s)\n",
                unit.c_str(), refreshSeconds, sim.now());
    // The ad unit, the root view controller and the delegate are in place before the request goes
    // out, so no callback of this load can be missed. The rich-media step later relies on the root
    // view controller and the visibility set here.
    a.run([&] {
        auto banner = screen->bannerView();
        banner->setAdUnitID(unit);
        banner->setRootViewController(screen);
        banner->setDelegate(publisher);
        banner->setHidden(false);
        banner->loadRequest(GADRequest::request());
    });
    timeline.runUntil([&] { return publisher->received >= 1; }, 30);

    timeline.headNextLine("the banner refreshes");
    // The first ad made the count 1, so waiting for 2 means one refresh, brought by the banner
    // itself without a new request from here.
    timeline.runUntil([&] { return publisher->received >= 2; }, refreshSeconds + 5);

    // Requests that arrive during a plain advance are not lost: the next line the Timeline prints
    // brings them out first, though stamped with the time of printing.
    sim.advance(1);
    std::printf("\n-- Alice taps the ad (t = %.2f s)\n", sim.now());
    a.run([&] { screen->bannerView()->adView()->webView()->tap("ad"); });
    // No earlier step of the demo causes a request to "/click", so one entry is enough to show
    // that this tap was tracked.
    timeline.runUntil([&] { return !server.requestsTo("/click").empty(); }, 5);
    a.run([&] {
        auto application = UIApplication::sharedApplication();
        for (const auto& url : application->openedURLs()) timeline.say(a.facts().name, "opened " + url->absoluteString());
        timeline.say(a.facts().name, application->applicationState() == UIApplicationState::Background
                                         ? "Kivvel is in the background"
                                         : "Kivvel is still in front");
        // Comes after the state has been printed, as it would change the answer. The refresh
        // awaited next then happens with Kivvel in front.
        application->simulateEnterForeground();
    });
    showMediatedRefresh(a, screen, server, unit, timeline, *publisher, refreshSeconds);
    // The banner stops listening.
    a.run([&] { screen->bannerView()->setDelegate(nullptr); });
}

// The screen over Kivvel's main screen, if any.
void sayWhatIsOnScreen(Device& a, const std::shared_ptr<KivvelViewController>& screen, Timeline& timeline) {
    a.run([&] {
        // A null controller means nothing is presented over the main screen, so the main screen
        // itself is what Alice sees.
        auto shown = screen->presentedViewController();
        timeline.say(a.facts().name, "on screen: " + (shown ? shown->className() : std::string("Kivvel's main screen")));
    });
}

// The page's rich-media events not yet printed, with the state or
// visibility each one reports.
void printPageEvents(Device& a, const std::shared_ptr<KivvelViewController>& screen, Timeline& timeline,
                     std::size_t& printed) {
    a.run([&] {
        // The page answers with text, so the events are turned into strings there and sent as one
        // JSON array. An event without parameters is read as an empty object, and one reporting
        // the state "expanded" becomes its name followed by " expanded".
        const std::string text = screen->bannerView()->adView()->stringByEvaluatingJavaScriptFromString(
            "JSON.stringify(ZIZE_mraidEvents.filter(function (e) { return e.name !== 'volume'; }).map(function (e) {"
            "  var m = e.message || {};"
            "  return e.name + (m.state ? ' ' + m.state : '') + (m.visible ? ' visible ' + m.visible : ''); }))");
        // Parsing is told not to throw: a page that gives no valid JSON yields a value that is no
        // array, and the function returns with `printed` unchanged.
        const nlohmann::json events = nlohmann::json::parse(text, nullptr, false);
        if (!events.is_array()) return;
        // `printed` belongs to the caller and carries over between calls. It counts positions in
        // the list without the "volume" events, so the page's filter must stay the same from call
        // to call.
        for (; printed < events.size(); ++printed) timeline.say("the ad's page", "heard " + events[printed].get<std::string>());
    });
}

// The same banner shows a rich-media ad: a tap expands it over Kivvel, and
// the ad closes itself a little later.
void showRichMediaAd(Simulator& sim, Device& a, const std::shared_ptr<KivvelViewController>& screen, AdServer& server) {
    const std::string unit = "kivvel-rich-media";
    // The page starts its 3 s timer when it hears that its state is "expanded", not at the tap, so
    // the ad stays open for that time however long the expansion takes.
    LoopbackResponse ad = AdServer::standardAd(
        "<html><head><script src=\"mraid.js\"></script></head><body style='margin:0'>\n"
        "<button id='more'>Kivvel Pro: see more</button>\n<script>\n"
        "document.getElementById('more').addEventListener('click', function () { mraid.expand(); });\n"
        "mraid.addEventListener('stateChange', function (state) {\n"
        "  if (state === 'expanded') setTimeout(function () { mraid.close(); }, 3000);\n"
        "});\n</script></body></html>");
    ad.headers.push_back({"X-Zize-Click-Tracking-Urls", server.clickURL("kivvel-rich")});
    server.setAdResponse(unit, ad);
    Timeline timeline(sim, server);
    auto publisher = std::make_shared<PrintingBannerDelegate>(a.facts().name, timeline);
    std::size_t printed = 0;

    std::printf("\n-- the banner asks for a rich-media ad (ad unit \"%s\", t = %.2f s)\n", unit.c_str(), sim.now());
    // The banner keeps the root view controller and the visibility that the first banner step gave
    // it; just the ad unit, the delegate and the request are new.
    a.run([&] {
        auto banner = screen->bannerView();
        banner->setAdUnitID(unit);
        banner->setDelegate(publisher);
        banner->loadRequest(GADRequest::request());
    });
    timeline.runUntil([&] { return publisher->received >= 1; }, 30);
    printPageEvents(a, screen, timeline, printed);

    sim.advance(1);
    std::printf("\n-- Alice taps \"see more\" (t = %.2f s)\n", sim.now());
    a.run([&] { screen->bannerView()->adView()->webView()->tap("more"); });
    // Waits 1 s without a condition: long enough to look at the expanded ad, and well within the 3
    // s after which the page closes itself.
    timeline.runUntil([&] { return false; }, 1);
    printPageEvents(a, screen, timeline, printed);
    sayWhatIsOnScreen(a, screen, timeline);

    // The closing happens at a moment not known in advance, so the heading waits and takes the
    // time of the first line the closing brings.
    timeline.headNextLine("the ad closes itself");
    bool dismissed = false;
    timeline.runUntil([&] {
        // The presented controller is asked for in a run on Alice's device, and the answer leaves
        // through `dismissed`. The ad counts as closed once nothing is presented over the main
        // screen.
        a.run([&] { dismissed = !screen->presentedViewController(); });
        return dismissed;
    }, 10);
    // A moment later the banner's next sample finds the ad in view again.
    timeline.runUntil([&] { return false; }, 1);
    printPageEvents(a, screen, timeline, printed);
    // The banner belongs to Kivvel's screen and outlives this function, while the delegate refers
    // to the local Timeline, so the connection is cut before returning.
    a.run([&] { screen->bannerView()->setDelegate(nullptr); });
}
// The interstitial's publisher callbacks, printed as they come.
class PrintingInterstitialDelegate : public GADInterstitialDelegate {
public:
    // As with the banner's delegate, the Timeline is held by reference and must last as long as
    // callbacks can come.
    PrintingInterstitialDelegate(std::string device, Timeline& timeline) : device_(std::move(device)), timeline_(timeline) {}
    // A flag is enough here, as one interstitial object loads and shows a single ad in this demo.
    // A failure does not set it, so the wait for loading then ends at its bound.
    bool received = false;
    bool dismissed = false;
    bool interstitialDidReceiveAd(const std::shared_ptr<GADInterstitial>&) override {
        received = true;
        return say("interstitialDidReceiveAd");
    }
    bool interstitialDidFailToReceiveAdWithError(const std::shared_ptr<GADInterstitial>&,
                                                 const GADRequestError& e) override {
        return say("interstitialDidFailToReceiveAdWithError: " + e.localizedDescription());
    }
    bool interstitialWillPresentScreen(const std::shared_ptr<GADInterstitial>&) override {
        return say("interstitialWillPresentScreen");
    }
    bool interstitialWillDismissScreen(const std::shared_ptr<GADInterstitial>&) override {
        return say("interstitialWillDismissScreen");
    }
    bool interstitialDidDismissScreen(const std::shared_ptr<GADInterstitial>&) override {
        // Set by the "did dismiss" callback and not by "will dismiss", so the wait after the close
        // button ends once the screen has gone.
        dismissed = true;
        return say("interstitialDidDismissScreen");
    }
    bool interstitialWillLeaveApplication(const std::shared_ptr<GADInterstitial>&) override {
        return say("interstitialWillLeaveApplication");
    }

private:
    bool say(const std::string& what) {
        timeline_.say(device_, "interstitial delegate: " + what);
        return true;
    }
    std::string device_;
    Timeline& timeline_;
};

// Between two screens Kivvel shows an interstitial: it loads, comes up over
// the main screen, and Alice closes it.
void showInterstitial(Simulator& sim, Device& a, const std::shared_ptr<KivvelViewController>& screen, AdServer& server) {
    const std::string unit = "kivvel-interstitial";
    LoopbackResponse ad = AdServer::standardAd(
        "<html><body style='margin:0'><h1>Kivvel Pro</h1><p>Send whole albums at once.</p></body></html>");
    ad.headers.push_back({"X-Zize-Tracking-Urls", server.impressionURL("kivvel-interstitial")});
    server.setAdResponse(unit, ad);
    Timeline timeline(sim, server);
    auto publisher = std::make_shared<PrintingInterstitialDelegate>(a.facts().name, timeline);
    // Declared outside the runs because the same object must live from the load request to the
    // presentation.
    std::shared_ptr<GADInterstitial> interstitial;

    std::printf("\n-- Kivvel loads an interstitial (ad unit \"%s\", t = %.2f s)\n", unit.c_str(), sim.now());
    a.run([&] {
        interstitial = GADInterstitial::initWithAdUnitID(unit);
        interstitial->setDelegate(publisher);
        interstitial->loadRequest(GADRequest::request());
    });
    timeline.runUntil([&] { return publisher->received; }, 30);

    sim.advance(1);
    std::printf("\n-- Kivvel presents the interstitial (t = %.2f s)\n", sim.now());
    // The main screen is passed as the presenter, which is why the lines below can find the
    // interstitial as its presented controller.
    a.run([&] { interstitial->presentFromRootViewController(screen); });
    timeline.runUntil([&] { return false; }, 1);
    sayWhatIsOnScreen(a, screen, timeline);

    sim.advance(2);
    std::printf("\n-- Alice taps the close button (t = %.2f s)\n", sim.now());
    a.run([&] {
        // The cast gives null when nothing is presented or when it is another kind of controller.
        // No tap is made then, and the wait below runs to its 5 s.
        if (auto shown = std::dynamic_pointer_cast<GADAdAppViewController>(screen->presentedViewController())) {
            // Her finger lands where she sees the button; the hit test decides what it presses.
            auto button = shown->closeButton();
            // Bounds are in the button's own coordinates, so their middle has to be converted
            // before the driver can use it. Passing a null view converts to the window's
            // coordinates, as in UIKit, which needs the button to be in a window.
            const CGRect b = button->bounds();
            if (auto window = button->window()) {
                UITouchDriver(window).tap(
                    button->convertPointToView(CGPointMake(CGRectGetMidX(b), CGRectGetMidY(b)), nullptr));
            }
        }
    });
    timeline.runUntil([&] { return publisher->dismissed; }, 5);
    sayWhatIsOnScreen(a, screen, timeline);
    // The last reference held here is dropped in a run on Alice's device, so whatever cleanup it
    // sets off takes place there.
    a.run([&] { interstitial.reset(); });
}

// The reward ad's publisher callbacks, printed as they come.
class PrintingRewardDelegate : public GADRewardBasedVideoAdDelegate {
public:
    PrintingRewardDelegate(std::string device, Timeline& timeline) : device_(std::move(device)), timeline_(timeline) {}
    // Both flags are polled by the waits of the reward step: `received` ends the loading, and
    // `closed` ends the watching.
    bool received = false;
    bool closed = false;
    bool rewardBasedVideoAdDidReceiveAd(const std::shared_ptr<GADRewardBasedVideoAd>&) override {
        received = true;
        return say("rewardBasedVideoAdDidReceiveAd");
    }
    bool rewardBasedVideoAdDidOpen(const std::shared_ptr<GADRewardBasedVideoAd>&) override {
        return say("rewardBasedVideoAdDidOpen");
    }
    bool rewardBasedVideoAdDidStartPlaying(const std::shared_ptr<GADRewardBasedVideoAd>&) override {
        return say("rewardBasedVideoAdDidStartPlaying");
    }
    // Prints the amount and the type together; for the creative used here, which grants 5 "coins",
    // the line ends in "5 coins".
    bool rewardBasedVideoAdDidRewardUserWithReward(const std::shared_ptr<GADRewardBasedVideoAd>&,
                                                   const std::shared_ptr<GADAdReward>& reward) override {
        return say("rewardBasedVideoAdDidRewardUserWithReward: " + reward->amount()->stringValue() + " " + reward->type());
    }
    bool rewardBasedVideoAdDidClose(const std::shared_ptr<GADRewardBasedVideoAd>&) override {
        closed = true;
        return say("rewardBasedVideoAdDidClose");
    }
    bool rewardBasedVideoAdWillLeaveApplication(const std::shared_ptr<GADRewardBasedVideoAd>&) override {
        return say("rewardBasedVideoAdWillLeaveApplication");
    }
    bool rewardBasedVideoAdDidFailToLoadWithError(const std::shared_ptr<GADRewardBasedVideoAd>&,
                                                  const NSError& e) override {
        return say("rewardBasedVideoAdDidFailToLoadWithError: " + e.localizedDescription());
    }

private:
    bool say(const std::string& what) {
        timeline_.say(device_, "reward delegate: " + what);
        return true;
    }
    std::string device_;
    Timeline& timeline_;
};

// The loader's delegate, printing what it hears.
class PrintingNativeDelegate : public NSObject, public GADNativeAppInstallAdLoaderDelegate {
public:
    PrintingNativeDelegate(std::string device, Timeline& timeline) : device_(std::move(device)), timeline_(timeline) {}
    // Keeps the ad alive after the callback returns, as the step lays it out and taps it much
    // later. Stays null when loading fails.
    std::shared_ptr<GADNativeAppInstallAd> ad;
    // Set by success and by failure alike, so the wait ends at once in both cases, and `ad` then
    // tells which of the two it was.
    bool ended = false;

    void adLoaderDidReceiveNativeAppInstallAd(const std::shared_ptr<GADAdLoader>&,
                                              const std::shared_ptr<GADNativeAppInstallAd>& received) override {
        ad = received;
        ended = true;
        timeline_.say(device_, "loader delegate: an app-install ad, \"" + received->headline().value_or("") + "\"");
    }
    bool adLoaderDidFailToReceiveAdWithError(const std::shared_ptr<GADAdLoader>&, const GADRequestError& e) override {
        ended = true;
        timeline_.say(device_, "loader delegate: failed, code " + std::to_string(e.code));
        return true;
    }

private:
    std::string device_;
    Timeline& timeline_;
};

// Then Kivvel offers Alice coins for watching a clip: the reward ad's page
// plays it from the ad server beneath its button, grants at the end and
// closes itself.
void showRewardAd(Simulator& sim, Device& a, const std::shared_ptr<KivvelViewController>& screen, AdServer& server) {
    const std::string unit = "kivvel-reward";
    const std::string clipPath = "/video/kivvel-pro.mp4";
    // The clip must be on the server before the ad is loaded, because the page makes its player as
    // it loads. The clip lasts 1.5 s.
    server.loopback().route(clipPath, AdServer::videoClip(1.5));
    LoopbackResponse ad = AdServer::standardAd(AdServer::videoRewardCreative(server.url(clipPath)));
    ad.headers.push_back({"X-Zize-Tracking-Urls", server.impressionURL("kivvel-reward")});
    server.setAdResponse(unit, ad);
    Timeline timeline(sim, server);
    auto publisher = std::make_shared<PrintingRewardDelegate>(a.facts().name, timeline);
    std::shared_ptr<GADRewardBasedVideoAd> reward;
    std::size_t printed = 0;
    // The player's events the page heard since the last look.
    auto pageEvents = [&] {
        a.run([&] {
            auto interstitial = reward->interstitial();
            // Each link of this chain may be missing, for instance once the ad has closed. Without
            // a view there is no page to ask, and `printed` stays where it was.
            auto view = interstitial && interstitial->slot() ? interstitial->slot()->adView() : nullptr;
            if (!view) return;
            const nlohmann::json events = nlohmann::json::parse(
                view->stringByEvaluatingJavaScriptFromString("JSON.stringify(ZIZE_videoEvents)"), nullptr, false);
            if (!events.is_array()) return;
            for (; printed < events.size(); ++printed) {
                timeline.say("the ad's page", "heard " + events[printed].get<std::string>());
            }
        });
    };

    std::printf("\n-- Kivvel loads a reward video ad (ad unit \"%s\", t = %.2f s)\n", unit.c_str(), sim.now());
    a.run([&] {
        // The reward ad is a shared object and not one made for this step, so the delegate set
        // here would stay attached after the function returns unless removed.
        reward = GADRewardBasedVideoAd::sharedInstance();
        reward->setDelegate(publisher);
        reward->loadRequestWithAdUnitIDUserID(GADRequest::request(), unit, std::string("alice"));
    });
    timeline.runUntil([&] { return publisher->received; }, 30);
    pageEvents();

    sim.advance(1);
    std::printf("\n-- Kivvel presents the reward ad (t = %.2f s)\n", sim.now());
    a.run([&] { reward->presentFromRootViewController(screen); });
    timeline.runUntil([&] { return false; }, 1);
    sayWhatIsOnScreen(a, screen, timeline);

    std::printf("\n-- Alice taps \"Watch the clip\" (t = %.2f s)\n", sim.now());
    a.run([&] { reward->interstitial()->slot()->adView()->webView()->tap("play"); });
    // The page closes itself at the end of the clip, after which its events may no longer be
    // readable. They are therefore collected at every test of the condition, before `closed` is
    // looked at; the 10 s bound leaves ample room for a 1.5 s clip.
    timeline.runUntil(
        [&] {
            pageEvents();
            return publisher->closed;
        },
        10);
    pageEvents();
    sayWhatIsOnScreen(a, screen, timeline);
    // The shared ad object outlives this function, and its delegate writes to the local Timeline.
    a.run([&] { reward->setDelegate(nullptr); });
}

// Kivvel lays an app-install ad out in its own view: the headline, the
// call to action and the icon, the badge in the corner.
void showNativeAd(Simulator& sim, Device& a, const std::shared_ptr<KivvelViewController>& screen, AdServer& server) {
    const std::string unit = "kivvel-native";
    // Both images are put on the server first, because the response below carries the addresses
    // that come back from these calls.
    const std::string icon = server.serveImage("/native/kivvel-icon.png", AdServer::drawPNG(16, 16, 0.1, 0.5, 0.9));
    const std::string badge = server.serveImage("/native/kivvel-badge.png", AdServer::drawPNG(8, 8, 0.9, 0.6, 0.1));
    // The JSON library's brace rules apply here as well: the single address in braces becomes an
    // array of one, while "app_icon" with its double braces becomes an object with a "url".
    const nlohmann::json ad = {
        {"type", "native"},
        {"template_id", 2},
        {"headline", "Kivvel Pro"},
        {"call_to_action", "Install"},
        {"body", "Send whole albums at once."},
        {"price", "Free"},
        {"app_icon", {{"url", icon}}},
        {"attribution", {{"text", "Ad"}, {"image", {{"url", badge}}}}},
        {"tracking_urls_and_actions",
         {{"impression_tracking_urls", {server.impressionURL("kivvel-native")}},
          {"vozodo_click_tracking_url", server.clickURL("kivvel-native")}}}};
    server.setAdResponse(unit, AdServer::nativeAd(ad.dump()));
    Timeline timeline(sim, server);
    auto publisher = std::make_shared<PrintingNativeDelegate>(a.facts().name, timeline);
    std::shared_ptr<GADAdLoader> loader;

    std::printf("\n-- Kivvel loads an app-install ad (ad unit \"%s\", t = %.2f s)\n", unit.c_str(), sim.now());
    a.run([&] {
        // The ad type "2" asked for here is the "template_id" of the response above. The empty
        // array means that no options are given.
        loader = GADAdLoader::initWithAdUnitIDRootViewControllerAdTypesOptions(unit, screen, {"2"}, Array{});
        loader->setDelegate(publisher);
        loader->loadRequest(GADRequest::request());
    });
    timeline.runUntil([&] { return publisher->ended; }, 90);
    // After a failed load there is nothing to lay out; the delegate has already printed the error
    // code.
    if (!publisher->ad) return;

    std::shared_ptr<GADNativeAppInstallAdView> view;
    // Found in one run and used in a later one: the point to tap, in window coordinates, which is
    // known once the view has been laid out.
    CGPoint onHeadline{};
    sim.advance(1);
    timeline.headNextLine("Kivvel shows the ad in its native ad view");
    a.run([&] {
        view = GADNativeAppInstallAdView::initWithFrame(CGRectMake(0, 200, 320, 80));
        auto headline = std::make_shared<UILabel>(CGRectMake(60, 10, 200, 24));
        // Reading the headline and the call to action without a test relies on the response above,
        // which supplies both. A response without either would need another layout.
        headline->setText(*publisher->ad->headline());
        auto action = std::make_shared<UILabel>(CGRectMake(60, 40, 100, 24));
        action->setText(*publisher->ad->callToAction());
        auto iconView = std::make_shared<UIImageView>(publisher->ad->icon()->image());
        iconView->setFrame(CGRectMake(10, 10, 40, 40));
        // The three views are of different types, so they are gathered under their common base.
        // They are made subviews first, then named as the ad's assets, and the ad itself is set
        // last, when the view is complete.
        for (const auto& v : std::vector<std::shared_ptr<UIView>>{headline, action, iconView}) view->addSubview(v);
        view->setHeadlineView(headline);
        view->setCallToActionView(action);
        view->setIconView(iconView);
        view->setNativeAppInstallAd(publisher->ad);
        screen->view()->addSubview(view);
        // Layout is forced now so that the positions are final before the tap point is converted
        // and the impression is asked about in this same run.
        screen->view()->layoutIfNeeded();
        // (80, 20) lies inside the headline's frame, which spans x from 60 to 260 and y from 10 to
        // 34. With the ad view's origin at (0, 200), that is (80, 220) in the main view's
        // coordinates.
        onHeadline = view->convertPointToView(CGPointMake(80, 20), nullptr);
        timeline.say(a.facts().name, std::string("impression recorded: ") +
                                         (publisher->ad->hasRecordedImpression() ? "yes" : "no") + ", badge \"" +
                                         view->nativeAdViewPolicy()->attributionView()->textView()->text() + "\"");
    });
    timeline.runUntil([&] { return !server.requestsTo("/imp").empty(); }, 5);

    sim.advance(1);
    timeline.headNextLine("Alice taps the ad's headline");
    // The tap goes to the window at a point and not to the label directly, so it reaches the ad
    // the way a finger would, through the hit test.
    a.run([&] { UITouchDriver(screen->view()->window()).tap(onHeadline); });
    timeline.runUntil([&] { return !server.requestsTo("/click").empty(); }, 5);
    a.run([&] {
        // Read before the objects are let go below, since the way to the support page leads
        // through the ad's slot.
        const std::string assets = publisher->ad->slot()->adView()->stringByEvaluatingJavaScriptFromString(
            "JSON.stringify(ZIZE_clicks.map(function (c) { return c.click.asset; }))");
        timeline.say(a.facts().name, "the support page's clicks, by asset: " + assets);
        // The view leaves the screen first, then the references to the view, the ad and the loader
        // are dropped, all on Alice's device. Kivvel's main screen is then without the ad view
        // again.
        view->removeFromSuperview();
        view.reset();
        publisher->ad.reset();
        loader.reset();
    });
}
}  // namespace

int main() {
    // The clock is virtual, so waiting for a 5 s refresh does not take 5 real seconds. The
    // simulator is declared before everything that refers to it and is therefore destroyed last.
    Simulator sim(Scheduler::Clock::Virtual);
    DeviceFacts alice;
    alice.name = "Alice's iPhone";
    // Alice's device keeps the default facts apart from its name, while Bob's sets its model,
    // idiom and screen size too, so the same app is shown on two kinds of screen.
    DeviceFacts bob;
    bob.name = "Bob's iPad";
    bob.model = "iPad";
    bob.idiom = UIUserInterfaceIdiom::Pad;
    bob.screenWidth = 768;
    bob.screenHeight = 1024;
    Device& a = sim.addDevice(alice);
    Device& b = sim.addDevice(bob);
    auto medium = NearbyMedium::of(sim);
    // The library's ad server, on loopback; nothing asks it for anything
    // until a host opts in to ads.
    AdServer adServer(sim);

    for (Device* d : {&a, &b}) {
        installKivvel(*d);
        d->run([] {
            // `argv` has to point to writable characters, which a string literal does not provide,
            // hence the array. It ends in a null pointer, as a C main function expects.
            char arg0[] = "Kivvel";
            char* argv[] = {arg0, nullptr};
            kivvelMain(1, argv);
        });
    }
    sim.runUntilIdle();
    step(sim, "both devices start Kivvel", a, b);

    // The screens are fetched after both apps have finished starting, because the view controller
    // is obtained through the running app's delegate.
    auto aliceScreen = screenOf(a);
    auto bobScreen = screenOf(b);
    a.run([&] { aliceScreen->connect()->simulateTap(); });
    step(sim, "Alice taps Connect", a, b);

    // The sheet put up by the tap on Connect must be the top one at this point, as the button is
    // chosen from it by title.
    a.run([&] { UIActionSheet::topSheet()->simulateTapButtonWithTitle(KivvelViewController::kConnectViaBluetoothTitle); });
    // Half a second lets the picker come up and find the other device before its list is printed.
    sim.advance(0.5);
    step(sim, "Alice chooses \"Connect via Bluetooth\"", a, b);

    // Bob is picked by the id of his own session and not by his display name, so the choice does
    // not depend on how the picker shows him.
    const std::string bobPeer = bobScreen->gkSession()->peerID();
    a.run([&] { GKPeerPickerController::visiblePicker(a)->simulatePickPeer(bobPeer); });
    // A short advance catches the buttons on their way; the next one adds the full animation time,
    // so the following picture shows them at rest.
    sim.advance(0.1);
    step(sim, "Alice picks Bob's iPad; the buttons animate", a, b);
    sim.advance(KivvelViewController::kButtonAnimationDuration);
    step(sim, "paired", a, b);

    int versionChecks = 0;
    // The transcript covers all the traffic so far, so the packets are sorted after decoding.
    // Bytes that do not decode are skipped, and both the packet id and the subtype must match for
    // a packet to count.
    for (const auto& record : medium->transcript()) {
        auto packet = TransferPacket::decode(record.bytes);
        if (packet && packet->packetID == PacketVersionCheck && packet->subtype == kVersionSubtype) ++versionChecks;
    }
    std::printf("version checks exchanged: %d\n", versionChecks);

    sendPhotoAndContact(sim, a, b, aliceScreen, bobScreen);

    b.run([&] { bobScreen->disconnect()->simulateTap(); });
    // Allows 0.1 s for the news to reach Alice and then the full button animation, so both screens
    // are printed in their settled state.
    sim.advance(0.1 + KivvelViewController::kButtonAnimationDuration);
    step(sim, "Bob taps Disconnect", a, b);

    // The banner step has to come before the rich-media step, which uses the same banner and
    // relies on the setup made here. Each step sets its own ad unit and response and starts its
    // own Timeline.
    showBannerAds(sim, a, aliceScreen, adServer);
    showRichMediaAd(sim, a, aliceScreen, adServer);
    showInterstitial(sim, a, aliceScreen, adServer);
    showRewardAd(sim, a, aliceScreen, adServer);
    showNativeAd(sim, a, aliceScreen, adServer);
    return 0;
}
