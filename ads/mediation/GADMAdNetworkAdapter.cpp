/*
 * Judges by class name alone whether an ad network's adapter is usable, reading the running
 * device's class registry and making no instance. Off a device there is no registry, and each test
 * then answers false or an empty set.
 */
#include "ads/mediation/GADMAdNetworkAdapter.h"

#include "platform/foundation/ClassRegistry.h"
#include "platform/sim/Device.h"

const ClassRegistry* GADMCurrentClassRegistry() {
    Device* device = Device::current();
    return device ? &device->classRegistry() : nullptr;
}

std::set<std::string> GADMAdNetworkAdapter::availableAdapterNamesInSet(const std::set<std::string>& names) {
    std::set<std::string> out;
    const ClassRegistry* registry = GADMCurrentClassRegistry();
    if (!registry) return out;
    // A registered class adopting only the reward-based video interface is left out here, though
    // classIsAdapterClass accepts it.
    for (const auto& name : names)
        if (registry->contains(name) && registry->conformsTo(name, kGADMAdNetworkAdapter)) out.insert(name);
    return out;
}

bool GADMAdNetworkAdapter::classIsAdapterClass(const std::string& className) {
    const ClassRegistry* registry = GADMCurrentClassRegistry();
    return registry && registry->contains(className) &&
           (registry->conformsTo(className, kGADMAdNetworkAdapter) ||
            registry->conformsTo(className, kGADMRewardBasedVideoAdNetworkAdapter));
}

bool GADMAdNetworkAdapter::classImplementsCurrentAdapterAPI(const std::string& className) {
    const ClassRegistry* registry = GADMCurrentClassRegistry();
    // Adoption of kGADMAdNetworkAdapter is not tested, so passing here does not imply passing
    // classIsAdapterClass; a class answering only the native ask gets false.
    return registry && registry->contains(className) &&
           (registry->instancesRespondTo(className, kGADGetBannerWithSize) ||
            registry->instancesRespondTo(className, kGADGetInterstitial) ||
            registry->conformsTo(className, kGADMRewardBasedVideoAdNetworkAdapter));
}
