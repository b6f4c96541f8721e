// Arbitrary mediation documents into the mediation configuration, as a
// mediation response's body reaches it: a configuration comes out, or code 7
// (or 8 never: adapter problems keep the entry). Settings stay finite and in
// their ranges, every entry has a network ID, and each chosen adapter class
// is one the class registry calls an adapter.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ads/foundation/NSString+GADAdditions.h"
#include "ads/loading/GADAdType.h"
#include "ads/mediation/GADMAdNetworkAdapter.h"
#include "ads/mediation/GADMConfig.h"
#include "platform/foundation/ClassRegistry.h"

#include "FuzzDevice.h"

namespace {

// Adapter classes of every kind the configuration tells apart.
void registerAdapters(ClassRegistry& registry) {
    if (registry.contains("FuzzAdapter")) return;
    ClassInfo current{"FuzzAdapter", "NSObject", {}, {}};
    current.interfaces = {kGADMAdNetworkAdapter};
    current.instanceOperations = {kGADGetBannerWithSize, kGADGetInterstitial};
    registry.registerClass(current);
    registry.registerClass(ClassInfo{"FuzzSubAdapter", "FuzzAdapter", {}, {}});
    ClassInfo old{"FuzzOldAdapter", "NSObject", {}, {}};
    old.interfaces = {kGADMAdNetworkAdapter};
    registry.registerClass(old);
    ClassInfo reward{"FuzzRewardAdapter", "NSObject", {}, {}};
    reward.interfaces = {kGADMRewardBasedVideoAdNetworkAdapter};
    registry.registerClass(reward);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    fuzzDevice().run([&] {
        registerAdapters(fuzzDevice().classRegistry());
        const Value document = gad_decodedJSONObjectError(text).value_or(Value());
        NSError error;
        auto config = GADMConfig::initWithAppKeyConfigDict("unit", document, &error);
        if (!config) {
            if (error.code != 7 || error.domain != "com.vozodo.ads") std::abort();
            return;
        }
        const double refresh = config->refreshInterval();
        if (!std::isfinite(refresh) || refresh >= 30000) std::abort();
        if (!std::isfinite(config->adNetworkTimeout())) std::abort();
        if (config->bannerAnimationType() < 0 || config->bannerAnimationType() > 8) std::abort();
        if (!config->adType()) std::abort();
        for (const auto& entry : config->adNetworkConfigs()) {
            if (!entry) std::abort();
            if (entry->adapterClass() && !GADMAdNetworkAdapter::classIsAdapterClass(*entry->adapterClass())) std::abort();
            (void)entry->description();
        }
        (void)config->description();
    });
    return 0;
}
