/*
 * Hands the device a load entry that fills the class registry and then calls the application's
 * load hook. Linking only passes the entry on; the registrations happen when it runs.
 */
#include "ads/foundation/GADLibraryLoad.h"

#include "ads/foundation/GADApplication.h"
#include "ads/foundation/GADSignedInUser.h"
#include "ads/formats/ZUDRequest.h"
#include "ads/loading/GADRequest.h"
#include "ads/mediation/GADMAdNetworkConnector.h"
#include "ads/mediation/GADMAdURLAdapter.h"
#include "ads/mediation/GADMAdapterCustomEvents.h"
#include "ads/mediation/GADMAdapterHTML.h"
#include "ads/mediation/GADMAdapterVozodoReRidAds.h"
#include "ads/mediation/iad/GADMAdapterIAd.h"
#include "platform/sim/Device.h"

void GADLinkAdsLibrary(Device& device) {
    device.linkLibrary("ads", [] {
        // Looked up when the entry runs: the lambda captures nothing, not even the device passed
        // for linking.
        ClassRegistry& registry = Device::require("ads library").classRegistry();
        GADRequest::registerClasses(registry);
        GADSignedInUser::registerClasses(registry);
        ZUDRequest::registerClasses(registry);
        GADMAdNetworkConnector::registerClasses(registry);
        GADMAdapterCustomEvents::registerClass(registry);
        GADMAdapterHTML::registerClass(registry);
        GADMAdURLAdapter::registerClass(registry);
        GADMAdapterVozodoReRidAds::registerClass(registry);
        GADMAdapterIAd::registerClasses(registry);
        // Comes last, after the registrations above, so that what it sets up can find those
        // classes by name.
        GADApplication::load();
    });
}
