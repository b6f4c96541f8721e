#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "ads/measurement/GADClickTracker.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

class NSURL;

// The one owner of the running click trackers of the process: it starts one
// per URL and lets each go once its tracking has ended, however it ended.
// Main thread only.
class GADClickTrackerCollection : public NSObject, public GADClickTrackerDelegate {
public:
    GADClickTrackerCollection() = default;
    ~GADClickTrackerCollection() override;
    std::string className() const override { return "GADClickTrackerCollection"; }
    static std::shared_ptr<GADClickTrackerCollection> sharedInstance();

    // Elements may be URLs or URL strings; anything else is skipped.
    void trackURLs(const Array& urls, bool cacheEnabled);
    void trackURL(const std::shared_ptr<NSURL>& url, bool cacheEnabled);
    void trackURL(const std::shared_ptr<NSURL>& url) { trackURL(url, true); }
    void cleanupTrackers();
    // Mediation pings (ads/mediation/GADClickTrackerCollection+Mediation.cpp):
    // one URL per text template, in order, each with a new sequence number.
    // Without templates (none) the default template is the list; an empty
    // list pings nothing.
    void trackMediationURLsFromTemplates(const std::optional<Array>& templates,
                                         const std::optional<std::string>& defaultTemplate,
                                         const std::optional<std::string>& networkID, const Value& allocationID,
                                         const Value& qData, const std::optional<std::string>& appKey, bool refresh,
                                         const std::optional<std::string>& durations,
                                         const std::optional<std::string>& exitCodes);
    const std::set<std::shared_ptr<GADClickTracker>>& trackers() const { return trackers_; }

    bool trackerDidRedirect(const std::shared_ptr<GADClickTracker>& tracker, const std::shared_ptr<NSURL>& url) override;
    bool trackerDidFailWithError(const std::shared_ptr<GADClickTracker>& tracker,
                                 const std::optional<NSError>& error) override;

private:
    void scheduleCleanup();
    std::set<std::shared_ptr<GADClickTracker>> trackers_;
};
