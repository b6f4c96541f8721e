/*
 * Turns URL templates of mediation events into tracking requests. Each text template is filled
 * with the call's values and a sequence number of its own, then handed to trackURL if a URL
 * results.
 */
#include "ads/foundation/GADApplication.h"
#include "ads/loading/GADClickTrackerCollection.h"
#include "ads/measurement/GADSession.h"
#include "ads/mediation/GADMUtilities.h"

void GADClickTrackerCollection::trackMediationURLsFromTemplates(
    const std::optional<Array>& templates, const std::optional<std::string>& defaultTemplate,
    const std::optional<std::string>& networkID, const Value& allocationID, const Value& qData,
    const std::optional<std::string>& appKey, bool refresh, const std::optional<std::string>& durations,
    const std::optional<std::string>& exitCodes) {
    Array list;
    // The default serves only when there is no list at all. An empty list is a list, so it sends
    // nothing.
    if (templates) list = *templates;
    else if (defaultTemplate) list.emplace_back(*defaultTemplate);
    // A macro without a text value stays in the URL; qdata that is absent reads empty.
    const std::optional<std::string> allocation =
        allocationID.string() ? std::optional<std::string>(*allocationID.string()) : std::nullopt;
    // Null becomes an empty text, text is passed on, and any other type becomes none.
    const std::optional<std::string> qdata =
        qData.isNull() ? std::optional<std::string>("")
                       : (qData.string() ? std::optional<std::string>(*qData.string()) : std::nullopt);
    auto application = GADApplication::sharedInstance();
    for (const Value& element : list) {
        const std::string* urlTemplate = element.string();
        if (!urlTemplate) continue;
        // Drawn inside the loop, so two templates of one call carry different numbers. An element
        // that is not text is skipped before it uses one up.
        const std::string sequenceNumber = application->nextSequenceNumberAsString();
        auto session = application->currentSession();
        const std::optional<std::string> sessionID =
            session ? std::optional<std::string>(session->uniqueID()) : std::nullopt;
        if (auto url = GADMUtilities::mediationURLFrom(*urlTemplate, appKey, refresh, allocation, networkID, qdata,
                                                       sessionID, sequenceNumber, exitCodes, durations))
            trackURL(url);
    }
}
