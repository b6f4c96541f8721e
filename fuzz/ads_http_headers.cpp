// Arbitrary response headers ("name: value" per line) read into an ad, as a
// fetch of an ad with its body in hand reads them. The ad's numbers stay
// sane and the fetch is reported exactly once.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ads/foundation/GADDevice.h"
#include "ads/loading/GADAd.h"
#include "ads/loading/GADAdFetcher.h"
#include "platform/sim/Simulator.h"

namespace {

class Reports : public GADAdFetcherDelegate {
public:
    int count = 0;
    void adFetcherDidFetchAd(const std::shared_ptr<GADAdFetcher>&, const std::shared_ptr<GADAd>&) override { ++count; }
    void adFetcherDidFailToFetchAdWithErrorResponseCode(const std::shared_ptr<GADAdFetcher>&,
                                                        const std::shared_ptr<GADAd>&, const NSError&,
                                                        unsigned long) override {
        ++count;
    }
};

Simulator* simulator = nullptr;  // one simulated world for the whole run
Device* device = nullptr;

// "name: value" lines; a line without a colon is a name with an empty value.
Dictionary headersFrom(std::string_view text) {
    Dictionary headers;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const auto colon = line.find(':');
        std::string name(line.substr(0, colon));
        std::string value = colon == std::string_view::npos ? std::string() : std::string(line.substr(colon + 1));
        if (!value.empty() && value.front() == ' ') value.erase(0, 1);
        headers[name] = Value(value);
    }
    return headers;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    simulator = new Simulator();
    device = &simulator->addDevice();
    device->run([] { GADDevice::sharedInstance()->cacheStaticParameters(); });
    simulator->runUntilIdle();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    auto reports = std::make_shared<Reports>();
    std::shared_ptr<GADAd> ad;
    std::shared_ptr<GADAdFetcher> fetcher;  // its owner keeps it until it reports
    device->run([&] {
        ad = GADBannerAd::initWithDictionary(
            Dictionary{{"ad_html", Value("<p>ad</p>")}, {"ad_base_url", Value("https://ad.test/")}});
        fetcher = std::make_shared<GADAdFetcher>();
        fetcher->fetchRemainingContentForAdHeadersDelegateRequestError(ad, headersFrom(text), reports, nullptr);
    });
    simulator->runUntilIdle();
    device->run([&] { fetcher.reset(); });
    if (reports->count != 1) std::abort();
    const double interval = ad->reloadInterval();
    if (!std::isfinite(interval) || interval < 0) std::abort();
    if (ad->responseType() > GADAd::CustomRendering) std::abort();
    return 0;
}
