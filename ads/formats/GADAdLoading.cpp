// The two tables that name native ad kinds: the loader's ad types and the
// formats of a response. Each is built once per process, on first use.
#include "ads/formats/GADAdLoading.h"

#include <map>
#include <string>

#include "ads/formats/GADAdLoaderDelegate.h"
#include "ads/formats/GADNativeAppInstallAd.h"
#include "ads/formats/GADNativeContentAd.h"
#include "ads/formats/GADNativeCustomTemplateAd.h"
#include "ads/foundation/GADRequestError.h"
#include "ads/foundation/NSError+GADInternalErrorAdditions.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSStringFormat.h"
#include "platform/sim/Device.h"

namespace {

// Each table has its own flag, so filling one leaves the other for its first use. Once filled, a
// table is only read.
struct NativeAdClassTables {
    dispatch_once_t adTypesOnce;
    std::map<std::string, const GADNativeAdClass*> adTypes;
    dispatch_once_t formatsOnce;
    std::map<std::string, const GADNativeAdClass*> formats;
};

NativeAdClassTables& nativeAdClassTables() {
    return *Device::require("GADNativeAdClass").shared<NativeAdClassTables>();
}

// The line break keeps the two parts apart: "native" with "12" and "native1" with "2" would
// otherwise make the same key.
std::string nativeAdFormatKey(const std::string& format, const std::string& templateID) {
    return format + '\n' + templateID;
}

}  // namespace

// The error is written only on a miss; after a hit it still holds whatever the caller had in it,
// so callers go by the returned pointer.
const GADNativeAdClass* GADNativeAdClassForAdLoaderAdType(const std::string& adType, NSError* error) {
    auto& tables = nativeAdClassTables();
    // A second thread waits here until the first has filled the map, so the lookup below can't
    // meet a half-built table. The map holds the addresses of the constants, not copies, because
    // kinds are compared by address.
    dispatch_once(tables.adTypesOnce, [&tables] {
        tables.adTypes = {{kGADNativeContentAdLoaderType, &GADNativeContentAd::adClass},
                          {kGADNativeAppInstallAdLoaderType, &GADNativeAppInstallAd::adClass},
                          {kGADNativeCustomTemplateAdLoaderType, &GADNativeCustomTemplateAd::adClass}};
    });
    auto it = tables.adTypes.find(adType);
    if (it != tables.adTypes.end()) return it->second;
    if (error)
        *error = GADRequestError::errorWithCodeCustomMessage(
                     GADRequestErrorCodeInvalidArgument, stringWithFormat("Invalid ad format requested: \"%@\".", adType))
                     .error();
    return nullptr;
}

const GADNativeAdClass* GADNativeAdClassForFormatAndType(const std::string& format, long templateID, NSError* error) {
    auto& tables = nativeAdClassTables();
    dispatch_once(tables.formatsOnce, [&tables] {
        tables.formats = {{nativeAdFormatKey("native", "1"), &GADNativeContentAd::adClass},
                          {nativeAdFormatKey("native", "2"), &GADNativeAppInstallAd::adClass},
                          {nativeAdFormatKey("native", "3"), &GADNativeCustomTemplateAd::adClass}};
    });
    // The number becomes plain decimal text to match the keys: "native" with 2 looks up
    // "native\n2" and finds app install, while 0 or 4 finds no entry.
    const std::string templateText = std::to_string(templateID);
    auto it = tables.formats.find(nativeAdFormatKey(format, templateText));
    if (it != tables.formats.end()) return it->second;
    if (error)
        *error = gad_errorWithCode(GADInternalErrorCodeInvalidArgument,
                                   stringWithFormat("Invalid ad format: \"%@\", %@.", format, templateText));
    return nullptr;
}

// A null delegate counts as not conforming and takes the same error path as one that lacks the
// interface.
bool GADDelegateConformsToAdClass(const std::shared_ptr<GADAdLoaderDelegate>& delegate, const GADNativeAdClass& adClass,
                                  NSError* error) {
    const GADProtocolDescriptor& protocol = adClass.requiredDelegateProtocol;
    if (delegate && protocol.isAdoptedBy(*delegate)) return true;
    if (error) {
        std::string delegateClass = "(null)";
        // The delegate interface doesn't derive from NSObject, so the class name is reachable only
        // by a cast across. A null delegate, or one that is no NSObject, is named "(null)" in the
        // message.
        if (auto object = std::dynamic_pointer_cast<NSObject>(delegate)) delegateClass = object->className();
        *error = gad_errorWithCode(
            GADInternalErrorCodeInvalidArgument,
            stringWithFormat("Delegate does not conform to the required protocol, %@. Add %@ to %@'s protocol list.",
                             protocol.name, protocol.name, delegateClass));
    }
    return false;
}
