// What the slot tells the SDK-core page about the ad it wants.
#include <algorithm>

#include "ads/display/GADAdView.h"
#include "ads/foundation/GADApplication.h"
#include "ads/foundation/GADGeometry.h"
#include "ads/foundation/GADRunOnMainThread.h"
#include "ads/foundation/GADTokenDispenser.h"
#include "ads/loading/GADCorrelator.h"
#include "ads/loading/GADRequest.h"
#include "ads/loading/GADSlot.h"
#include "ads/measurement/GADCrashReporter.h"
#include "ads/measurement/GADSlotStatistics.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/NSValue.h"
#include "platform/uikit/UIScreen.h"

namespace {

// A stored server setting's text, for settings the server sends as text.
std::optional<std::string> storedString(const NSUserDefaults& defaults, const std::string& key) {
    // A missing value and one of another type both come back as nullopt, so callers need no type
    // check.
    Value v = defaults.objectForKey(key);
    if (const std::string* s = v.string()) return *s;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> GADSlot::requestID() const {
    // Guards against setRequestID on another thread; the text is copied out before the lock goes.
    std::lock_guard lock(requestIDLock_);
    return requestID_;
}

void GADSlot::setRequestID(const std::string& requestID) {
    std::lock_guard lock(requestIDLock_);
    requestID_ = requestID;
}

// Joins the valid sizes as width x height with a bar between: 320 by 50 and 300 by 250 give
// "320x50|300x250". Invalid entries are skipped without leaving a stray bar, and fractions of a
// point are cut off. With no valid entry the text is empty and requestParameters sends no "sz".
std::string GADSlot::multipleAdSizeParameterFromSizes(const Array& sizes) {
    std::string text;
    for (const Value& entry : sizes) {
        GADAdSize size = GADAdSizeUnboxValue(entry.objectAs<NSValue>());
        if (!GADAdSizeIsValid(size)) continue;
        CGSize points = GADAdSizeToCGSize(size);
        if (!text.empty()) text += "|";
        text += std::to_string(static_cast<unsigned long>(points.width)) + "x" +
                std::to_string(static_cast<unsigned long>(points.height));
    }
    return text;
}

// Builds the parameters and also changes the slot: it replaces pendingAdStatistics_ and uses up
// calledLoadAndDisplayRequest_. Call it once per request; a second call would lose the one-time
// mark.
std::optional<Dictionary> GADSlot::requestParameters() {
    auto keep = selfPtr();
    const bool interstitial = adType_ && adType_->isInterstitial();
    const GADAdSize size = adType_ ? adType_->adSize() : kGADAdSizeInvalid;
    const bool fluid = GADAdSizeIsFluid(size);

    // The owner's and the ad view's geometry belong to the main thread, so
    // they are taken there, as they stand when the request is built.
    struct MainThreadValues {
        CGRect frame{}, bounds{};
        std::optional<std::string> sizes;
        std::optional<Dictionary> position;
        bool inAppPurchase = false;
        Value viewHierarchy;
    } main;
    // The wait matters: the block writes to locals by reference, and the code below reads them
    // right after.
    GADRunOnMainThreadAndWait([&] {
        auto owner = slotDelegate();
        if (!interstitial) {
            CGRect viewFrame = adView_ ? adView_->frame() : CGRectZero;
            CGRect viewBounds = adView_ ? adView_->bounds() : CGRectZero;
            // The owner's geometry goes first, then the ad view's, then zero when there is
            // neither.
            main.frame = (owner ? owner->frame() : std::nullopt).value_or(viewFrame);
            main.bounds = (owner ? owner->bounds() : std::nullopt).value_or(viewBounds);
            if (!fluid && owner) {
                if (auto valid = owner->validAdSizes()) main.sizes = multipleAdSizeParameterFromSizes(*valid);
            }
        }
        if (owner) main.position = owner->coordinatesOfContentInScreen(UIScreen::mainScreen());
        main.inAppPurchase = inAppPurchaseDelegate() != nullptr;
        if (auto key = adKeyDelegate()) main.viewHierarchy = key->viewHierarchyInformationForSlot(keep);
    });

    // The request's own parameters are the base, so a key set below replaces one of the same name.
    Dictionary p = loadingRequest_ ? loadingRequest_->parameters() : Dictionary{};
    if (correlator_ && correlator_->correlationID() != 0) p["correlation_id"] = Value(correlator_->correlationID());

    auto application = GADApplication::sharedInstance();
    // Kept in the slot until the load ends: didReceiveInvalidAd hands these back as not sent,
    // while didReceiveValidAd drops them.
    pendingAdStatistics_ = application->pendingAdStatistics();
    Dictionary quality;
    if (applicationStatistics_ && !applicationStatistics_->empty()) quality["app"] = Value(*applicationStatistics_);
    if (slotStats_) {
        Dictionary slots = slotStats_->statistics();
        if (!slots.empty()) quality["slots"] = Value(std::move(slots));
    }
    if (loadingRequest_) {
        const auto& extras = loadingRequest_->privateMediationExtras();
        if (extras && !extras->empty()) quality["request"] = Value(*extras);
    }
    Array ads;
    for (const auto& stats : pendingAdStatistics_) {
        if (!stats) continue;
        Value d(stats->dictionary());
        // Records with equal contents go out once: two equal ones and a different one give two
        // entries.
        if (std::find(ads.begin(), ads.end(), d) == ads.end()) ads.push_back(std::move(d));
    }
    if (!ads.empty()) quality["ads"] = Value(std::move(ads));
    if (!quality.empty()) p["quality_signals"] = Value(std::move(quality));

    if (adUnitID_ && !adUnitID_->empty()) p["slotname"] = Value(*adUnitID_);
    if (interstitial) {
        p["format"] = Value("interstitial_mb");
    } else {
        // A fluid slot sends no "sz" because its sizes were not collected above.
        if (fluid) {
            p["format"] = Value("320x50_mb");
            p["fluid"] = Value("height");
        } else if (main.sizes && !main.sizes->empty()) {
            p["sz"] = Value(*main.sizes);
        }
        p["ad_frame"] = Value(GADDictionaryFromRect(main.frame));
        p["ad_bounds"] = Value(GADDictionaryFromRect(main.bounds));
    }
    if (GADAdSizeIsFullWidth(size)) {
        p["smart_w"] = Value("full");
        if (GADAdSizeIsAutoHeight(size)) p["smart_h"] = Value("auto");
    }
    if (auto id = requestID()) p["request_id"] = Value(*id);
    if (main.position) p["ad_pos"] = Value(*main.position);
    if (calledLoadAndDisplayRequest_) {
        p["cladr"] = Value("1");
        calledLoadAndDisplayRequest_ = false;
    }
    if (manualImpressionsEnabled_) p["d_imp_hdr"] = Value("1");
    if (main.inAppPurchase) p["iap_set"] = Value("1");

    auto defaults = NSUserDefaults::standardUserDefaults();
    Value useHTTPS = defaults->objectForKey("/vozodo/ads/use_https");
    // A setting never stored counts as on; only a stored false value leaves HTTPS unforced here.
    if (useHTTPS.isNull() || useHTTPS.boolValue()) p["force_https"] = Value("1");
    auto fingerprint = application->fingerprintWithServedPenaltyDeduction();
    if (fingerprint) {
        // A fresh fingerprint is stored so that a later request without one can still send the
        // last known.
        defaults->setObject(Value(*fingerprint), "/vozodo/ads/content_url_fingerprint");
    } else {
        fingerprint = storedString(*defaults, "/vozodo/ads/content_url_fingerprint");
    }
    if (fingerprint) p["content_info"] = Value(Dictionary{{"fingerprint", Value(*fingerprint)}, {"v", Value(1)}});
    if (auto token = GADTokenDispenser::sharedInstance()->token()) {
        p["pan"] = Value(Dictionary{{"token", Value(*token)}});
        // A token forces HTTPS even when the stored setting turned it off.
        p["force_https"] = Value("1");
    }
    if (!main.viewHierarchy.isNull()) p["view_hierarchy"] = main.viewHierarchy;
    if (auto eid = storedString(*defaults, "/vozodo/ads/prefetch_experiment_id")) p["eid"] = Value(*eid);
    // Being stored is not enough: the text must also read as true.
    if (auto prefetch = storedString(*defaults, "/vozodo/ads/prefetch_enabled"); prefetch && Value(*prefetch).boolValue())
        p["_forcePrefetch"] = Value("1");
    // Sent only when crash reporting is off; nothing is added when it is on.
    if (!GADCrashReporter::sharedInstance()->reportingEnabled()) p["cre"] = Value("0");
    return p;
}
