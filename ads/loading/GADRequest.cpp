/*
 * Holds the targeting data of an ad request and turns it into a parameter dictionary and back.
 * persistentParameters() merges device, network and request values, and parameters() adds the
 * opaque signal pair on top. In the other direction, rebuild() picks the class to create and
 * readParameters() fills it from such a dictionary. GADLocation is the place a request carries,
 * with a scaled wire form of its own. State common to all requests, such as the one-time tokens
 * and the birthday formatter, sits in GADRequestClassState, which belongs to the device's process.
 */
#include "ads/loading/GADRequest.h"

#include <cfloat>
#include <cmath>
#include <functional>

#include "ads/foundation/GADApplication.h"
#include "ads/foundation/GADDevice.h"
#include "ads/foundation/GADLogger.h"
#include "ads/foundation/GADRunOnMainThread.h"
#include "ads/loading/GADNetwork.h"
#include "ads/loading/GADOpaqueSignals.h"
#include "ads/loading/GADSearchRequest.h"
#include "ads/mediation/GADExtras.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/NSStringFormat.h"
#include "platform/sim/Device.h"

namespace {

constexpr float kFloatEpsilon = FLT_EPSILON;  // 2^-23

// Once-per-process state of the request class.
struct GADRequestClassState {
    // The tokens live here and not in function statics, so the one-time work is tied to the
    // device's process, like the rest of this state.
    dispatch_once_t initialize;
    dispatch_once_t extendedVersionOnce;
    std::string extendedVersion;
    // Touched on the main thread only.
    bool signalsStarted = false;
    // Making a date formatter costs far more than using one.
    std::unique_ptr<NSDateFormatter> birthdayFormatter;
    // The last birthday written and its text: a request is written again and
    // again with the same one, and writing a date costs more than the rest.
    std::optional<std::pair<Date, std::string>> birthdayText;
};

GADRequestClassState& requestClassState() { return *Device::require("GADRequest").shared<GADRequestClassState>(); }

std::unique_ptr<NSDateFormatter> deviceDateFormatter(const char* pattern);

// The process's "yyyyMMdd" formatter.
NSDateFormatter& birthdayFormatter() {
    auto& formatter = requestClassState().birthdayFormatter;
    if (!formatter) formatter = deviceDateFormatter("yyyyMMdd");
    return *formatter;
}

std::string trimmed(const std::string& s) {
    const char* blanks = " \t\n\r\v\f";
    const auto first = s.find_first_not_of(blanks);
    // A text of blanks only has no first character to keep, and substr would throw on npos. For
    // two blanks, "a b" and a newline, first is 2 and the last kept index 4, so 3 characters
    // remain.
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// A date formatter of the device's locale and time zone.
std::unique_ptr<NSDateFormatter> deviceDateFormatter(const char* pattern) {
    auto formatter = std::make_unique<NSDateFormatter>();
    formatter->setDateFormat(pattern);
    // Without a current device the formatter keeps its own default locale and time zone.
    if (Device* device = Device::current()) {
        formatter->setLocale(device->facts().localeIdentifier);
        formatter->setTimeZone(device->facts().timeZoneName);
    }
    return formatter;
}

// A finite number of the wire form, or 0.
double wireNumber(const Dictionary& d, const char* key) {
    auto it = d.find(key);
    // Missing, non-numeric, NaN and infinite values all read as 0. A latitude or longitude of 0
    // then fails isPreciseLocation(), so a damaged dictionary gives a location that is not written
    // out again.
    if (it == d.end() || !it->second.isNumber()) return 0;
    const double v = it->second.doubleValue();
    return std::isfinite(v) ? v : 0;
}

std::size_t hashCombine(std::size_t h, std::size_t v) { return h * 1000003u ^ v; }

// Locations within FLT_EPSILON are equal. From 2 up, floats that close are
// the same float, so the value hashes as it is; below that every value falls
// in one bucket, which keeps equal locations hashing alike.
std::size_t coordinateHash(float v) {
    // The cut at 2 cannot part two equal values: the largest float below 2 is exactly 2^-23 away
    // from it, and equality asks for strictly less than that.
    const float magnitude = std::fabs(v);
    return std::hash<float>{}(magnitude >= 2.0f ? v : 0.0f);
}

}  // namespace

// --- GADLocation ---

std::shared_ptr<GADLocation> GADLocation::initWithLatitudeLongitudeAccuracy(float latitude, float longitude,
                                                                             float accuracy) {
    auto location = std::make_shared<GADLocation>();
    location->latitude_ = latitude;
    location->longitude_ = longitude;
    location->accuracy_ = accuracy;
    location->timestamp_ = dateNow().unixTime();
    // Checked after the fields are set because the test reads them. A latitude of 91, for example,
    // gives null instead of an object.
    if (!location->isPreciseLocation()) return nullptr;
    return location;
}

std::shared_ptr<GADLocation> GADLocation::initWithLocationDescription(const std::optional<std::string>& description) {
    if (!description || description->empty()) return nullptr;
    auto location = std::make_shared<GADLocation>();
    location->locationDescription_ = description;
    location->timestamp_ = dateNow().unixTime();
    return location;
}

std::shared_ptr<GADLocation> GADLocation::initWithDictionary(const Dictionary& d) {
    auto location = std::make_shared<GADLocation>();
    // Undoes the scaling of dictionaryRepresentation(): a lat of 515000000 becomes 51.5, a radius
    // of 65000 becomes 65, and time goes from microseconds to seconds. Unlike the coordinate
    // initialiser, this one returns an object even when the result is not precise.
    location->latitude_ = static_cast<float>(wireNumber(d, "lat") / 10000000.0);
    location->longitude_ = static_cast<float>(wireNumber(d, "long") / 10000000.0);
    location->accuracy_ = static_cast<float>(wireNumber(d, "radius") / 1000.0);
    location->timestamp_ = wireNumber(d, "time") / 1000000.0;
    return location;
}

bool GADLocation::isPreciseLocation() const {
    const float lat = std::fabs(latitude_), lon = std::fabs(longitude_);
    // NaN fails these comparisons and so is not precise. Both coordinates must also lie more than
    // 2^-23 from 0, which is how missing wire values, read as 0, are told apart.
    return lat <= 90 && lon <= 180 && lat > kFloatEpsilon && lon > kFloatEpsilon;
}

std::optional<Dictionary> GADLocation::dictionaryRepresentation() {
    // Besides leaving out locations known only by text, this bounds the casts below: at most 180
    // times 10000000 fits easily in 64 bits.
    if (!isPreciseLocation()) return std::nullopt;
    // Built on the first call and kept, so a change to the fields after that would not show in the
    // result.
    if (!dictionaryRepresentation_) {
        // The coordinates are widened to double before scaling, since a float holds only about 7
        // digits; the cast then cuts toward zero. A latitude of 51.5 is written as 515000000.
        dictionaryRepresentation_ =
            Dictionary{{"time", Value(timestamp_ * 1000000.0)},
                       {"lat", Value(static_cast<std::int64_t>(static_cast<double>(latitude_) * 10000000.0))},
                       {"long", Value(static_cast<std::int64_t>(static_cast<double>(longitude_) * 10000000.0))},
                       {"radius", Value(static_cast<double>(accuracy_) * 1000.0)}};
    }
    return dictionaryRepresentation_;
}

std::string GADLocation::locationDescription() const {
    // A given text wins over coordinates; with neither, the result is the empty string.
    if (locationDescription_) return *locationDescription_;
    if (isPreciseLocation()) return stringWithFormat("%f,%f", latitude_, longitude_);
    return {};
}

bool GADLocation::isEqual(const std::shared_ptr<NSObject>& other) const {
    if (other.get() == this) return true;
    auto location = std::dynamic_pointer_cast<GADLocation>(other);
    if (!location) return false;
    const bool precise = isPreciseLocation();
    // A precise location never equals one that is not. hash() relies on this, as it uses
    // coordinates for the first kind and text for the second.
    if (precise != location->isPreciseLocation()) return false;
    if (precise) {
        return std::fabs(latitude_ - location->latitude_) < kFloatEpsilon &&
               std::fabs(longitude_ - location->longitude_) < kFloatEpsilon &&
               std::fabs(accuracy_ - location->accuracy_) < kFloatEpsilon;
    }
    return locationDescription() == location->locationDescription();
}

std::size_t GADLocation::hash() const {
    // The wire form holds the time stamp, which equality ignores.
    if (!isPreciseLocation()) return std::hash<std::string>{}(locationDescription());
    return hashCombine(hashCombine(coordinateHash(latitude_), coordinateHash(longitude_)), coordinateHash(accuracy_));
}

std::shared_ptr<GADLocation> GADLocation::copy() const {
    auto location = std::make_shared<GADLocation>();
    location->latitude_ = latitude_;
    location->longitude_ = longitude_;
    location->accuracy_ = accuracy_;
    location->locationDescription_ = locationDescription_;
    // The copy keeps the original time and so writes the same "time" value. The cached dictionary
    // is not carried over; the copy builds its own when asked.
    location->timestamp_ = timestamp_;
    return location;
}

// --- GADRequest ---

void GADRequestInitializeClass() {
    // Reached from the constructor, so the first request made in the process, by whatever route,
    // sets off the early activities; later ones find the token used up.
    dispatch_once(requestClassState().initialize, [] {
        GADRunOnMainThread([] { GADApplication::sharedInstance()->runEarlyActivities(); });
    });
}

GADRequest::GADRequest() { GADRequestInitializeClass(); }

void GADRequest::registerClasses(ClassRegistry& registry) {
    registry.registerClass(ClassInfo{"GADRequest", "NSObject", [] { return std::make_shared<GADRequest>(); }, {}});
    // The parent name given here is what lets rebuild() accept this class, since it asks the
    // registry whether a name is a kind of GADRequest.
    registry.registerClass(
        ClassInfo{"GADSearchRequest", "GADRequest", [] { return std::make_shared<GADSearchRequest>(); }, {}});
}

long GADRequest::requestTypeFromString(const std::string& s) {
    // Names must match exactly, case included; any other text gives 0.
    if (s == "rerid") return 2;
    if (s == "xfp") return 3;
    if (s == "adsense") return 1;
    return 0;
}

std::string GADRequest::sdkVersionIdentifiers() {
    const std::string identifier = "rc.3";
    return identifier.empty() ? std::string() : "-" + identifier;
}

std::string GADRequest::sdkVersionMetadata() {
    const std::string build = "3f1c2b9a8e7d6c5b4a39281706f5e4d3c2b1a098";
    return build.empty() ? std::string() : "+" + build;
}

std::string GADRequest::extendedSDKVersionNumber() {
    auto& state = requestClassState();
    dispatch_once(state.extendedVersionOnce, [&] {
        // Each part brings its own leading sign, "-" for the identifier and "+" for the build, so
        // an empty part would leave no stray sign behind. The text is put together once and then
        // reused.
        state.extendedVersion = stringWithFormat("%@%@%@", sdkVersion(), sdkVersionIdentifiers(), sdkVersionMetadata());
    });
    return state.extendedVersion;
}

void GADRequest::copyInto(GADRequest& into) const {
    // Copies the map but not the extras in it: both requests point to the same objects. Adding or
    // removing an entry in one request leaves the other's map alone.
    into.networkExtrasMap_ = networkExtrasMap_;
    into.setTestDevices(testDevices_);
    into.setFormatParameters(formatParameters_);
    into.setPrivateMediationExtras(privateMediationExtras_);
    into.setGender(gender_);
    into.setBirthday(birthday_);
    into.setLocation(location_);
    into.setKeywords(keywords_);
    into.setChildDirectedTreatment(childDirectedTreatment_);
    into.setContentURL(contentURL_);
    into.setResponseType(responseType_);
    into.setRequestAgent(requestAgent_);
    into.setCustomTargeting(customTargeting_);
}

std::shared_ptr<GADRequest> GADRequest::copy() const {
    auto request = std::make_shared<GADRequest>();
    copyInto(*request);
    return request;
}

std::string GADRequest::description() const {
    std::string genderText;
    if (gender_ == 2) genderText = "\ngender:Female";
    if (gender_ == 1) genderText = "\ngender:Male";
    std::string birthdayText, locationText, keywordsText, extrasText;
    if (const auto b = birthdayString()) birthdayText = "\nbirthday:" + *b;
    if (location_) locationText = stringWithFormat("\nlocation:%@", location_);
    if (keywords_) keywordsText = stringWithFormat("\nkeywords:%@", Value(*keywords_));
    // Goes through extras() and not networkExtrasAdditionalParameters(), because the latter may
    // remove one-time extras, and printing a request must not use them up.
    if (auto e = extras(); e && e->additionalParameters()) {
        extrasText = stringWithFormat("\nadditionalParameters:%@", Value(*e->additionalParameters()));
    }
    return stringWithFormat("<%@ %p: %@%@%@%@%@>", className(), static_cast<const void*>(this), genderText,
                            birthdayText, locationText, keywordsText, extrasText);
}

void GADRequest::registerAdNetworkExtras(const std::shared_ptr<NSObject>& extras) {
    if (!extras) {
        GADLogger::sharedInstance()->logPublicMessage(
            stringWithFormat("Must specify extras for %@.", "registerAdNetworkExtras:"));
        return;
    }
    // Keyed by class name, so a second object of the same class replaces the first.
    networkExtrasMap_[extras->className()] = extras;
}

std::shared_ptr<NSObject> GADRequest::adNetworkExtrasFor(const std::string& className) const {
    auto it = networkExtrasMap_.find(className);
    return it == networkExtrasMap_.end() ? nullptr : it->second;
}

void GADRequest::removeAdNetworkExtrasFor(const std::string& className) { networkExtrasMap_.erase(className); }

std::shared_ptr<GADExtras> GADRequest::extras() const {
    return std::dynamic_pointer_cast<GADExtras>(adNetworkExtrasFor("GADExtras"));
}

std::optional<Dictionary> GADRequest::networkExtrasAdditionalParameters() {
    auto e = extras();
    if (!e) return std::nullopt;
    // Taken as a copy, because the removal below may destroy the extras object that owns the
    // dictionary.
    std::optional<Dictionary> parameters = e->additionalParameters();
    if (parameters) {
        auto it = parameters->find("_useOnce");
        // One-time extras leave the request as they are read. A second call finds none, so two
        // runs of persistentParameters() on the same request can differ.
        if (it != parameters->end() && it->second.boolValue()) removeAdNetworkExtrasFor("GADExtras");
    }
    return parameters;
}

std::optional<std::string> GADRequest::genderString() const {
    if (gender_ == 1) return std::string("1");
    if (gender_ == 2) return std::string("2");
    return std::nullopt;
}

std::optional<std::string> GADRequest::birthdayString() const {
    if (!birthday_) return std::nullopt;
    auto& last = requestClassState().birthdayText;
    // Only one date is remembered: another birthday replaces the pair and is formatted anew.
    if (!last || last->first != *birthday_) last.emplace(*birthday_, birthdayFormatter().stringFromDate(*birthday_));
    return last->second;
}

std::optional<std::string> GADRequest::contentURLString() const {
    if (!contentURL_) return std::nullopt;
    std::string url = trimmed(*contentURL_);
    // A URL of blanks only counts as none, which keeps the "url" key out of the parameters.
    if (url.empty()) return std::nullopt;
    return url;
}

void GADRequest::setLocationWithLatitudeLongitudeAccuracy(float latitude, float longitude, float accuracy) {
    // Invalid coordinates give null here, so they clear an earlier location instead of leaving it
    // in place.
    location_ = GADLocation::initWithLatitudeLongitudeAccuracy(latitude, longitude, accuracy);
}

void GADRequest::setLocationWithDescription(const std::optional<std::string>& description) {
    // A missing or empty description clears the location in the same way.
    location_ = GADLocation::initWithLocationDescription(description);
}

void GADRequest::setBirthdayWithMonthDayYear(long month, long day, long year) {
    // Day 1 of the month at midnight, then the days on: the calendar rolls
    // over as date components do (day 32 is the next month's first).
    auto formatter = deviceDateFormatter("yyyy-M-d");
    // Brings the month into 1 to 12 and carries the rest into the year. The two branches are
    // needed because integer division rounds toward zero. Month 13 of 2020 becomes month 1 of
    // 2021, and month 0 of 2020 becomes month 12 of 2019.
    long normalizedYear = year + (month >= 1 ? (month - 1) / 12 : (month - 12) / 12);
    long normalizedMonth = ((month - 1) % 12 + 12) % 12 + 1;
    // Out-of-range input clears the birthday; the previous one is not kept.
    if (normalizedYear < 1 || normalizedYear > 9999) {
        birthday_ = std::nullopt;
        return;
    }
    const auto first = formatter->dateFromString(stringWithFormat("%ld-%ld-1", normalizedYear, normalizedMonth));
    if (!first || day < -100000 || day > 100000) {
        birthday_ = std::nullopt;
        return;
    }
    Date date = *first;
    date.sinceReferenceDate += static_cast<double>(day - 1) * 86400.0;
    birthday_ = date;
}

bool GADRequest::isATestDevice() const {
    if (!testDevices_) return false;
    auto device = GADDevice::sharedInstance();
    // On a simulator only the entry "Simulator" counts, and the device identifier is not looked
    // at.
    const std::string identifier = device->isSimulator() ? std::string("Simulator") : device->deviceIdentifier();
    for (const Value& entry : *testDevices_) {
        const std::string* s = entry.string();
        // Entries that are not text are passed over, and so are empty ones, so an empty identifier
        // can never match.
        if (s && !s->empty() && *s == identifier) return true;
    }
    return false;
}

Dictionary GADRequest::persistentParameters() {
    auto device = GADDevice::sharedInstance();
    // The device's part as the start: its keys win over the adapters'.
    Dictionary p = device->parameters();
    if (auto adapters = GADApplication::sharedInstance()->availableAdapterNames()) {
        p.try_emplace("adapters", Value(*adapters));
    }
    // From here on keys are assigned, so they replace whatever the device's part holds under the
    // same name.
    p["js"] = Value(sdkVersion());
    if (const auto& network = device->network()) {
        // The text is absent while not watching or not connected. "net" is then not set here,
        // while "net_last" can still name the last usable type.
        if (auto net = network->networkTypeString()) p["net"] = Value(*net);
        if (auto last = network->lastKnownNetworkTypeString()) p["net_last"] = Value(*last);
    }
    if (device->isSimulator()) p["simulator"] = Value("1");
    if (isATestDevice()) p["adtest"] = Value("on");
    // This read uses up one-time extras, which makes the method more than a plain getter.
    if (auto extrasParameters = networkExtrasAdditionalParameters()) p["extras"] = Value(*extrasParameters);
    if (auto g = genderString()) p["cust_gender"] = Value(*g);
    if (auto b = birthdayString()) p["cust_age"] = Value(*b);
    if (keywords_) p["kw"] = Value(*keywords_);
    // Three states: true is "1", false is "0", and an unset value adds no key, so the receiver can
    // tell "no" from "not said".
    if (childDirectedTreatment_) p["tag_for_child_directed_treatment"] = Value(*childDirectedTreatment_ ? "1" : "0");
    if (auto url = contentURLString()) p["url"] = Value(*url);
    if (requestAgent_) p["request_agent"] = Value(*requestAgent_);
    if (location_) {
        // A location known only by its description has no dictionary and adds nothing here.
        if (auto uule = location_->dictionaryRepresentation()) p["uule"] = Value(*uule);
    }
    if (formatParameters_) {
        std::string formats;
        bool first = true;
        for (const Value& entry : *formatParameters_) {
            const Value& format = entry["format"];
            // Formats are joined by commas in list order, and entries without one leave no gap:
            // "a", none and "b" give "a,b".
            if (!format.isNull()) {
                if (!first) formats += ",";
                formats += format.stringValue();
                first = false;
            }
            const Value& ids = entry["custom_template_ids"];
            if (ids.array() && !ids.array()->empty()) {
                std::string joined;
                for (std::size_t i = 0; i < ids.array()->size(); ++i) {
                    if (i) joined += ",";
                    joined += ids.array()->at(i).stringValue();
                }
                p["native_custom_templates"] = Value(joined);
            }
        }
        // The two keys go together: without any format text, or with a response type of 0, neither
        // is written.
        if (!formats.empty() && responseType_ != 0) {
            p["native_templates"] = Value(formats);
            p["native_version"] = Value(static_cast<std::int64_t>(responseType_));
        }
    }
    if (customTargeting_ && !customTargeting_->empty()) p["custom_targeting"] = Value(*customTargeting_);
    // Fields that readParameters() could not recover from the keys above are kept here in their
    // raw form. The class name goes with them so that rebuild() can make the same kind of request.
    Dictionary properties;
    if (testDevices_) properties["testDevices"] = Value(*testDevices_);
    if (formatParameters_) properties["formatParameters"] = Value(*formatParameters_);
    if (privateMediationExtras_) properties["privateMediationExtras"] = Value(*privateMediationExtras_);
    properties["class"] = Value(className());
    p["_request_object_properties"] = Value(std::move(properties));
    return p;
}

std::optional<Dictionary> GADOpaqueRequestParameter() {
    std::optional<Dictionary> parameter;
    auto produce = [&] {
        auto& state = requestClassState();
        // The module is started on the first use and before the first fill; the flag needs no lock
        // because this block runs on the main thread.
        if (!state.signalsStarted) {
            state.signalsStarted = true;
            GADOpaqueSignalsStart(GADRequest::sdkVersion());
        }
        std::string text;
        if (GADOpaqueSignalsFillRequestParameter(text) != 1) return;
        const auto firstEquals = text.find('=');
        if (firstEquals == std::string::npos) return;
        const std::string key = text.substr(0, firstEquals);
        const auto secondEquals = text.find('=', firstEquals + 1);
        // The value ends at a second "=" if there is one: "k=v=x" gives key "k" and value "v".
        // Text without "=", or with an empty key or value, gives no parameter.
        const std::string value = text.substr(firstEquals + 1, secondEquals == std::string::npos
                                                                   ? std::string::npos
                                                                   : secondEquals - firstEquals - 1);
        if (key.empty() || value.empty()) return;
        parameter = Dictionary{{key, Value(value)}};
    };
    // Called directly on the main thread, where dispatch_sync to the main queue would wait for
    // itself forever. Any other thread blocks until the main queue has run the block, so it must
    // not hold anything the main thread is waiting for.
    if (isMainThread()) {
        produce();
    } else {
        dispatch_sync(dispatch_get_main_queue(), produce);
    }
    return parameter;
}

Dictionary GADRequest::parameters() {
    Dictionary p = persistentParameters();
    if (auto opaque = GADOpaqueRequestParameter()) {
        // Written last, so the signal pair wins over a persistent parameter of the same name.
        for (auto& [key, value] : *opaque) p[key] = value;
    }
    return p;
}

bool GADRequest::cacheable() const {
    for (const auto& [name, extras] : networkExtrasMap_) {
        auto gadExtras = std::dynamic_pointer_cast<GADExtras>(extras);
        // Only extras of the class named exactly "GADExtras" are written by
        // persistentParameters(). One entry of another class is enough to rule the request out,
        // while a request without extras passes.
        if (!gadExtras || name != "GADExtras") return false;
        const auto& parameters = gadExtras->additionalParameters();
        if (parameters && parameters->count("_ad")) return false;
    }
    return true;
}

void GADRequest::readParameters(const Dictionary& p) {
    const Value& properties = p.count("_request_object_properties") ? p.at("_request_object_properties") : Value();
    // Here and below, a key that is missing or of the wrong kind leaves the field as it was.
    if (const Array* devices = properties["testDevices"].array()) testDevices_ = *devices;
    if (const Array* formats = properties["formatParameters"].array()) formatParameters_ = *formats;
    if (const Dictionary* extras = properties["privateMediationExtras"].dictionary()) privateMediationExtras_ = *extras;
    auto text = [&](const char* key) -> const std::string* {
        auto it = p.find(key);
        return it == p.end() ? nullptr : it->second.string();
    };
    if (const std::string* g = text("cust_gender")) {
        if (*g == "1") gender_ = 1;
        if (*g == "2") gender_ = 2;
    }
    // Despite its key, the text is the birthday as yyyyMMdd, read with the same formatter that
    // wrote it. Only the day survives the round trip, and text that cannot be read clears the
    // birthday.
    if (const std::string* age = text("cust_age")) birthday_ = birthdayFormatter().dateFromString(*age);
    if (auto it = p.find("uule"); it != p.end() && it->second.dictionary()) {
        location_ = GADLocation::initWithDictionary(*it->second.dictionary());
    }
    if (auto it = p.find("kw"); it != p.end() && it->second.array()) keywords_ = *it->second.array();
    // Null is passed over, so an unset value does not turn into false.
    if (auto it = p.find("tag_for_child_directed_treatment"); it != p.end() && !it->second.isNull()) {
        if (it->second.isNumber() || it->second.isString()) childDirectedTreatment_ = it->second.boolValue();
    }
    if (const std::string* url = text("url")) contentURL_ = *url;
    if (auto it = p.find("native_version"); it != p.end() && (it->second.isNumber() || it->second.isString())) {
        responseType_ = static_cast<long>(it->second.integerValue());
    }
    if (const std::string* agent = text("request_agent")) requestAgent_ = *agent;
    if (auto it = p.find("custom_targeting"); it != p.end() && it->second.dictionary()) {
        customTargeting_ = *it->second.dictionary();
    }
    if (auto it = p.find("extras"); it != p.end() && it->second.dictionary()) {
        // Registered under "GADExtras", replacing extras already there. A "_useOnce" entry comes
        // back with the dictionary, so restored extras are again dropped after one read.
        auto e = std::make_shared<GADExtras>();
        e->setAdditionalParameters(*it->second.dictionary());
        registerAdNetworkExtras(e);
    }
}

std::shared_ptr<GADRequest> GADRequest::rebuild(const Dictionary& p, const std::string& receiverClass,
                                                const std::function<std::shared_ptr<GADRequest>()>& makeReceiver) {
    std::shared_ptr<GADRequest> request;
    auto it = p.find("_request_object_properties");
    const std::string* named = it == p.end() ? nullptr : it->second["class"].string();
    // Saved requests come back from the user defaults: only request classes
    // may be made from them.
    if (named && *named != receiverClass) {
        // The registry is asked only when the saved name differs from the receiver's class;
        // makeReceiver() already covers the equal case.
        if (Device* device = Device::current()) {
            const ClassRegistry& registry = device->classRegistry();
            if (registry.isKindOf(*named, "GADRequest")) {
                request = std::dynamic_pointer_cast<GADRequest>(registry.make(*named));
            }
        }
    }
    // The fallback for a missing class name, an unknown or unrelated class, no current device, or
    // a registry that made nothing of the right type. The caller gets a request filled from the
    // parameters in each of these cases.
    if (!request) request = makeReceiver();
    request->readParameters(p);
    return request;
}

std::shared_ptr<GADRequest> GADRequest::initWithParameters(const Dictionary& parameters) {
    // The result may be of a subclass: if the saved class entry is "GADSearchRequest", the
    // registry makes one of those and the function given here is not used.
    return rebuild(parameters, "GADRequest", [] { return std::make_shared<GADRequest>(); });
}
