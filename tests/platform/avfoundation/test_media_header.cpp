/*
 * Tests the path from raw movie bytes to an asset's duration and tracks, in three layers. The time
 * type comes first, with its limits and ordering; then the header parser, fed with byte strings
 * built box by box; and last the asset, which loads its header from a simulated server or a file.
 * The parser answers Complete, NeedMore or Invalid, and its atEnd argument says whether more bytes
 * can still follow. The asset tests rely on an answer that arrives once and later, never inside
 * the call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "platform/avfoundation/AVAsset.h"
#include "platform/avfoundation/MediaHeader.h"
#include "platform/coremedia/CMTime.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSURLConnection.h"
#include "platform/sim/LoopbackServer.h"
#include "platform/sim/Simulator.h"
#include "tests/support/MediaHeaders.h"

namespace {

namespace mh = testsupport::media;

TEST(CMTime, SecondsInAndOut) {
    const CMTime t = CMTimeMakeWithSeconds(1.5, 600);
    // 1.5 seconds times 600 units a second.
    EXPECT_EQ(t.value, 900);
    EXPECT_EQ(t.timescale, 600);
    EXPECT_DOUBLE_EQ(CMTimeGetSeconds(t), 1.5);
    EXPECT_DOUBLE_EQ(CMTimeGetSeconds(CMTimeMake(1, 4)), 0.25);

    // Nothing leaves the 64-bit count: past it are the infinities.
    EXPECT_TRUE(CMTIME_IS_POSITIVE_INFINITY(CMTimeMakeWithSeconds(1e300, 1000000000)));
    EXPECT_TRUE(CMTIME_IS_NEGATIVE_INFINITY(CMTimeMakeWithSeconds(-1e300, 1000000000)));
    // 9.3e9 × 1e9 = 9.3e18 is just over the largest 64-bit count, about 9.22e18; the 9.2e18 of the
    // next line still fits.
    EXPECT_TRUE(CMTIME_IS_POSITIVE_INFINITY(CMTimeMakeWithSeconds(9.3e9, 1000000000)));  // ~294 years
    EXPECT_TRUE(CMTIME_IS_NUMERIC(CMTimeMakeWithSeconds(9.2e9, 1000000000)));
    EXPECT_TRUE(CMTIME_IS_POSITIVE_INFINITY(CMTimeMakeWithSeconds(INFINITY, 1)));
    EXPECT_TRUE(CMTIME_IS_INVALID(CMTimeMakeWithSeconds(std::nan(""), 600)));
    // A timescale of 0 would mean dividing by zero, so such a time counts as invalid.
    EXPECT_TRUE(CMTIME_IS_INVALID(CMTimeMake(1, 0)));
    EXPECT_TRUE(std::isnan(CMTimeGetSeconds(kCMTimeIndefinite)));
    EXPECT_TRUE(std::isnan(CMTimeGetSeconds(kCMTimeInvalid)));
    EXPECT_EQ(CMTimeGetSeconds(kCMTimePositiveInfinity), std::numeric_limits<double>::infinity());
}

TEST(CMTime, CompareOrdersAcrossScalesAndKinds) {
    // Equal as fractions: 1 × 600 and 150 × 4 are both 600.
    EXPECT_EQ(CMTimeCompare(CMTimeMake(1, 4), CMTimeMake(150, 600)), 0);
    EXPECT_EQ(CMTimeCompare(CMTimeMake(1, 3), CMTimeMake(1, 4)), 1);
    // Cross-multiplying in 64 bits would overflow here, as INT64_MAX × 2 does not fit.
    EXPECT_EQ(CMTimeCompare(CMTimeMake(INT64_MAX, 1), CMTimeMake(INT64_MAX, 2)), 1) << "no overflow";
    // Ascending by the rule of the comparison: an indefinite time sorts above the finite ones but
    // below positive infinity, and an invalid time sorts last.
    const CMTime order[] = {kCMTimeNegativeInfinity, CMTimeMake(-5, 1), kCMTimeZero, kCMTimeIndefinite,
                            kCMTimePositiveInfinity, kCMTimeInvalid};
    // Each neighbouring pair is compared both ways round, so a comparison that is right in one
    // direction only fails.
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
        EXPECT_EQ(CMTimeCompare(order[i], order[i + 1]), -1) << i;
        EXPECT_EQ(CMTimeCompare(order[i + 1], order[i]), 1) << i;
    }
}

MediaHeaderStatus readHeader(const std::string& bytes, bool atEnd, MediaHeader& out) {
    // Hands the string over as bytes with its explicit size, since headers contain zero bytes. The
    // atEnd flag decides whether a cut header is unfinished or broken.
    return readMediaHeader(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), atEnd, out);
}

TEST(MediaHeader, ReadsMovieAndTrackHeadersOfBothVersions) {
    // Used for both reads on purpose: one track after the second read shows that the two from the
    // first were dropped.
    MediaHeader h;
    ASSERT_EQ(readHeader(mh::movie(2.5), true, h), MediaHeaderStatus::Complete);
    EXPECT_EQ(h.timescale, 600u);
    // 2.5 seconds × 600 units.
    EXPECT_EQ(h.duration, 1500);
    ASSERT_EQ(h.tracks.size(), 2u);
    EXPECT_EQ(h.tracks[0].trackID, 1u);
    EXPECT_EQ(h.tracks[0].handlerType, "vide");
    EXPECT_EQ(h.tracks[0].width, 640);
    EXPECT_EQ(h.tracks[0].height, 360);
    EXPECT_EQ(h.tracks[1].handlerType, "soun");

    // Version 1 boxes carry 64-bit times; 5000000000 would not fit the 32-bit field of version 0,
    // whose limit is 4294967295. The width of 320.5 checks that the fraction survives too.
    const std::string v1 = mh::box("moov", mh::mvhd(90000, 5000000000ull, 1) +
                                               mh::box("trak", mh::tkhd(7, 320.5, 240, 1)));
    ASSERT_EQ(readHeader(v1, false, h), MediaHeaderStatus::Complete) << "the movie box is all it waits for";
    EXPECT_EQ(h.duration, 5000000000);
    ASSERT_EQ(h.tracks.size(), 1u);
    EXPECT_EQ(h.tracks[0].trackID, 7u);
    EXPECT_EQ(h.tracks[0].width, 320.5);
    EXPECT_EQ(h.tracks[0].handlerType, "") << "no handler box";
}

TEST(MediaHeader, WaitsForMoreOrRejects) {
    const std::string movie = mh::movie(1);
    const std::string moov = mh::box("moov", mh::mvhd(600, 600));
    std::string manyTracks;
    // The loop includes the limit itself, so it builds one track more than is allowed.
    for (int i = 0; i <= static_cast<int>(kMaxMediaTracks); ++i) manyTracks += mh::trak(i + 1, "soun");
    // Only the length and type of a data box; the declared length alone already carries the next
    // box beyond the bound.
    const std::string bigMdat = mh::be(kMaxMediaHeaderBytes + 16, 4) + "mdat";
    struct Case {
        const char* name;
        std::string bytes;
        bool atEnd;
        MediaHeaderStatus expected;
    };
    // A box starts with a 4-byte length that includes its 8-byte header, so 4 is too short. Length
    // 1 announces a 64-bit length behind the type, making the header 16 bytes: 16 + 8 + 100 covers
    // the enclosed movie header. Length 0 runs to the end of the resource, which is unknown until
    // atEnd is true. The same bytes can thus give NeedMore or another answer depending on atEnd,
    // while a wrong length or a box past the bound is rejected at once.
    const Case cases[] = {
        {"empty, more to come", "", false, MediaHeaderStatus::NeedMore},
        {"empty resource", "", true, MediaHeaderStatus::Invalid},
        {"cut inside the movie box", movie.substr(0, movie.size() - 100), false, MediaHeaderStatus::NeedMore},
        {"cut at the end", movie.substr(0, 60), true, MediaHeaderStatus::Invalid},
        {"movie box after data", mh::box("mdat", std::string(500, 'x')) + moov, true, MediaHeaderStatus::Complete},
        {"movie box past the bound", bigMdat + std::string(kMaxMediaHeaderBytes, 'x') + moov, false,
         MediaHeaderStatus::Invalid},
        {"no movie box", mh::ftyp() + mh::box("free", ""), true, MediaHeaderStatus::Invalid},
        {"box shorter than its header", mh::be(4, 4) + "moov", false, MediaHeaderStatus::Invalid},
        {"64-bit size below 16", mh::be(1, 4) + "moov" + mh::be(8, 8), false, MediaHeaderStatus::Invalid},
        {"64-bit size", mh::be(1, 4) + "moov" + mh::be(16 + 8 + 100, 8) + mh::mvhd(600, 600), true,
         MediaHeaderStatus::Complete},
        {"size 0 runs to the end", mh::be(0, 4) + "moov" + mh::mvhd(600, 600), true, MediaHeaderStatus::Complete},
        {"size 0 before the end", mh::be(0, 4) + "moov" + mh::mvhd(600, 600), false, MediaHeaderStatus::NeedMore},
        {"no movie header", mh::box("moov", mh::trak(1, "vide")), true, MediaHeaderStatus::Invalid},
        {"timescale 0", mh::box("moov", mh::mvhd(0, 600)), true, MediaHeaderStatus::Invalid},
        {"duration past 63 bits", mh::box("moov", mh::mvhd(600, ~0ull, 1)), true, MediaHeaderStatus::Invalid},
        {"version 2", mh::box("moov", mh::box("mvhd", mh::be(2u << 24, 4) + std::string(96, '\0'))), true,
         MediaHeaderStatus::Invalid},
        {"short movie header", mh::box("moov", mh::box("mvhd", mh::be(0, 4) + "ab")), true,
         MediaHeaderStatus::Invalid},
        {"track without header", mh::box("moov", mh::mvhd(600, 600) + mh::box("trak", mh::box("mdia", ""))), true,
         MediaHeaderStatus::Invalid},
        {"child past its parent", mh::box("moov", mh::mvhd(600, 600) + mh::be(99, 4) + "trak"), true,
         MediaHeaderStatus::Invalid},
        {"too many tracks", mh::box("moov", mh::mvhd(600, 600) + manyTracks), true, MediaHeaderStatus::Invalid},
    };
    for (const auto& c : cases) {
        MediaHeader h;
        EXPECT_EQ(readHeader(c.bytes, c.atEnd, h), c.expected) << c.name;
    }
}

// Puts a device and a server into one simulator, so requests are served on the simulated clock.
// The server and device are made from sim, which therefore has to stay declared first.
class AssetTest : public ::testing::Test {
protected:
    Simulator sim;
    Device& device = sim.addDevice();
    LoopbackServer server{sim, "media.test"};

    // Loads the asset's header and waits for the outcome.
    std::shared_ptr<AVURLAsset> load(const std::string& url) {
        std::shared_ptr<AVURLAsset> asset;
        int answers = 0;
        device.run([&] {
            asset = AVURLAsset::URLAssetWithURL(NSURL::URLWithString(url));
            // The callback counts its calls in a local variable, which is valid because load does
            // not return before the simulator has gone idle.
            asset->loadHeader([&] { ++answers; });
            EXPECT_EQ(answers, 0) << "never at once";
        });
        // Waits for the first answer with a limit of 60, then runs whatever is left, so a second
        // answer would be counted as well and fail the check for exactly one.
        sim.runUntil([&] { return answers > 0; }, 60);
        sim.runUntilIdle();
        EXPECT_EQ(answers, 1) << url;
        return asset;
    }
};

TEST_F(AssetTest, ReadsTracksAndDurationFromTheServedHeaderOnly) {
    LoopbackResponse r;
    // 3 MiB of filler behind the header makes a loader that waits for the whole body differ
    // visibly from one that stops early.
    r.body = mh::movie(3) + std::string(3 << 20, 'z');  // the data behind the header is never waited for
    server.route("/clip.mp4", r);
    auto asset = load(server.url("/clip.mp4"));
    ASSERT_EQ(asset->loadState(), AVURLAsset::LoadState::Loaded);
    EXPECT_DOUBLE_EQ(CMTimeGetSeconds(asset->duration()), 3.0);
    ASSERT_EQ(asset->tracksWithMediaType(AVMediaTypeVideo).size(), 1u);
    EXPECT_EQ(asset->tracksWithMediaType(AVMediaTypeVideo)[0]->naturalSize(), (CGSize{640, 360}));
    ASSERT_EQ(asset->tracksWithMediaType(AVMediaTypeAudio).size(), 1u);
    // The sound track is the second in the movie and carries ID 2; the player tests address it by
    // that number.
    EXPECT_EQ(asset->tracksWithMediaType(AVMediaTypeAudio)[0]->trackID(), 2);
    EXPECT_EQ(URLLoadingDriver::activeLoadCount(device), 0u) << "the transfer was stopped";

    // A second request for the header answers from what was read.
    int again = 0;
    device.run([&] { asset->loadHeader([&] { ++again; }); });
    sim.runUntilIdle();
    EXPECT_EQ(again, 1);
    // Counts all requests since the start of the test, so the second loadHeader caused no new
    // transfer.
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(AssetTest, UnreadableResourcesFailWithTheirError) {
    LoopbackResponse garbage;
    garbage.body = std::string(2000, 'g');
    server.route("/garbage.mp4", garbage);
    LoopbackResponse missing;
    missing.status = 404;
    // Valid movie bytes, so the expected failure can only come from the status 404.
    missing.body = mh::movie(1);  // an error page, whatever it holds
    server.route("/missing.mp4", missing);
    LoopbackResponse reset;
    reset.reset = LoopbackResponse::Reset::BeforeResponse;
    server.route("/reset.mp4", reset);

    // Never created, which is what the file case below depends on.
    const auto file = sim.root() / "header-missing.mp4";
    struct Case {
        std::string url;
        const char* domain;
        long code;
    };
    const Case cases[] = {
        {server.url("/garbage.mp4"), AVFoundationErrorDomain, AVErrorFileFormatNotRecognized},
        {server.url("/missing.mp4"), AVFoundationErrorDomain, AVErrorFileFormatNotRecognized},
        {server.url("/reset.mp4"), "NSURLErrorDomain", NSURLErrorNetworkConnectionLost},
        {"http://nowhere.test/a.mp4", "NSURLErrorDomain", NSURLErrorCannotFindHost},
        {"ftp://media.test/a.mp4", "NSURLErrorDomain", NSURLErrorUnsupportedURL},
        {"file://" + file.string(), "NSURLErrorDomain", NSURLErrorFileDoesNotExist},
    };
    for (const auto& c : cases) {
        auto asset = load(c.url);
        ASSERT_EQ(asset->loadState(), AVURLAsset::LoadState::Failed) << c.url;
        // Has to hold before the error is dereferenced in the next lines.
        ASSERT_TRUE(asset->loadError()) << c.url;
        EXPECT_EQ(asset->loadError()->domain, c.domain) << c.url;
        EXPECT_EQ(asset->loadError()->code, c.code) << c.url;
        EXPECT_TRUE(asset->tracks().empty());
        // After a failure the asset still answers: no tracks and an indefinite duration instead of
        // leftovers.
        EXPECT_TRUE(CMTIME_IS_INDEFINITE(asset->duration()));
    }
}

TEST_F(AssetTest, ReadsAFilesHeader) {
    const auto path = sim.root() / "clip.mp4";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the asset reads it.
    std::ofstream(path, std::ios::binary) << mh::movie(0.5);
    auto asset = load("file://" + path.string());
    ASSERT_EQ(asset->loadState(), AVURLAsset::LoadState::Loaded);
    EXPECT_DOUBLE_EQ(CMTimeGetSeconds(asset->duration()), 0.5);
    EXPECT_EQ(asset->tracks().size(), 2u);
}

}  // namespace
