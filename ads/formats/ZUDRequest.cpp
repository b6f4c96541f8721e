/*
 * Carries two publisher values, an ID and a list of refused categories, through a request's
 * copying, saving and rebuilding. persistentParameters writes the same two keys that
 * readParameters takes back, so a change to one needs the same change in the other. Both call the
 * base version first and then add their own part.
 */
#include "ads/formats/ZUDRequest.h"

#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/NSString.h"

std::shared_ptr<GADRequest> ZUDRequest::initWithParameters(const Dictionary& parameters) {
    return rebuild(parameters, "ZUDRequest", [] { return std::make_shared<ZUDRequest>(); });
}

std::shared_ptr<GADRequest> ZUDRequest::copy() const {
    auto request = std::make_shared<ZUDRequest>();
    copyInto(*request);
    // A field added to this class needs its own line here, or copies lose it.
    request->setPublisherProvidedID(publisherProvidedID_);
    request->setCategoryExclusions(categoryExclusions_);
    return request;
}

Dictionary ZUDRequest::persistentParameters() {
    Dictionary p = GADRequest::persistentParameters();
    if (publisherProvidedID_) {
        // Trimming affects only what is written: " ab " is saved as "ab", while the field keeps
        // its spaces.
        std::string id = trimWhitespaceAndNewlines(*publisherProvidedID_);
        if (!id.empty()) p["ppid"] = Value(std::move(id));
    }
    if (categoryExclusions_ && !categoryExclusions_->empty()) p["category_exclusions"] = Value(*categoryExclusions_);
    return p;
}

void ZUDRequest::readParameters(const Dictionary& parameters) {
    GADRequest::readParameters(parameters);
    // Saved parameters come back from the user defaults: only values of the
    // right kind are taken.
    if (auto it = parameters.find("ppid"); it != parameters.end() && it->second.string()) {
        publisherProvidedID_ = *it->second.string();
    }
    if (auto it = parameters.find("category_exclusions"); it != parameters.end() && it->second.array()) {
        categoryExclusions_ = *it->second.array();
    }
}

void ZUDRequest::registerClasses(ClassRegistry& registry) {
    registry.registerClass(ClassInfo{"ZUDRequest", "GADRequest", [] { return std::make_shared<ZUDRequest>(); }, {}});
}
