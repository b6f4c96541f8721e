#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ads/loading/GADSlotDelegates.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

class GADSlot;

// Turns a native ad response into the ad configuration: loads the support
// page into a hidden slot of its own and passes the response's JSON through
// the page's script, whose answer ("nativeAdPreProcess") is the
// configuration. Main thread; the completion runs once, on a later turn of
// the main queue.
class GADAdPreprocessor : public NSObject, public GADSlotAdLoadDelegate {
public:
    // The configuration (null when none), the slot whose page made it (null
    // when none), the error (none on success).
    using CompletionHandler =
        std::function<void(const Value& configuration, const std::shared_ptr<GADSlot>& slot, std::optional<NSError>)>;

    // How long the page has to answer once it has loaded.
    static constexpr double kPreprocessTimeoutSeconds = 5.0;

    static std::shared_ptr<GADAdPreprocessor> initWithAdUnitID(const std::optional<std::string>& adUnitID);
    std::string className() const override { return "GADAdPreprocessor"; }

    void preprocessNativeAdJSONCompletionHandler(const std::string& nativeAdJSON, CompletionHandler completion);
    // {"sdk_version": "7.6.0"} as compact JSON text.
    static std::string environmentJSONString();

    // GADSlotAdLoadDelegate
    void slotFinishedLoadingAdContent(const std::shared_ptr<GADSlot>& slot) override;
    void slotDidFailToLoadAdContentWithError(const std::shared_ptr<GADSlot>& slot, const NSError& error) override;

    void handlePreprocessorNotification(const NSNotification& note);
    void callAndClearCompletionHandlerWithAdConfigurationSlotError(const Value& configuration,
                                                                    const std::shared_ptr<GADSlot>& slot,
                                                                    std::optional<NSError> error);

    const std::shared_ptr<GADSlot>& slot() const { return slot_; }

private:
    // Has the slot fetch the support page.
    void loadSupportPage();

    std::shared_ptr<GADSlot> slot_;
    CompletionHandler completionHandler_;
    std::string nativeAdJSON_;
};
