#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

class ClassRegistry;
class GADExtras;
class GADMediationAdRequest;

// The two simulator identifiers of the public interface, for test devices.
inline constexpr const char* kGADSimulatorID = "Simulator";
inline constexpr const char* GAD_SIMULATOR_ID = "Simulator";

// A user's location: a precise position or a free-text description, with
// the time it was made.
class GADLocation : public NSObject {
public:
    // nullptr unless the position is precise.
    static std::shared_ptr<GADLocation> initWithLatitudeLongitudeAccuracy(float latitude, float longitude,
                                                                          float accuracy);
    // nullptr for an empty description.
    static std::shared_ptr<GADLocation> initWithLocationDescription(const std::optional<std::string>& description);
    // From the wire form, without a precision test; values that are not
    // finite numbers read as 0.
    static std::shared_ptr<GADLocation> initWithDictionary(const Dictionary& dictionary);
    std::string className() const override { return "GADLocation"; }
    std::string description() const override { return locationDescription(); }

    float latitude() const { return latitude_; }
    float longitude() const { return longitude_; }
    float accuracy() const { return accuracy_; }
    double timestamp() const { return timestamp_; }
    bool isPreciseLocation() const;
    // The wire form ("uule") of a precise location, built once; nothing for others.
    std::optional<Dictionary> dictionaryRepresentation();
    std::string locationDescription() const;

    bool isEqual(const std::shared_ptr<NSObject>& other) const;
    // Equal locations hash alike.
    std::size_t hash() const;
    std::shared_ptr<GADLocation> copy() const;

private:
    float latitude_ = 0, longitude_ = 0, accuracy_ = 0;
    std::optional<std::string> locationDescription_;
    std::optional<Dictionary> dictionaryRepresentation_;
    double timestamp_ = 0;
};

// The public description of one ad request, a value the host fills in. It
// turns itself into the parameter dictionary of the SDK-core page and is
// rebuilt from it. Making the first request of a process starts the library.
class GADRequest : public NSObject {
public:
    GADRequest();
    static std::shared_ptr<GADRequest> request() { return std::make_shared<GADRequest>(); }
    // Rebuilds a request from its persistent parameters. The class named in
    // them is made only when it is GADRequest or one of its subclasses;
    // otherwise the receiver's class (here GADRequest).
    static std::shared_ptr<GADRequest> initWithParameters(const Dictionary& parameters);
    std::string className() const override { return "GADRequest"; }
    std::string description() const override;

    static long requestTypeFromString(const std::string& s);
    static std::string sdkVersion() { return "zize-sdk-i-v7.6.0"; }
    static std::string sdkVersionIdentifiers();
    static std::string sdkVersionMetadata();
    static std::string extendedSDKVersionNumber();

    // A new request of the same class: its own extras map holding the same
    // extras objects, and every property.
    virtual std::shared_ptr<GADRequest> copy() const;

    // --- Extras ---
    void registerAdNetworkExtras(const std::shared_ptr<NSObject>& extras);
    std::shared_ptr<NSObject> adNetworkExtrasFor(const std::string& className) const;
    void removeAdNetworkExtrasFor(const std::string& className);
    // The GADExtras' parameters; extras marked "_useOnce" leave the request.
    std::optional<Dictionary> networkExtrasAdditionalParameters();

