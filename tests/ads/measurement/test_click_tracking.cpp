/*
 * Runs click trackers, the collection that holds them and the disk-cached file fetch against a
 * loopback HTTP server on a simulated device. Tests act on device objects inside device.run, then
 * move the simulator from outside until a flag, a counter or a delegate log shows the outcome. The
 * delegates append one string per call, so comparing the whole log checks both the result and the
 * number of calls. Objects under test are also released inside device.run, and the caches folder
 * is then checked for leftovers.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ads/foundation/GADDevice.h"
#include "ads/loading/GADClickTrackerCollection.h"
#include "ads/measurement/GADCachedFile.h"
#include "ads/measurement/GADClickTracker.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSURL.h"
#include "platform/sim/LoopbackServer.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UIApplication.h"

namespace {

const std::string kLastModified = "Sun, 06 Nov 1994 08:49:37 GMT";

class Ends : public GADClickTrackerDelegate {
public:
    std::vector<std::string> log;
    // A null URL is logged as "nil", so an unexpected one fails the log comparison instead of
    // crashing the test.
    bool trackerDidRedirect(const std::shared_ptr<GADClickTracker>&, const std::shared_ptr<NSURL>& url) override {
        log.push_back("redirect " + (url ? url->absoluteString() : std::string("nil")));
        return true;
    }
    // A failure with no error reads "fail nil" and one with an error gives domain and code, which
    // keeps HTTP-level failures apart from connection failures.
    bool trackerDidFailWithError(const std::shared_ptr<GADClickTracker>&, const std::optional<NSError>& e) override {
        log.push_back("fail " + (e ? e->domain + " " + std::to_string(e->code) : std::string("nil")));
        return true;
    }
};

class FileEnds : public GADCachedFileDelegate {
public:
    std::vector<std::string> log;
    std::optional<NSError> cachedFileShouldRedirectToURL(const std::shared_ptr<GADCachedFile>&,
                                                         const std::shared_ptr<NSURL>& url) override {
        log.push_back("redirect " + url->absoluteString());
        return std::nullopt;
    }
    void cachedFileDownloadDidEnd(const std::shared_ptr<GADCachedFile>&) override { log.push_back("end"); }
    void cachedFileDownloadDidFail(const std::shared_ptr<GADCachedFile>&, const std::optional<NSError>& e) override {
        log.push_back("fail " + (e ? e->localizedDescription() : std::string("nil")));
    }
};

class ClickTrackingTest : public ::testing::Test {
protected:
    ClickTrackingTest() {
        LoopbackResponse ok;
        ok.headers = {{"Last-Modified", kLastModified}};
        ok.body = "tracked";
        server.route("/ok", ok);
        server.route("/hop", LoopbackResponse::redirect("/ok"));
        server.route("/store", LoopbackResponse::redirect("itms-apps://itunes.example/app"));
        LoopbackResponse noContent;
        noContent.status = 204;
        server.route("/204", noContent);
        server.route("/304", [](const LoopbackRequest&) {
            LoopbackResponse r;
            r.status = 304;
            return r;
        });
        // A held response keeps its connection open, which gives tests a fetch still in progress
        // and a heldCount() to wait on.
        LoopbackResponse held;
        held.hold = true;
        server.route("/held", held);
        LoopbackResponse huge;
        // 20 MiB is 20971520 bytes, five times the 4194304-byte limit named in the oversize test's
        // error.
        huge.generatedLength = 20 * 1024 * 1024;
        server.route("/huge", huge);
        device.run([] { GADDevice::sharedInstance()->setUserAgentString("KivvelTest/1.0"); });
    }
    // Lets go of responses still held, also when an ASSERT ended the test early. The destructor
    // body runs before members are destroyed, so the server still exists here.
    ~ClickTrackingTest() override { server.releaseHeld(); }

    std::shared_ptr<NSURL> url(const std::string& path) { return NSURL::URLWithString(server.url(path)); }
    std::shared_ptr<UIApplication> app() {
        std::shared_ptr<UIApplication> a;
        device.run([&] { a = UIApplication::sharedApplication(); });
        return a;
    }
    // Counts regular files at any depth and ignores folders, so an empty host folder left behind
    // does not count. The iterator throws if the caches directory does not exist.
    std::size_t cachedFiles() {
        std::size_t n = 0;
        for (auto& e : std::filesystem::recursive_directory_iterator(device.cachesDirectory())) n += e.is_regular_file();
        return n;
    }

    // Declaration order matters: the device and the server are both made from sim, so it must be
    // constructed first and destroyed last.
    Simulator sim;
    Device& device = sim.addDevice();
    LoopbackServer server{sim};
};

TEST_F(ClickTrackingTest, EachTrackingEndsOnceWithItsOutcome) {
    struct Case {
        std::string path;
        std::string outcome;
    };
    // A redirect outcome carries the final address: /hop ends at /ok, and /store ends at the
    // app-store URL although its scheme is not HTTP. A 304 counts as success under its own URL,
    // while a 204 and a path with no route fail without an error.
    std::vector<Case> cases = {
        {"/ok", "redirect " + server.url("/ok")},
        {"/hop", "redirect " + server.url("/ok")},
        {"/store", "redirect itms-apps://itunes.example/app"},
        {"/304", "redirect " + server.url("/304")},
        {"/204", "fail nil"},
        {"/missing", "fail nil"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto ends = std::make_shared<Ends>();
        auto tracker = std::make_shared<GADClickTracker>();
        device.run([&] {
            tracker->setDelegate(ends);
            tracker->trackURL(url(c.path));
            // Checked in the same block as trackURL, before the simulator moves on, so the
            // background task has to be taken synchronously.
            EXPECT_EQ(app()->backgroundTasks().size(), 1u);
        });
        sim.runUntil([&] { return tracker->hasTracked(); }, 5);
        // Going on to idle after the tracker is done gives a wrongly repeated delegate call time
        // to reach the log.
        sim.runUntilIdle();
        EXPECT_EQ(ends->log, std::vector<std::string>{c.outcome});
        EXPECT_TRUE(app()->backgroundTasks().empty());
        device.run([&] { tracker.reset(); });
        EXPECT_EQ(cachedFiles(), 0u);  // the tracker's file goes with it
    }
    // This is the request for /missing, the last case. The lookup below for an unknown host never
    // reaches this server.
    auto lastRequest = server.requests().back();
    EXPECT_EQ(lastRequest.header("User-Agent"), "KivvelTest/1.0");

    // Unknown host: the platform's error comes through.
    auto ends = std::make_shared<Ends>();
    auto tracker = std::make_shared<GADClickTracker>();
    device.run([&] {
        tracker->setDelegate(ends);
        tracker->trackURL(NSURL::URLWithString("http://nowhere.test/c"));
    });
    sim.runUntil([&] { return tracker->hasTracked(); }, 5);
    // -1003 is NSURLErrorCannotFindHost.
    EXPECT_EQ(ends->log, std::vector<std::string>{"fail NSURLErrorDomain -1003"});
    device.run([&] { tracker.reset(); });
}

TEST_F(ClickTrackingTest, TheCollectionLetsGoOfEveryTrackerHoweverItEnded) {
    std::shared_ptr<GADClickTrackerCollection> collection;
    device.run([&] {
        collection = GADClickTrackerCollection::sharedInstance();
        // Of five entries three are kept: strings that parse as URLs and an NSURL object are
        // accepted, while the number 42 and "not a url" are dropped without stopping the rest.
        collection->trackURLs(Array{Value(server.url("/ok")), Value(42), Value("not a url"), Value(url("/204")),
                                    Value(server.url("/held"))},
                              false);
        collection->trackURL(nullptr);  // nothing to track: never kept
        EXPECT_EQ(collection->trackers().size(), 3u);
    });
    // /ok leaves by success and /204 by failure, so the one tracker remaining is the held one.
    ASSERT_TRUE(sim.runUntil([&] { return collection->trackers().size() == 1; }, 5));
    EXPECT_EQ(server.heldCount(), 1u);
    for (const auto& r : server.requests()) EXPECT_EQ(r.header("Cache-Control"), std::nullopt);

    // The held one runs out of background time before its connection would
    // time out (which would drop it too): no delegate call, but gone.
    device.run([&] {
        app()->simulateEnterBackground();
        app()->expireBackgroundTasks();
    });
    sim.runUntilIdle();
    // With the clock still under 60 seconds, a connection timeout cannot be what emptied the
    // collection.
    ASSERT_LT(sim.now(), 60.0);
    EXPECT_TRUE(collection->trackers().empty());
    EXPECT_TRUE(app()->backgroundTasks().empty());
    EXPECT_EQ(cachedFiles(), 0u);
    device.run([&] { collection.reset(); });
}

TEST_F(ClickTrackingTest, ExpiryStopsTheFetchDeletesTheFileAndTellsNobody) {
    auto ends = std::make_shared<Ends>();
    auto tracker = std::make_shared<GADClickTracker>();
    device.run([&] {
        tracker->setDelegate(ends);
        tracker->trackURL(url("/held"));
    });
    // Expiry has to hit a fetch in progress, so wait until the request has reached the server.
    ASSERT_TRUE(sim.runUntil([&] { return server.heldCount() == 1; }, 5));
    // A file left by an earlier run for the same URL.
    std::string path;
    device.run([&] {
        // The path must be read before expiry, because tracker() is null afterwards.
        path = tracker->tracker()->filePath();
        // The held response has delivered no body, so the host folder may not exist yet and is
        // created before the file is planted.
        NSFileManager::defaultManager()->createDirectoryAtPath(path.substr(0, path.rfind('/')), true);
        writeToFile(Data{'x'}, path, true);
        app()->expireBackgroundTasks();
    });
    sim.runUntilIdle();
    EXPECT_TRUE(ends->log.empty());
    // Expiry does not count as having tracked, so waiting on hasTracked() would run to its limit
    // here. That is why the test runs to idle instead.
    EXPECT_FALSE(tracker->hasTracked());
    EXPECT_FALSE(tracker->tracker());
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(app()->backgroundTasks().empty());
    device.run([&] { tracker.reset(); });
}

TEST_F(ClickTrackingTest, CachedFilesKeepLastModifiedAndSendItBack) {
    auto ends = std::make_shared<FileEnds>();
    std::shared_ptr<GADCachedFile> file;
    device.run([&] {
        file = GADCachedFile::create(url("/ok"));
        file->setDelegate(ends);
        file->validate();
    });
    sim.runUntil([&] { return !ends->log.empty(); }, 5);
    device.run([&] {
        EXPECT_EQ(file->contentAsString(), "tracked");
        // The server's date must come back character for character, since it is compared as a
        // string when it is sent in the next request.
        EXPECT_EQ(file->fileModificationRFC1123DateString(), kLastModified);
        EXPECT_EQ(file->HTTPStatusCode(), 200);
    });
    // The same URL again: the server sees the file's date and answers 304.
    server.route("/ok", [](const LoopbackRequest& r) {
        LoopbackResponse answer;
        // Any other or missing date is answered with 500, so the 304 path is reached only when the
        // stored date was sent unchanged.
        answer.status = r.header("If-Modified-Since") == kLastModified ? 304 : 500;
        return answer;
    });
    device.run([&] { file->validateWithCacheBuster(); });
    // The log is not cleared between the two fetches, so the second one is over at size 2.
    sim.runUntil([&] { return ends->log.size() == 2; }, 5);
    EXPECT_EQ(ends->log, (std::vector<std::string>{"end", "end"}));
    EXPECT_NE(server.requests().back().target.find("?unique="), std::string::npos);
    device.run([&] {
        EXPECT_EQ(file->contentAsString(), "tracked");  // a 304 leaves the file alone
        EXPECT_EQ(file->cachePolicy(), NSURLRequestReloadIgnoringLocalCacheData);
        file->invalidate();
        EXPECT_FALSE(file->fileExists());
        file.reset();
    });
}

TEST_F(ClickTrackingTest, AnOversizedBodyIsNotKept) {
    auto ends = std::make_shared<FileEnds>();
    std::shared_ptr<GADCachedFile> file;
    device.run([&] {
        file = GADCachedFile::create(url("/huge"));
        file->setDelegate(ends);
        file->validate();
    });
    // More time than the other waits get, because a large body has to be transferred first.
    sim.runUntil([&] { return !ends->log.empty(); }, 30);
    EXPECT_EQ(ends->log, std::vector<std::string>{"fail The response body is larger than 4194304 bytes."});
    device.run([&] {
        EXPECT_FALSE(file->fileExists());
        EXPECT_FALSE(file->connection());
        file.reset();
    });
}

TEST_F(ClickTrackingTest, HostileHostsStayInsideTheCachesFolder) {
    struct Case {
        std::optional<std::string> host;
        std::string folder;
    };
    // A missing and an empty host share one folder. "." and ".." are escaped whole because they
    // would name a directory itself or its parent. In "../../x" escaping the slashes is enough, as
    // the dots then sit inside a longer name.
    std::vector<Case> cases = {
        {"ads.example.test", "ads.example.test"},
        {std::nullopt, "@local"},
        {"", "@local"},
        {"..", "%2E%2E"},
        {".", "%2E"},
        {"../../x", "..%2F..%2Fx"},
        {std::string("a\0b", 3), "a%00b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(GADCachedFileFolderNameForHost(c.host), c.folder);
    }
    // 300 characters exceed the usual 255-byte limit for a file name. Simply cutting the name
    // would give hosts of 300 and 301 letters the same folder, so the two results must differ.
    std::string longHost(300, 'a');
    std::string folded = GADCachedFileFolderNameForHost(longHost);
    EXPECT_LE(folded.size(), 255u);
    EXPECT_NE(folded, GADCachedFileFolderNameForHost(std::string(301, 'a')));

    device.run([&] {
        auto hostile = GADCachedFile::create(NSURL::URLWithString("http://..%2F..%2Fx/p"));
        ASSERT_TRUE(hostile);
        auto path = std::filesystem::path(hostile->filePath());
        auto caches = std::filesystem::weakly_canonical(device.cachesDirectory());
        // Two levels up from the file must be the caches folder itself, that is caches/host
        // folder/file. weakly_canonical resolves ".." and links even though the file does not
        // exist.
        EXPECT_EQ(std::filesystem::weakly_canonical(path).parent_path().parent_path(), caches);
    });
}

}  // namespace