    // --- Targeting ---
    const std::optional<Array>& testDevices() const { return testDevices_; }
    void setTestDevices(std::optional<Array> devices) { testDevices_ = std::move(devices); }
    long gender() const { return gender_; }
    void setGender(long gender) { gender_ = gender; }
    const std::optional<Date>& birthday() const { return birthday_; }
    void setBirthday(std::optional<Date> birthday) { birthday_ = birthday; }
    const std::optional<Array>& keywords() const { return keywords_; }
    void setKeywords(std::optional<Array> keywords) { keywords_ = std::move(keywords); }
    const std::optional<std::string>& contentURL() const { return contentURL_; }
    void setContentURL(std::optional<std::string> url) { contentURL_ = std::move(url); }
    const std::optional<std::string>& requestAgent() const { return requestAgent_; }
    void setRequestAgent(std::optional<std::string> agent) { requestAgent_ = std::move(agent); }
    const std::shared_ptr<GADLocation>& location() const { return location_; }
    void setLocation(const std::shared_ptr<GADLocation>& location) { location_ = location ? location->copy() : nullptr; }
    const std::optional<bool>& childDirectedTreatment() const { return childDirectedTreatment_; }
    void setChildDirectedTreatment(std::optional<bool> treatment) { childDirectedTreatment_ = treatment; }
    const std::optional<Dictionary>& customTargeting() const { return customTargeting_; }
    void setCustomTargeting(std::optional<Dictionary> targeting) { customTargeting_ = std::move(targeting); }
    const std::optional<Dictionary>& privateMediationExtras() const { return privateMediationExtras_; }
    void setPrivateMediationExtras(std::optional<Dictionary> extras) { privateMediationExtras_ = std::move(extras); }
    const std::optional<Array>& formatParameters() const { return formatParameters_; }
    void setFormatParameters(std::optional<Array> parameters) { formatParameters_ = std::move(parameters); }
    long responseType() const { return responseType_; }
    void setResponseType(long type) { responseType_ = type; }

    std::optional<std::string> genderString() const;
    std::optional<std::string> birthdayString() const;
    std::optional<std::string> contentURLString() const;
    void setLocationWithLatitudeLongitudeAccuracy(float latitude, float longitude, float accuracy);
    void setLocationWithDescription(const std::optional<std::string>& description);
    void setBirthdayWithMonthDayYear(long month, long day, long year);
    void tagForChildDirectedTreatment(bool childDirected) { childDirectedTreatment_ = childDirected; }
    bool isATestDevice() const;

    // The request's own keys (subclasses add theirs).
    virtual Dictionary persistentParameters();
    // Those plus the signals module's opaque parameter, taken on the main
    // thread (waiting for it from other threads: never call this while the
    // main thread waits for the caller).
    Dictionary parameters();
    virtual bool cacheable() const;

    // --- Mediation (ads/mediation/GADRequest+Mediation.cpp) ---
    // A request carrying a mediation request's targeting, for an adapter
    // that loads its ad through the library.
    static std::shared_ptr<GADRequest> requestWithMediationAdRequest(
        const std::shared_ptr<GADMediationAdRequest>& mediationRequest);
    // Registers a copy of the publisher's GADExtras (or a new one) holding
    // the entry's parameters; the publisher's object is left as it was.
    void configureNetworkExtrasWithMediationAdRequest(const std::shared_ptr<GADMediationAdRequest>& mediationRequest);
    // "man" and "mcan" in the private mediation extras.
    void addAdapterListWithMediationAdRequest(const std::shared_ptr<GADMediationAdRequest>& mediationRequest);

    // The process's request classes in its class registry, so that
    // initWithParameters finds them by name.
    static void registerClasses(ClassRegistry& registry);

protected:
    // Copies every property of this request into `into`.
    void copyInto(GADRequest& into) const;
    // Reads the request's own keys back; subclasses read theirs after it.
    virtual void readParameters(const Dictionary& parameters);
    // initWithParameters for a receiver of class `receiverClass`, made by `makeReceiver`.
    static std::shared_ptr<GADRequest> rebuild(const Dictionary& parameters, const std::string& receiverClass,
                                               const std::function<std::shared_ptr<GADRequest>()>& makeReceiver);

private:
    std::shared_ptr<GADExtras> extras() const;

    std::map<std::string, std::shared_ptr<NSObject>, std::less<>> networkExtrasMap_;
    std::optional<Array> testDevices_;
    long gender_ = 0;
    std::optional<Date> birthday_;
    std::optional<Array> keywords_;
    std::optional<std::string> contentURL_;
    std::optional<std::string> requestAgent_;
    std::shared_ptr<GADLocation> location_;
    std::optional<bool> childDirectedTreatment_;
    std::optional<Dictionary> customTargeting_;
    std::optional<Dictionary> privateMediationExtras_;
    std::optional<Array> formatParameters_;
    long responseType_ = 0;
};

// The signals module's opaque request parameter, made on the main thread:
// one key and value, or nothing.
std::optional<Dictionary> GADOpaqueRequestParameter();

// Starts the library for the first request of the process.
void GADRequestInitializeClass();
